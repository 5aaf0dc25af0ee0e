// What a child of kvisla holds: the engine worker, started while pages keep connections open to
// the page server (a kept-alive exchange and the event streams), holds its three pipes and
// nothing else, and every descriptor kvisla itself holds is close-on-exec. A worker that held a
// page's kept-alive connection would keep it open after the server closed its copy, and the
// browser's next request on it would wait for ever.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "kvisla_run.hpp"

namespace kvisla_e2e {
namespace {

// An HTTP/1.1 exchange whose connection stays open afterwards, as a browser keeps it.
class KeptConnection {
 public:
  KeptConnection(int port, const std::string& request) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    (void)!::write(fd_, request.data(), request.size());
    std::string got;
    char buf[4096];
    // The head and a body of the length it declares; the server then waits for the next request.
    while (true) {
      const std::size_t head_end = got.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::smatch m;
        const std::string head = got.substr(0, head_end);
        const std::size_t length =
            std::regex_search(head, m, std::regex("Content-Length: ([0-9]+)", std::regex::icase)) ? std::stoul(m[1]) : 0;
        if (got.size() >= head_end + 4 + length) {
          answered_ = head.starts_with("HTTP/1.1 200") && head.find("Connection: close") == std::string::npos;
          return;
        }
      }
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  ~KeptConnection() { ::close(fd_); }
  bool kept() const { return answered_; }

 private:
  int fd_ = -1;
  bool answered_ = false;
};

// Descriptor number to what it is ("pipe:[123]", "socket:[456]", a path).
std::map<int, std::string> descriptors(int pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code link_ec;  // closed meanwhile
    const fs::path target = fs::read_symlink(it->path(), link_ec);
    if (!link_ec) out[std::stoi(it->path().filename())] = target.string();
  }
  return out;
}

// Whether the descriptor is close-on-exec (the "flags" line of fdinfo, in octal); nothing when
// it closed meanwhile.
std::optional<bool> close_on_exec(int pid, int fd) {
  std::ifstream in(fmt::format("/proc/{}/fdinfo/{}", pid, fd));
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("flags:")) return (std::stoul(line.substr(6), nullptr, 8) & 02000000) != 0;
  }
  return std::nullopt;
}

// Whether a pipe of kvisla's leads to a sanitizer's symbolizer: a sanitized build's runtime starts
// llvm-symbolizer to name the frames of a report (and of one it suppresses, to match it) and keeps
// both pipes to it, which are the runtime's, not the program's.
bool leads_to_symbolizer(const std::string& target) {
  if (!target.starts_with("pipe:")) return false;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name;
    if (!std::getline(std::ifstream(it->path() / "comm"), name) || !name.starts_with("llvm-symbolizer")) continue;
    for (const auto& [fd, held] : descriptors(std::atoi(it->path().filename().c_str())))
      if (held == target) return true;
  }
  return false;
}

TEST(ChildDescriptors, TheWorkerStartedWhilePagesHoldConnectionsHoldsOnlyItsPipes) {
  // What this test process was itself handed stays out of kvisla, so what kvisla holds is its own.
  for (const auto& [fd, target] : descriptors(::getpid()))
    if (fd > 2) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  KvislaRun run;
  std::ofstream(run.data_dir() / "settings_store.json")
      << R"({"settings":{"selected_model":"kvisl-tone-test","onboarding_completed":true}})";
  const auto failed = run.start({});
  ASSERT_FALSE(failed) << *failed;
  ASSERT_TRUE(run.listen_events());
  const vimse::test::PageSession& session = run.session();
  // Two kept-alive exchanges of a page, as a browser leaves them between requests.
  KeptConnection first(session.port, fmt::format("GET /__kvisla/init.js HTTP/1.1\r\nHost: {}\r\nX-Kvisla-Secret: {}\r\n\r\n",
                                                 session.host, session.secret));
  KeptConnection second(session.port, fmt::format("GET / HTTP/1.1\r\nHost: {}\r\nX-Kvisla-Secret: {}\r\n\r\n",
                                                  session.host, session.secret));
  ASSERT_TRUE(first.kept() && second.kept()) << "the page server did not keep the connections";

  // A worker of its own for this moment: the model the start-up loads goes first.
  ASSERT_TRUE(eventually([&] { return run.invoke("get_model_load_status").find(R"("is_loaded":true)") != std::string::npos; }))
      << run.invoke("get_model_load_status") << "\n" << run.current_log();
  EXPECT_EQ(run.invoke("unload_model_manually"), R"({"ok":null})");
  ASSERT_TRUE(eventually([&] { return run.workers().empty(); })) << run.current_log();
  const std::string loaded = run.call("set_active_model", R"({"modelId":"kvisl-tone-test"})");
  ASSERT_EQ(loaded, R"({"ok":null})") << run.current_log();
  const std::vector<int> workers = run.workers();
  ASSERT_EQ(workers.size(), 1u) << run.current_log();

  const std::map<int, std::string> held = descriptors(workers.front());
  std::set<std::string> pipes;
  for (const auto& [fd, target] : held) {
    EXPECT_TRUE(target.starts_with("pipe:")) << "the worker holds descriptor " << fd << ": " << target;
    pipes.insert(target);
  }
  ASSERT_TRUE(held.contains(0) && held.contains(1) && held.contains(2));
  // Its input, its output (moved off 1, which carries its error output then) and its error output.
  EXPECT_EQ(pipes.size(), 3u) << "the worker holds other pipes than its own three";

  // Nothing kvisla holds would reach a child started another way.
  for (const auto& [fd, target] : descriptors(run.pid())) {
    if (fd <= 2 || leads_to_symbolizer(target)) continue;
    EXPECT_NE(close_on_exec(run.pid(), fd), std::optional<bool>(false))
        << "kvisla's descriptor " << fd << " (" << target << ") is not close-on-exec";
  }
  EXPECT_EQ(run.terminate(), 0) << run.log();
}

}  // namespace
}  // namespace kvisla_e2e
