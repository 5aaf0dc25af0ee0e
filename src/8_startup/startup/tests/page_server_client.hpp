#pragma once
// The real kvisla as a page talks to it: started on a scratch home of its own (no display, no
// session bus, none of the caller's data) with its output read on a thread, plain HTTP exchanges
// with its page server on loopback, the entry code traded for the run's secret, a window's event
// stream, and the invoke request that carries the secret. The one helper of the C++ tests that
// start the desktop program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "base/testing/await.hpp"
#include "base/json.hpp"
#include "platform/child_process.hpp"

extern char** environ;

namespace vimse::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const fs::path kBinary = fs::path(KV_BINARY_DIR) / "bin" / "kvisla";

inline std::vector<std::string> child_environment(const fs::path& root) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    if (v.starts_with("XDG_") || v.starts_with("HOME=") || v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_") ||
        v.starts_with("DBUS_SESSION_BUS_ADDRESS=") || v.starts_with("VIMSE_LOG=") || v.starts_with("HF_HOME=") ||
        v.starts_with("KVISL_") || v.starts_with("PULSE_SERVER="))
      continue;
    env.emplace_back(v);
  }
  env.push_back("HOME=" + root.string());
  env.push_back("XDG_DATA_HOME=" + (root / "data").string());
  env.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
  return env;
}

// How a child starts: its standard error read with its output, signals it starts with blocked.
struct ChildOptions {
  bool with_stderr = false;
  std::vector<int> blocked_signals;
};

// A child with its standard output read line by line on a thread.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, const ChildOptions& options = {}) {
    int out[2];
    // Both ends close at the exec; the child keeps only the copies on its standard streams.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    platform::ChildSpec child_request;
    child_request.program = args.at(0);
    child_request.args.assign(args.begin() + 1, args.end());
    child_request.environment = env;
    child_request.streams = {-1, out[1], options.with_stderr ? out[1] : STDERR_FILENO};
    child_request.blocked_signals = options.blocked_signals;
    child_request.tie = platform::ChildTie::Plain;
    auto spawned = platform::spawn_child(child_request);
    EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message());
    pid_ = spawned ? spawned->pid : -1;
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
  std::optional<std::string> wait_for(const std::regex& pattern, std::chrono::seconds timeout = base::testing::kEventLimit) {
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
  // The output once the child's end of the pipe is closed (by its end and that of any child it
  // left behind), waiting at most `timeout`.
  std::string final_output(std::chrono::seconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return closed_; });
    return output_;
  }
  // The exit code, or 128 + the signal that ended it.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // wait() once the child has ended within `limit`; nothing when it is still running by then.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) return wait();
    pollfd ended{pidfd, POLLIN, 0};
    int n;
    while ((n = ::poll(&ended, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
    if (n == 0) return std::nullopt;
    return wait();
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
inline Answer http(int port, const std::string& request) {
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
        "GET /__kvisla/events HTTP/1.1\r\nHost: {}\r\nX-Kvisla-Secret: {}\r\nX-Kvisla-Window: {}\r\n\r\n", host, secret, window);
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
  bool wait_for(const std::string& needle, std::chrono::seconds timeout = base::testing::kEventLimit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return received_.find(needle) != std::string::npos; });
  }
  // The data of the first event of that name (whose data starts with `prefix`), waiting at most
  // `timeout`.
  std::optional<std::string> event_data(const std::string& event, std::chrono::seconds timeout = base::testing::kEventLimit,
                                        const std::string& prefix = {}) {
    const std::string head = "event: " + event + "\ndata: " + prefix;
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, timeout, [&] {
      const std::size_t at = received_.find(head);
      if (at == std::string::npos) return false;
      const std::size_t end = received_.find("\n\n", at + head.size());
      if (end == std::string::npos) return false;
      found = prefix + received_.substr(at + head.size(), end - at - head.size());
      return true;
    });
    return found;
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

inline std::string invoke_request(const std::string& host, const std::string& secret, const std::string& command,
                           const std::string& body) {
  return fmt::format(
      "POST /__kvisla/invoke/{} HTTP/1.0\r\nHost: {}\r\n{}X-Kvisla-Window: main\r\n"
      "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
      command, host, secret.empty() ? std::string() : fmt::format("X-Kvisla-Secret: {}\r\n", secret), body.size(), body);
}

// A scratch home with private runtime and data folders.
inline fs::path make_root() {
  std::string tmpl_text = (std::filesystem::temp_directory_path() / "kv-e2e-XXXXXX").string();  // the run's temporary folder
  char* tmpl = tmpl_text.data();
  EXPECT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  fs::create_directories(root / "data");
  fs::create_directory(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  return root;
}

// The page server of a started instance, entered as the main window's page enters it: the
// one-time code of the printed address buys the run's secret in a cookie.
struct PageSession {
  int port = 0;
  std::string host;
  std::string entry;   // the printed address's path with its one-time code
  std::string secret;
};

inline std::optional<PageSession> enter_page_server(Child& app, std::chrono::seconds timeout = base::testing::kEventLimit) {
  auto address = app.wait_for(std::regex("main window: (http://127\\.0\\.0\\.1:[0-9]+/\\S+)"), timeout);
  if (!address) return std::nullopt;
  std::smatch m;
  if (!std::regex_search(*address, m, std::regex(":([0-9]+)(/.*kvisla-entry=[0-9a-f]+)"))) return std::nullopt;
  PageSession s;
  s.port = std::stoi(m[1]);
  s.entry = m[2];
  s.host = fmt::format("127.0.0.1:{}", s.port);
  const Answer entered = http(s.port, fmt::format("GET {} HTTP/1.0\r\nHost: {}\r\n\r\n", s.entry, s.host));
  std::smatch c;
  if (!std::regex_search(entered.head, c, std::regex("Set-Cookie: kvisla-secret-[0-9]+=([0-9a-f]+);"))) return std::nullopt;
  s.secret = c[1];
  return s;
}

// A request of the page with the run's secret.
inline std::string secret_request(const std::string& method, const std::string& path, const PageSession& s,
                                  const std::string& body = {}, const std::string& type = "application/json") {
  return fmt::format("{} {} HTTP/1.0\r\nHost: {}\r\nX-Kvisla-Secret: {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n\r\n{}",
                     method, path, s.host, s.secret, type, body.size(), body);
}

inline const fs::path kCurl = "/usr/bin/curl";

// A test of an instance reached through curl, over a scratch home of its own that goes with it.
class CurlEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
    ASSERT_TRUE(fs::exists(kCurl)) << "scripts/setup installs curl";
    root_ = make_root();
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

struct CurlAnswer {
  int status = 0;
  std::string body;
};

// One command through curl; the status code follows the body on a line of its own.
inline CurlAnswer curl_invoke(const PageSession& s, const std::string& command, const std::string& body, bool with_secret = true) {
  std::vector<std::string> args = {kCurl.string(), "-s", "-o", "-", "-w", "\n%{http_code}", "-X", "POST",
                                   "-H", "X-Kvisla-Window: main", "-H", "Content-Type: application/json"};
  if (with_secret) {
    args.emplace_back("-H");
    args.push_back("X-Kvisla-Secret: " + s.secret);
  }
  args.emplace_back("--data-binary");
  args.push_back(body);
  args.push_back(fmt::format("http://{}/__kvisla/invoke/{}", s.host, command));
  Child curl(args, {"PATH=/usr/bin:/bin"});
  EXPECT_EQ(curl.wait(), 0) << command;
  curl.wait_for(std::regex("\n[0-9]{3}$"));
  const std::string out = curl.output();
  const auto cut = out.rfind('\n');
  if (cut == std::string::npos) return {};
  return {std::atoi(out.c_str() + cut + 1), out.substr(0, cut)};
}

// The value of {"ok": value}, or null when the call was rejected.
inline base::json::Value ok_of(const CurlAnswer& answer) {
  auto tree = base::json::parse(answer.body);
  if (!tree || !tree->find("ok")) return {};
  return *tree->find("ok");
}

// One command through curl whose answer may come later: a reply {"pending":N} is followed by the
// answer on the window's stream, given in the reply's form ({"ok":…} or {"err":…}).
inline CurlAnswer curl_invoke_answered(const PageSession& s, EventStream& events, const std::string& command,
                                       const std::string& body) {
  CurlAnswer answer = curl_invoke(s, command, body);
  std::smatch id;
  if (!std::regex_match(answer.body, id, std::regex("\\{\"pending\":([0-9]+)\\}"))) return answer;
  const std::string prefix = fmt::format("{{\"id\":{},", id[1].str());
  auto data = events.event_data("kvisla://answer", base::testing::kEventLimit, prefix);
  if (!data) return {0, "no answer"};
  answer.body = "{" + data->substr(prefix.size());
  return answer;
}

}  // namespace vimse::test
