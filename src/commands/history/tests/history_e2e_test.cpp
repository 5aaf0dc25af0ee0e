// The real executable on a scratch data folder whose history sqlite3 seeded: a page's call of
// `get_history_entries` with the run's secret answers the newest entries on the window's stream.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "managers/history/history_manager.hpp"
#include "managers/history/migration.hpp"
#include "managers/history/tests/history_fixture.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include <fmt/core.h>

extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kBinary = fs::path(KV_BINARY_DIR) / "bin" / "kvisla";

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
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args, e = env;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    reader_ = std::thread([this, fd = out[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        std::lock_guard lock(mutex_);
        output_.append(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
      }
      ::close(fd);
      std::lock_guard lock(mutex_);
      closed_ = true;
      changed_.notify_all();
    });
  }
  ~Child() {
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
    bool found = changed_.wait_for(lock, timeout, [&] { return std::regex_search(output_, m, pattern) || closed_; });
    if (!found || !std::regex_search(output_, m, pattern)) return std::nullopt;
    return m.size() > 1 ? m[1].str() : m[0].str();
  }
  std::string output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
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
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool closed_ = false;
};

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
  std::string answer;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  Answer a;
  std::sscanf(answer.c_str(), "HTTP/1.%*d %d", &a.status);
  auto body = answer.find("\r\n\r\n");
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
  ~EventStream() {
    ::shutdown(fd_, SHUT_RDWR);
    reader_.join();
    ::close(fd_);
  }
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

std::string invoke_request(const std::string& host, const std::string& secret, const std::string& command,
                           const std::string& body) {
  return fmt::format(
      "POST /__kvisla/invoke/{} HTTP/1.0\r\nHost: {}\r\n{}X-Kvisla-Window: main\r\n"
      "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
      command, host, secret.empty() ? std::string() : fmt::format("X-Kvisla-Secret: {}\r\n", secret), body.size(), body);
}
// A scratch home with private runtime and data folders.
fs::path make_root() {
  char tmpl[] = "/tmp/kv-hist-e2e-XXXXXX";
  EXPECT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  fs::create_directories(root / "data");
  fs::create_directory(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  return root;
}

TEST(HistoryEndToEnd, APageGetsTheNewestEntriesOfASeededHistory) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  const fs::path data = root / "data" / "no.brattelidan.dictation";
  fs::create_directories(data / "recordings");
  {
    // The schema as this build makes it; the rows as any other writer of the file would.
    vimse::history::HistoryManagerEnv henv;
    henv.db_path = data / "history.db";
    henv.recordings_dir = data / "recordings";
    henv.owner_key = [] { return std::optional<std::string>(); };
    henv.privacy = [] { return ::kvisl::PrivacySettings{}; };
    henv.start_compaction = [](std::function<void()> body) { body(); };
    vimse::history::HistoryManager manager(std::move(henv));
    ASSERT_TRUE(vimse::history::migrate_history_db(manager));
  }
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  history_test::sqlite(data / "history.db",
                       fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5)\n"
                                   "INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text,\n"
                                   "post_process_requested) SELECT 'vimse-' || i || '.wav', {} + i, 1, 'title', 'diktat ' || i, 0 "
                                   "FROM n;",
                                   now - 100));

  Child app({kBinary.string()}, child_environment(root));
  auto address = app.wait_for(std::regex("main window: (http://127\\.0\\.0\\.1:[0-9]+/\\S+)"));
  ASSERT_TRUE(address) << app.output();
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
    EventStream events(port, host, secret, "main");
    ASSERT_TRUE(events.wait_for(": connected")) << events.received();
    EXPECT_EQ(http(port, invoke_request(host, "", "get_history_entries", R"({"limit":2})")).status, 403);
    auto pending = http(port, invoke_request(host, secret, "get_history_entries", R"({"limit":2})"));
    std::smatch id;
    ASSERT_TRUE(std::regex_match(pending.body, id, std::regex("\\{\"pending\":([0-9]+)\\}"))) << pending.body;
    const std::string prefix = fmt::format("event: kvisla://answer\ndata: {{\"id\":{},\"ok\":{{\"entries\":[", id[1].str());
    ASSERT_TRUE(events.wait_for(prefix)) << events.received();
    const std::string received = events.received();
    const std::string answer = received.substr(received.find(prefix), received.find("\n\n", received.find(prefix)) - received.find(prefix));
    EXPECT_NE(answer.find(R"("id":5,"file_name":"vimse-5.wav")"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("id":4,"file_name":"vimse-4.wav")"), std::string::npos) << answer;
    EXPECT_LT(answer.find(R"("id":5,)"), answer.find(R"("id":4,)")) << "newest first";
    EXPECT_EQ(answer.find(R"("id":3,)"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"("transcription_text":"diktat 5")"), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with(R"(],"has_more":true}})")) << answer;
  }

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0) << app.output();
  fs::remove_all(root);
}

}  // namespace
