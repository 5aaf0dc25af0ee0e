#pragma once
// A PulseAudio server of a test's own: started as the test's user with no D-Bus and no desktop
// login, its socket and runtime files in a scratch folder, two null sinks (kvisl_feed, which a
// test plays into, and kvisl_out, the default output, described as "KvislOut") and a virtual
// source kvisl_mic on kvisl_feed's monitor as the default microphone. This process talks to it
// through PULSE_SERVER, which start() sets and stop() removes; the helper programs get the same
// environment.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.hpp"
#include "base/result.hpp"
#include "platform/testing/find_program.hpp"

namespace platform::testing {

class PulseServer {
 public:
  // The programs a PulseAudio test needs; the first one missing, if any.
  static std::optional<std::string> missing_program() {
    for (const char* p : {"pulseaudio", "paplay", "parec"})
      if (!find_program(p)) return std::string(p);
    return std::nullopt;
  }

  PulseServer() {
    char pattern[] = "/tmp/kvisl-pulse-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made != nullptr) dir_ = made;
  }
  ~PulseServer() {
    stop();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::string socket_path() const { return (dir_ / "native").string(); }
  std::string server_address() const { return "unix:" + socket_path(); }

  // Starts the server and waits (bounded) until its socket takes connections.
  base::Result<void, std::string> start() {
    if (dir_.empty()) return base::err(std::string("no scratch folder"));
    const auto program = find_program("pulseaudio");
    if (!program) return base::err(std::string("pulseaudio is not installed"));
    {
      std::ofstream script(dir_ / "test.pa");
      // The socket comes last, so that a socket that answers means a server fully set up.
      script << "load-module module-null-sink sink_name=kvisl_feed\n"
             << "load-module module-null-sink sink_name=kvisl_out sink_properties=device.description=KvislOut\n"
             << "load-module module-virtual-source source_name=kvisl_mic master=kvisl_feed.monitor\n"
             << "set-default-source kvisl_mic\n"
             << "set-default-sink kvisl_out\n"
             << "load-module module-native-protocol-unix socket=" << socket_path() << " auth-anonymous=1\n";
    }
    ChildSpec server;
    server.program = *program;
    server.args = {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                  "-F", (dir_ / "test.pa").string()};
    server.environment = base_environment();
    auto spawned = spawn_hidden_child(server);
    if (!spawned) return base::err("pulseaudio did not start: " + spawned.error().message());
    server_ = std::move(spawned->child);
    // Bounded: a busy machine may take a while to start it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!socket_answers()) {
      if (auto ended = server_->has_ended(); ended && *ended) {
        server_.reset();
        return base::err(std::string("pulseaudio ended before its socket was ready"));
      }
      if (std::chrono::steady_clock::now() > deadline)
        return base::err(std::string("pulseaudio's socket was not ready within 60 s"));
      ::usleep(10'000);
    }
    ::setenv("PULSE_SERVER", server_address().c_str(), 1);
    return {};
  }

  // Holds a sink at a short latency from here on, and waits (bounded) until it renders so. A null
  // sink renders ahead of real time by the latency its streams ask for, 2 s when none asks for
  // less, and a stream that connects to its monitor later never gets what was rendered before it
  // came: a recording of kvisl_feed's virtual microphone would start up to 2 s late, which no
  // real device does. A stream of the server's own on the monitor asks for 20 ms throughout; a
  // new latency takes hold only once the block rendered before it has run out, so the stream's
  // first data is the sign.
  base::Result<void, std::string> hold_latency(const std::string& sink) {
    if (!server_) return base::err(std::string("the server is not running"));
    const auto taken = dir_ / (sink + "-latency.raw");
    auto keeper = TRY(run("parec", {"--latency-msec=20", "-d", sink + ".monitor", "--raw", "--format=u8",
                                    "--rate=1000", "--channels=1", taken.string()}));
    ChildProcess& held = *keeper;
    keepers_.push_back(std::move(keeper));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code ignored;
    while (!std::filesystem::exists(taken, ignored) || std::filesystem::file_size(taken, ignored) == 0) {
      if (auto ended = held.has_ended(); ended && *ended)
        return base::err("parec on " + sink + "'s monitor ended");
      if (std::chrono::steady_clock::now() > deadline)
        return base::err(sink + "'s monitor sent nothing within 30 s");
      ::usleep(10'000);
    }
    return {};
  }

  // Kills the server and reaps it.
  void stop() {
    for (auto& keeper : keepers_) {
      keeper->terminate();
      (void)keeper->wait();
    }
    keepers_.clear();
    if (server_) {
      server_->terminate();
      (void)server_->wait();
      server_.reset();
    }
    ::unsetenv("PULSE_SERVER");
  }
  // The server's process id (a test stops it as a starved machine does); 0 when it is not running.
  int server_pid() const { return server_ ? server_->pid() : 0; }
  // The server dies at once, as in a crash; this process's setting of PULSE_SERVER stays.
  void kill_server() {
    if (!server_) return;
    server_->terminate();
    (void)server_->wait();
    server_.reset();
  }

  // One of the server's helper programs (paplay, parec, pactl) with the clients' environment.
  base::Result<std::unique_ptr<ChildProcess>, std::string> run(const std::string& name,
                                                               std::vector<std::string> args) const {
    const auto program = find_program(name);
    if (!program) return base::err(name + " is not installed");
    ChildSpec child;
    child.program = *program;
    child.args = std::move(args);
    child.environment = base_environment();
    child.environment.push_back("PULSE_SERVER=" + server_address());
    auto spawned = spawn_hidden_child(child);
    if (!spawned) return base::err(name + " did not start: " + spawned.error().message());
    return std::move(spawned->child);
  }

 private:
  std::vector<std::string> base_environment() const {
    const char* path = std::getenv("PATH");
    return {std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"), "HOME=" + dir_.string(),
            "XDG_RUNTIME_DIR=" + dir_.string(), "PULSE_RUNTIME_PATH=" + dir_.string()};
  }

  bool socket_answers() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path();
    if (path.size() >= sizeof(address.sun_path)) {
      ::close(fd);
      return false;
    }
    std::copy(path.begin(), path.end(), address.sun_path);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
  }

  std::filesystem::path dir_;
  std::unique_ptr<ChildProcess> server_;
  std::vector<std::unique_ptr<ChildProcess>> keepers_;
};

}  // namespace platform::testing
