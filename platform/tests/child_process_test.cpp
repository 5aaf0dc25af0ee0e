/*
 * Starts real programs and checks them from outside, through what /proc shows of their
 * descriptors, process group, session and environment. fd_targets and stat_field need a live
 * child, so the tests look before they end it or let it finish. Pipes made without close-on-exec
 * serve as bait: one that turns up in a child is a leak. The last test checks the loopback port
 * helpers against a socket of this process.
 */
#include "platform/child_process.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/testing/await.hpp"

namespace platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives one "number target" text per open descriptor, such as "0 /dev/null".
std::vector<std::string> fd_targets(int pid) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd")) {
    std::error_code ec;  // a descriptor the loader closed meanwhile is gone
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec) out.push_back(std::to_string(std::stoi(e.path().filename())) + " " + target.string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Fields count from 1 as in proc's stat, and index must be at least 3. The program name in field 2
// may itself hold spaces or parentheses, so reading starts behind the last ')'. The first word
// read is then field 3, the state; index 5 takes three reads and gives the process group, index 6
// the session.
std::string stat_field(int pid, int index) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= index; ++i) rest >> field;
  return field;
}

TEST(ChildProcess, RunsHiddenInItsOwnGroupWithOnlyTheGivenEnvironment) {
  int leak[2];
  ASSERT_EQ(::pipe(leak), 0);  // not close-on-exec: the child must still not get it
  auto spawned = spawn_hidden_child({"/bin/sleep", {"30"}, {"ONLY=1"}});
  ASSERT_TRUE(spawned) << spawned.error().message();
  ChildProcess& child = *spawned->child;
  EXPECT_FALSE(spawned->not_tied);
  const int pid = child.pid();
  // The loader may still have a library open; what matters is that no descriptor of ours leaked.
  const auto fds = fd_targets(pid);
  // Stops the test here if there are fewer, since the next check steps three entries past the
  // beginning.
  ASSERT_GE(fds.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(fds.begin(), fds.begin() + 3),
            (std::vector<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
  for (const std::string& fd : fds) EXPECT_EQ(fd.find("pipe:"), std::string::npos) << fd;
  EXPECT_EQ(stat_field(pid, 5), std::to_string(pid)) << "its own process group";
  // The spawn returns once exec has closed the child's close-on-exec descriptors, which the kernel
  // does before it lays out the program's environment: until then the file reads empty.
  const auto environment = [pid] {
    std::ifstream environ_file("/proc/" + std::to_string(pid) + "/environ");
    return std::string((std::istreambuf_iterator<char>(environ_file)), {});
  };
  EXPECT_TRUE(base::testing::await_state(
      "the program's environment laid out", [&] { return !environment().empty(); }, [] { return "none"; }));
  // Each entry in environ ends with a zero byte, so the expected text is 6 characters plus that
  // zero; the explicit length keeps it. Equality also rules out a second variable.
  EXPECT_EQ(environment(), std::string("ONLY=1\0", 7));

  EXPECT_EQ(child.has_ended(), false);
  // The child sleeps for 30 s, so this short wait must run out.
  EXPECT_FALSE(child.wait_for(10ms));
  child.terminate();
  EXPECT_TRUE(child.wait_for(60s));
  EXPECT_EQ(child.has_ended(), true);
  child.terminate();  // reaped: no signal goes to a pid that may be someone else's
  // The end was already collected by wait_for, and a later wait must still succeed.
  EXPECT_TRUE(child.wait());
  ::close(leak[0]);
  ::close(leak[1]);
}

TEST(ChildProcess, HoldsTheStreamsHandedOnAndNothingElse) {
  int input[2], output[2], leak[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe(leak), 0);  // inheritable: the child must still not get it
  ChildSpec child{"cat", {}, {"PATH=/usr/bin:/bin"}};
  // The -1 hands on no stream for standard error; the child then gets /dev/null there, as checked
  // below.
  child.streams = {input[0], output[1], -1};
  child.tie = ChildTie::Detached;
  child.search_path = true;  // found through this process's PATH
  auto spawned = spawn_hidden_child(child);
  ASSERT_TRUE(spawned) << spawned.error().message();
  ::close(input[0]);
  ::close(output[1]);
  const int pid = spawned->child->pid();
  const auto fds = fd_targets(pid);
  ASSERT_GE(fds.size(), 3u);
  EXPECT_TRUE(fds[0].starts_with("0 pipe:")) << fds[0];
  EXPECT_TRUE(fds[1].starts_with("1 pipe:")) << fds[1];
  EXPECT_EQ(fds[2], "2 /dev/null");
  // The parent's ends of the two pipes count as leaks too. If cat held the write end of its own
  // input, it would never see the end of it and the wait below would hang.
  for (std::size_t i = 3; i < fds.size(); ++i) EXPECT_EQ(fds[i].find("pipe:"), std::string::npos) << fds[i];
  EXPECT_EQ(stat_field(pid, 6), std::to_string(pid)) << "a session of its own";

  // Closing the write end after these three bytes gives cat its end of input, so it echoes them
  // and exits with 0.
  ASSERT_EQ(::write(input[1], "hei", 3), 3);
  ::close(input[1]);
  // Zero-filled and longer than the reply, so the three bytes read are followed by a terminator
  // for the string comparison.
  char echoed[8] = {};
  EXPECT_EQ(::read(output[0], echoed, sizeof echoed), 3);
  EXPECT_STREQ(echoed, "hei");
  EXPECT_TRUE(spawned->child->wait());
  EXPECT_EQ(spawned->child->exit_code(), 0);
  ::close(output[0]);
  ::close(leak[0]);
  ::close(leak[1]);
}

TEST(ChildProcess, AProgramThatCannotRunIsAnError) {
  auto missing = spawn_hidden_child({"/no/such/program", {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::error_code(ENOENT, std::system_category()));
  // The path exists but is a folder, so exec refuses it with EACCES instead of ENOENT. Both errors
  // come from the spawn itself, not from a child that starts and then fails.
  auto folder = spawn_hidden_child({"/tmp", {}, {}});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), std::error_code(EACCES, std::system_category()));
  ChildSpec unknown{"kvisla-no-such-program", {}, {}};
  unknown.search_path = true;
  auto nowhere = spawn_hidden_child(unknown);
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), std::error_code(ENOENT, std::system_category()));
}

TEST(LoopbackPort, AFreePortAndWhoListensOnIt) {
  auto port = free_loopback_port();
  ASSERT_TRUE(port);
  EXPECT_NE(*port, 0);
  EXPECT_FALSE(loopback_listener_owned_by(::getpid(), *port)) << "nobody listens";

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(*port);
  // Succeeds only if free_loopback_port left no socket of its own bound to the port.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  EXPECT_TRUE(loopback_listener_owned_by(::getpid(), *port));
  // The port has a listener now, so a check that asked only whether it is in use would wrongly say
  // yes for process 1.
  EXPECT_FALSE(loopback_listener_owned_by(1, *port)) << "another process";
  ::close(fd);
}

}  // namespace
}  // namespace platform
