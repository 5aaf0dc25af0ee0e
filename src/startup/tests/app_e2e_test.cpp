// The real executable: it starts headless, prints its page address, serves only requests that
// carry the run's secret, takes a second start's remote command and ends on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include <fmt/core.h>

// POSIX has a program declare environ itself; child_environment reads the inherited variables
// through it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kBinary = fs::path(KV_BINARY_DIR) / "bin" / "kvisla";

// Copies the test's own environment without the variables that tie a program to the user's
// session, then places home, data and runtime folders under root. The instance socket lies in the
// runtime folder, so a kvisla that the user has open is not mistaken for the one under test.
std::vector<std::string> child_environment(const fs::path& root) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    if (v.starts_with("XDG_") || v.starts_with("HOME=") || v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_") ||
        v.starts_with("DBUS_SESSION_BUS_ADDRESS=") || v.starts_with("VIMSE_LOG="))
      continue;
    env.emplace_back(v);
  }
  env.push_back("HOME=" + root.string());
  env.push_back("XDG_DATA_HOME=" + (root / "data").string());
  env.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
  return env;
}

// A child with its standard output read line by line on a thread.
class Child {
 public:
  // Starts args[0] with its standard output on a pipe; standard error is not redirected and does
  // not reach output_. The reader drains the pipe all the time, since a child whose pipe is full
  // would block in its next write.
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv, envp;
    // posix_spawn wants arrays of non-const char pointers ended by a null pointer, so the strings
    // are copied first. The copies must not change size once the pointers are taken.
    std::vector<std::string> a = args, e = env;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's own write end is closed by now, so read returns 0 once the last holder of the
    // write end is gone. Were it still open, this loop would not end and the join in the
    // destructor would hang.
    reader_ = std::thread([this, fd = out[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        std::lock_guard lock(mutex_);
        output_.append(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
      }
      ::close(fd);
      // Announcing the end under the lock lets a wait_for on a child that has died give up at once
      // instead of sitting out its timeout.
      std::lock_guard lock(mutex_);
      closed_ = true;
      changed_.notify_all();
    });
  }
  ~Child() {
    // A failed ASSERT leaves a test with its child still running. The child has to end before the
    // join, because the reader stops only when the pipe closes.
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (reader_.joinable()) reader_.join();
  }

  // The first match of the pattern in the output so far, waiting for it.
  std::optional<std::string> wait_for(const std::regex& pattern, std::chrono::seconds timeout = 60s) {
    std::unique_lock lock(mutex_);
    std::smatch m;
    // The predicate also holds when the output has closed, so the search is run again to tell a
    // match from an end. m points into output_, so the lock is kept until the matched text has
    // been copied out.
    bool found = changed_.wait_for(lock, timeout, [&] { return std::regex_search(output_, m, pattern) || closed_; });
    if (!found || !std::regex_search(output_, m, pattern)) return std::nullopt;
    // A pattern with a group gives the group's text, one without gives the whole match: the
    // address pattern returns the URL without "main window: " before it.
    return m.size() > 1 ? m[1].str() : m[0].str();
  }
  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // A child ended by a signal gives 128 plus the signal's number, 137 for SIGKILL, which cannot
  // pass for exit code 0. To be called once per child: waited_ then keeps the destructor from
  // signalling a process id that has been reaped and may be in use again.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  std::thread reader_;
  // Guards output_ and closed_, which the reader thread writes while the test reads them.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool closed_ = false;
};

// The status stays 0 when the connection fails or no status line can be read, so it matches none
// of the expected codes.
struct Answer {
  int status = 0;
  std::string head;
  std::string body;
};

// One HTTP/1.0 exchange on loopback.
Answer http(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  (void)!::write(fd, request.data(), request.size());
  // The requests are HTTP/1.0 without keep-alive, so the server's closing of the connection marks
  // the end of the answer and no Content-Length has to be read.
  std::string answer;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  Answer a;
  std::sscanf(answer.c_str(), "HTTP/1.%*d %d", &a.status);
  auto body = answer.find("\r\n\r\n");
  // Without a blank line body is npos, so the whole answer becomes the head and the body stays
  // empty. Otherwise the 4 skips the two line ends between them.
  a.head = answer.substr(0, body);
  a.body = body == std::string::npos ? "" : answer.substr(body + 4);
  return a;
}

// A window's event stream, read on a thread until it is dropped.
class EventStream {
 public:
  EventStream(int port, const std::string& host, const std::string& secret, const std::string& window) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Unlike the exchanges of http(), this connection stays open: events arrive on it until the
    // destructor shuts it down.
    const std::string request = fmt::format(
        "GET /__kvisla/events?window={} HTTP/1.1\r\nHost: {}\r\nX-Kvisla-Secret: {}\r\n\r\n", window, host, secret);
    (void)!::write(fd_, request.data(), request.size());
    reader_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
        std::lock_guard lock(mutex_);
        received_.append(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
      }
    });
  }
  // The shutdown wakes the reader out of a blocking read. The descriptor is closed only after the
  // join, so that the reader cannot read from a number that has meanwhile been given to another
  // file.
  ~EventStream() {
    ::shutdown(fd_, SHUT_RDWR);
    reader_.join();
    ::close(fd_);
  }
  // Searches everything received since the start, so an event that arrived before the call is
  // found too. A stream that has closed is not noticed here: the wait then lasts for the whole
  // timeout.
  bool wait_for(const std::string& needle, std::chrono::seconds timeout = 30s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.find(needle) != std::string::npos; });
  }
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
};

// An empty secret leaves its header out altogether, which is how a test makes a call without the
// secret.
std::string invoke_request(const std::string& host, const std::string& secret, const std::string& command,
                           const std::string& body) {
  return fmt::format(
      "POST /__kvisla/invoke/{} HTTP/1.0\r\nHost: {}\r\n{}X-Kvisla-Window: main\r\n"
      "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
      command, host, secret.empty() ? std::string() : fmt::format("X-Kvisla-Secret: {}\r\n", secret), body.size(), body);
}

// A connection to the running instance's socket that sends nothing.
int idle_instance_connection(const fs::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most one byte less than sun_path holds, and addr{} has zeroed the rest, so the path
  // stays terminated. A longer path would be cut and the connect would miss the socket.
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << socket_path;
  return fd;
}

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// A scratch home with private runtime and data folders.
fs::path make_root() {
  // mkdtemp replaces the X's in place, so it needs a writable array, not a string literal.
  char tmpl[] = "/tmp/kv-e2e-XXXXXX";
  EXPECT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  fs::create_directories(root / "data");
  fs::create_directory(root / "run");
  // The XDG rules want the runtime folder open to its owner alone, and the umask may have left it
  // wider.
  fs::permissions(root / "run", fs::perms::owner_all);
  return root;
}

TEST(AppEndToEnd, ServesItsPageTakesARemoteCommandAndEndsOnSigterm) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  const auto env = child_environment(root);

  Child app({kBinary.string()}, env);
  auto address = app.wait_for(std::regex("main window: (http://127\\.0\\.0\\.1:[0-9]+/\\S+)"));
  ASSERT_TRUE(address) << app.output();
  std::smatch m;
  // m[1] is the port and m[2] the path with the entry code. Both point into *address, which
  // therefore has to outlive them.
  ASSERT_TRUE(std::regex_search(*address, m, std::regex(":([0-9]+)(/.*kvisla-entry=[0-9a-f]+)")));
  const int port = std::stoi(m[1]);
  const std::string entry = m[2];
  const std::string host = fmt::format("127.0.0.1:{}", port);

  // The printed address holds a one-time code; the secret comes only in the cookie it buys.
  const Answer entered = http(port, fmt::format("GET {} HTTP/1.0\r\nHost: {}\r\n\r\n", entry, host));
  EXPECT_EQ(entered.status, 303);
  std::smatch c;
  ASSERT_TRUE(std::regex_search(entered.head, c, std::regex("Set-Cookie: kvisla-secret-[0-9]+=([0-9a-f]+);")))
      << entered.head;
  const std::string secret = c[1];
  EXPECT_EQ(address->find(secret), std::string::npos);
  EXPECT_EQ(http(port, fmt::format("GET {} HTTP/1.0\r\nHost: {}\r\n\r\n", entry, host)).status, 403)
      << "a used entry code";

  EXPECT_EQ(http(port, fmt::format("GET / HTTP/1.0\r\nHost: {}\r\n\r\n", host)).status, 403) << "no secret";
  // The secret is the right one here, so only the foreign Host can be the cause of the refusal.
  EXPECT_EQ(http(port, fmt::format("GET / HTTP/1.0\r\nHost: attacker.example\r\nX-Kvisla-Secret: {}\r\n\r\n", secret)).status,
            403)
      << "another Host";
  auto page = http(port, fmt::format("GET / HTTP/1.0\r\nHost: {}\r\nX-Kvisla-Secret: {}\r\n\r\n", host, secret));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<script src=\"/main.js\""), std::string::npos);
  // The doubled braces at the end print as {}, the two bytes that Content-Length announces.
  auto call = http(port, fmt::format("POST /__kvisla/invoke/get_windows_microphone_permission_status HTTP/1.0\r\n"
                                     "Host: {}\r\nX-Kvisla-Secret: {}\r\nX-Kvisla-Window: main\r\n"
                                     "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{{}}",
                                     host, secret));
  EXPECT_EQ(call.status, 200);
  EXPECT_TRUE(call.body.starts_with("{\"ok\":{\"supported\":true,")) << call.body;

  // The command bridge: a synchronous command answers in its reply; an asynchronous one replies
  // pending and answers on the window's stream; an unknown name and a call without the secret
  // are refused.
  {
    // The stream is connected before any command is sent, because the answer to a pending command
    // comes on it and not in the reply.
    EventStream events(port, host, secret, "main");
    ASSERT_TRUE(events.wait_for(": connected")) << events.received();
    EXPECT_EQ(http(port, invoke_request(host, secret, "is_laptop", "{}")).body, "{\"ok\":false}");
    EXPECT_EQ(http(port, invoke_request(host, secret, "x", "{}")).body, "{\"err\":\"Command x not found\"}");
    auto pending = http(port, invoke_request(host, secret, "cancel_download", "{\"modelId\":\"nothing-running\"}"));
    std::smatch id;
    ASSERT_TRUE(std::regex_match(pending.body, id, std::regex("\\{\"pending\":([0-9]+)\\}"))) << pending.body;
    // The id ties the two together: after the reply {"pending":7} the stream must carry an answer
    // with "id":7.
    EXPECT_TRUE(events.wait_for(fmt::format("event: kvisla://answer\ndata: {{\"id\":{},\"ok\":null}}\n\n", id[1].str())))
        << events.received();
    EXPECT_EQ(http(port, invoke_request(host, "", "is_laptop", "{}")).status, 403);
  }

  // Two connections that never hand anything over delay no second start.
  const fs::path socket_path = root / "run" / "no.brattelidan.dictation" / "instance.sock";
  const int idle1 = idle_instance_connection(socket_path);
  const int idle2 = idle_instance_connection(socket_path);
  // Sharing env, the second process finds the first one's socket, hands its command over and ends.
  // The effect therefore has to be looked for in the output of the first.
  Child second({kBinary.string(), "--toggle-transcription"}, env);
  EXPECT_EQ(second.wait(), 0) << second.output();
  const std::regex toggled("coordinator: Input transcribe from CLI \\(pressed true\\)");
  EXPECT_TRUE(app.wait_for(toggled)) << app.output();
  ::close(idle1);
  ::close(idle2);
  // The inner find gives the first address line and the outer one starts a character past it, so
  // npos means that no second window was announced.
  EXPECT_EQ(app.output().find("main window:", app.output().find("main window:") + 1), std::string::npos)
      << "the second start opened no window of its own";

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  // Code 0 shows that the signal was handled: its default action would give 128 + 15 = 143 here.
  EXPECT_EQ(app.wait(), 0);
  EXPECT_EQ(count_of(app.output(), "coordinator: Input transcribe from CLI"), 1u) << "the instance acted once";
  EXPECT_FALSE(fs::exists(socket_path));
  fs::remove_all(root);
}

// The pill window exists from the start; its page hears a dictation's state and the hide at the
// session's end.
TEST(AppEndToEnd, ThePillWindowHearsItsShowAndHide) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  auto env = child_environment(root);
  // child_environment has dropped any inherited VIMSE_LOG, so this is the only value the child
  // sees.
  env.push_back("VIMSE_LOG=vimse_app_lib::overlay=debug");
  Child app({kBinary.string()}, env);
  auto address = app.wait_for(std::regex("main window: (http://127\\.0\\.0\\.1:[0-9]+/\\S+)"));
  ASSERT_TRUE(address) << app.output();
  // The pill window comes with the core start-up, after the main window.
  ASSERT_TRUE(app.wait_for(std::regex("(Recording overlay window created successfully \\(hidden\\))"))) << app.output();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*address, m, std::regex(":([0-9]+)(/.*kvisla-entry=[0-9a-f]+)")));
  const int port = std::stoi(m[1]);
  const std::string host = fmt::format("127.0.0.1:{}", port);
  const Answer entered = http(port, fmt::format("GET {} HTTP/1.0\r\nHost: {}\r\n\r\n", m[2].str(), host));
  std::smatch c;
  ASSERT_TRUE(std::regex_search(entered.head, c, std::regex("Set-Cookie: kvisla-secret-[0-9]+=([0-9a-f]+);")))
      << entered.head;
  const std::string secret = c[1];
  {
    EventStream pill(port, host, secret, "recording_overlay");
    ASSERT_TRUE(pill.wait_for(": connected")) << pill.received();
    EXPECT_EQ(http(port, invoke_request(host, secret, "__test_pill", "{\"state\":\"recording\"}")).body, "{\"ok\":null}");
    EXPECT_TRUE(pill.wait_for("event: show-overlay\ndata: \"recording\"\n\n")) << pill.received();
    EXPECT_EQ(http(port, invoke_request(host, secret, "__test_pill", "{\"end\":true}")).body, "{\"ok\":null}");
    EXPECT_TRUE(pill.wait_for("event: hide-overlay\n")) << pill.received();
    const std::string got = pill.received();
    // npos is the largest position, so a missing hide would pass this line; the wait for it above
    // covers that case. Here only the order of the two events is checked.
    EXPECT_LT(got.find("event: show-overlay"), got.find("event: hide-overlay"));
  }
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0);
  fs::remove_all(root);
}

// SIGTERM at the moments when detached threads are busy: the engine start waiting for its
// worker, and the supervisor relaying what the worker writes to standard error. Each run ends
// with exit code 0.
TEST(AppEndToEnd, EndsCleanlyOnSigtermWhileTheEngineStartsAndTheWorkerWrites) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  auto env = child_environment(root);
  // The worker chatters on standard error at its start, and the supervisor's lines are shown.
  env.push_back("KVISL_TRANSCRIBE_SIM=print=stderr");
  env.push_back("VIMSE_TRANSCRIBE_WORKER_LOG=trace");
  env.push_back("VIMSE_LOG=info,vimse_app_lib::engine_supervisor=trace");
  const std::vector<std::regex> moments = {
      std::regex("main window: "),                         // the engine start has just been spawned
      std::regex("Started transcription worker"),         // waiting for the worker's greeting
      std::regex("transcribe native: "),                   // the worker's standard error is being read
      std::regex("initialized with 1 compute device"),     // the start is over, the worker lingers
  };
  // Six rounds of four moments make 24 starts. Where the threads stand when the signal lands
  // varies from run to run, so one pass would prove little.
  for (int round = 0; round < 6; ++round) {
    for (const auto& moment : moments) {
      // Each start has ended before the next begins, but all of them share root, so the later ones
      // find the data folder that the earlier ones left.
      Child app({kBinary.string()}, env);
      ASSERT_TRUE(app.wait_for(moment)) << app.output();
      ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
      EXPECT_EQ(app.wait(), 0) << app.output();
    }
  }
  fs::remove_all(root);
}

}  // namespace
