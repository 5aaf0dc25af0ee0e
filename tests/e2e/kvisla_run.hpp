#pragma once
// The built kvisla as a user starts it, in a scratch home of its own (no display, no session bus,
// none of the caller's data), with the test desktop on: its standard output read for the main
// window's address, the entry code traded for the run's secret, then commands, /test/ endpoints
// and the main window's event stream over HTTP; SIGTERM and the exit code at the end.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

extern char** environ;

namespace kvisla_e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The events of one window's stream, collected on a thread of their own.
class EventLog {
 public:
  void add(std::string chunk) {
    {
      std::lock_guard lock(mutex_);
      text_ += chunk;
    }
    changed_.notify_all();
  }
  // The data of the first event of that name, waiting at most `timeout`.
  std::optional<std::string> wait_for(const std::string& event, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, timeout, [&] { return (found = find(event)).has_value(); });
    return found;
  }

 private:
  std::optional<std::string> find(const std::string& event) const {
    const std::string head = "event: " + event + "\ndata: ";
    const std::size_t at = text_.find(head);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t begin = at + head.size();
    const std::size_t end = text_.find("\n\n", begin);
    if (end == std::string::npos) return std::nullopt;
    return text_.substr(begin, end - begin);
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

class KvislaRun {
 public:
  // `seed` fills the data folder before the start; `env` adds NAME=VALUE entries.
  explicit KvislaRun(std::string name) {
    char pattern[] = "/tmp/kvisla-e2e-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    fs::create_directories(data_dir());
    (void)name;
  }
  ~KvislaRun() {
    stop_events();
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  KvislaRun(const KvislaRun&) = delete;
  KvislaRun& operator=(const KvislaRun&) = delete;

  const fs::path& root() const { return root_; }
  // The application's data folder.
  fs::path data_dir() const { return root_ / "data" / "no.brattelidan.dictation"; }
  int pid() const { return pid_; }
  const std::string& log() const { return log_; }
  // What the program has written so far.
  std::string current_log() const { return slurp(root_ / "out.txt"); }

  // Starts kvisla and waits (bounded) for the main window's address; the error says why not.
  std::optional<std::string> start(const std::vector<std::string>& env) {
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view v(*e);
      if (v.starts_with("XDG_") || v.starts_with("HOME=") || v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_") ||
          v.starts_with("DBUS_SESSION_BUS_ADDRESS=") || v.starts_with("VIMSE_LOG=") || v.starts_with("HF_HOME=") ||
          v.starts_with("KVISL_") || v.starts_with("PULSE_SERVER="))
        continue;
      envs.emplace_back(v);
    }
    envs.push_back("HOME=" + root_.string());
    envs.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    envs.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
    envs.push_back("TZ=Europe/Oslo");
    envs.push_back("KVISL_TEST_DESKTOP=1");
    envs.insert(envs.end(), env.begin(), env.end());

    const fs::path out = root_ / "out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args = {(fs::path(KV_BINARY_DIR) / "bin" / "kvisla").string(), "--start-hidden"};
    std::vector<char*> argv, envp;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return "kvisla did not start: " + std::string(std::strerror(spawned));

    // The address line; bounded, as a loaded machine may take a while.
    static const std::regex kAddress(R"(main window: (http://127\.0\.0\.1:(\d+)(/\S*)))");
    std::smatch m;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    for (;;) {
      log_ = slurp(out);
      if (std::regex_search(log_, m, kAddress)) break;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return "kvisla ended before it showed its address:\n" + log_;
      }
      if (std::chrono::steady_clock::now() > deadline) return "no address within 120 s:\n" + log_;
      std::this_thread::sleep_for(20ms);  // a file a child writes gives no signal to wait on
    }
    port_ = std::stoi(m[2].str());
    const std::string entry = m[3].str();

    httplib::Client entry_client("127.0.0.1", port_);
    auto entered = entry_client.Get(entry);
    if (!entered || entered->status != 303) return "the entry address did not answer 303";
    const std::string cookie = entered->get_header_value("Set-Cookie");
    static const std::regex kCookie(R"(kvisla-secret-\d+=([0-9a-f]+);)");
    if (!std::regex_search(cookie, m, kCookie)) return "no secret cookie: " + cookie;
    secret_ = m[1].str();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(120s);
    client_->set_default_headers({{"X-Kvisla-Secret", secret_}});
    return std::nullopt;
  }

  // A command as the main window's page calls it: the answer's JSON text ({"ok": ...} or {"err": ...}).
  std::string invoke(const std::string& command, const std::string& args = "{}") {
    auto r = client_->Post("/__kvisla/invoke/" + command, {{"X-Kvisla-Window", "main"}}, args, "application/json");
    return r ? r->body : "<no answer>";
  }
  // A /test/ endpoint: status and body.
  std::pair<int, std::string> post(const std::string& path, const std::string& body,
                                   const std::string& type = "application/json") {
    auto r = client_->Post(path, body, type);
    return r ? std::pair{r->status, r->body} : std::pair{0, std::string("<no answer>")};
  }
  std::pair<int, std::string> get(const std::string& path) {
    auto r = client_->Get(path);
    return r ? std::pair{r->status, r->body} : std::pair{0, std::string("<no answer>")};
  }

  // Opens the main window's event stream; true once it is open.
  bool listen_events() {
    events_client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    events_client_->set_read_timeout(600s);
    std::promise<bool> opened;
    auto opened_future = opened.get_future();
    events_thread_ = std::thread([this, opened = std::move(opened)]() mutable {
      bool told = false;
      events_client_->Get(
          "/__kvisla/events?window=main", {{"X-Kvisla-Secret", secret_}},
          [&](const httplib::Response& res) {
            opened.set_value(res.status == 200);
            told = true;
            return res.status == 200;
          },
          [&](const char* data, std::size_t n) {
            events_.add(std::string(data, n));
            return true;
          });
      if (!told) opened.set_value(false);
    });
    return opened_future.wait_for(60s) == std::future_status::ready && opened_future.get();
  }
  EventLog& events() { return events_; }

  // The pids of the engine workers this run has started and that are still there.
  std::vector<int> workers() const {
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string cmdline = slurp(entry.path() / "cmdline");
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      const std::string environ_text = slurp(entry.path() / "environ");
      if (cmdline.find("--transcribe-worker") == std::string::npos) continue;
      if (environ_text.find("HOME=" + root_.string()) == std::string::npos) continue;
      // A zombie is gone already: only its parent's reaping is missing.
      const std::string stat = slurp(entry.path() / "stat");
      const std::size_t close = stat.rfind(')');
      if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
      found.push_back(std::stoi(name));
    }
    return found;
  }

  // The exit code of a run that ends by itself (bounded; -1 when it did not end).
  int wait_exit(std::chrono::seconds limit = 60s) {
    if (reaped_) return exit_code_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(20ms);  // waitpid has no time-out of its own
    }
    reaped_ = true;
    log_ = slurp(root_ / "out.txt");
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_code_;
  }

  // SIGTERM, then the exit code (bounded; -1 when it did not end, after which it is killed).
  int terminate(std::chrono::seconds limit = 60s) {
    stop_events();
    ::kill(pid_, SIGTERM);
    return wait_exit(limit);
  }

 private:
  void stop_events() {
    if (events_client_) events_client_->stop();
    if (events_thread_.joinable()) events_thread_.join();
  }

  fs::path root_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int exit_code_ = -1;
  int port_ = 0;
  std::string secret_;
  std::string log_;
  std::unique_ptr<httplib::Client> client_;
  std::unique_ptr<httplib::Client> events_client_;
  std::thread events_thread_;
  EventLog events_;
};

}  // namespace kvisla_e2e
