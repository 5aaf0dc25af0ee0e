/*
 * Runs the first and the later start of a program inside one process, talking over a real Unix
 * socket in a private temporary folder. The first call to acquire_single_instance gets a listener;
 * a later call with the same folder sends its arguments there, gets a confirmation and no
 * listener. Around that path the tests vary who connects, how slowly, how many at once and where
 * the socket lives. Callbacks add to a list shared under a mutex, so a test takes that mutex
 * before it looks at the list. The last test checks the wire format without a socket.
 */
#include "shell/single_instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/testing/unix_socket.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

// A descriptor closed at the end of its scope.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  // Leaves -1 behind so that the moved-from object closes nothing. Without this, a vector of these
  // would close its descriptors when it grows. Declaring the move also rules out copies, so each
  // descriptor keeps one owner.
  ScopedFd(ScopedFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv-single-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder = tmpl;  // mkdtemp makes it 0700
  }
  void TearDown() override { fs::remove_all(folder); }

  // Two starts meet only if they agree on the folder and the app id, so every test begins from
  // these values and changes just the limits it is about.
  SingleInstanceOptions options() {
    SingleInstanceOptions o;
    o.app_id = "kv-test";
    o.folder = folder;
    o.io_timeout = std::chrono::milliseconds(5000);
    return o;
  }

  fs::path folder;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SecondStart> starts;

  // The callback holds a pointer to the fixture, so a listener must not outlive the test. The
  // tests keep it in a local variable, which is gone before the fixture is.
  std::function<void(SecondStart)> record() {
    return [this](SecondStart s) {
      std::lock_guard lock(mutex);
      starts.push_back(std::move(s));
      arrived.notify_all();
    };
  }
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsArgumentsToTheFirst) {
  auto first = acquire_single_instance(options(), {{"kvisla"}, "/"}, record());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->listener);

  // The explicit length of 13 (6 + 1 + 1 + 5) keeps the NUL and what follows it; a plain literal
  // would end there. The hand-over must carry arbitrary bytes, including 0xFF, which is not valid
  // UTF-8.
  const SecondStart later{{"kvisla", "--toggle-transcription", std::string("bytes \xff\x00 kept", 13)}, "/home/x"};
  auto second = acquire_single_instance(options(), later, [](SecondStart) { ADD_FAILURE() << "not the first"; });
  ASSERT_TRUE(second) << second.error();
  // No listener means that this start is not the first and has already handed its arguments over.
  EXPECT_FALSE(second->listener);
  // The confirmation comes after the callback ran.
  std::lock_guard lock(mutex);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], later);
}

TEST_F(SingleInstanceTest, APeerOfAnotherUserIsRefused) {
  auto o = options();
  // Reports a user id one above our own for every connection, which lets a single user play the
  // foreign peer.
  o.peer_uid = [](int) -> std::optional<uid_t> { return ::geteuid() + 1; };
  o.io_timeout = std::chrono::milliseconds(2000);
  auto first = acquire_single_instance(o, {{"kvisla"}, "/"}, record());
  ASSERT_TRUE(first) << first.error();

  auto second = acquire_single_instance(o, {{"kvisla", "--cancel"}, "/"}, [](SecondStart) {});
  ASSERT_FALSE(second);
  // Either message will do, since the test does not fix how far the second start gets before the
  // listener drops it.
  EXPECT_TRUE(second.error() == "the running instance did not confirm the hand-over" ||
              second.error() == "the running instance closed the hand-over")
      << second.error();
  // The refusal is counted once and the callback never ran, so the arguments of a foreign peer are
  // not passed on.
  EXPECT_EQ(first->listener->refused(), 1u);
  std::lock_guard lock(mutex);
  EXPECT_TRUE(starts.empty());
}

TEST_F(SingleInstanceTest, TheListenerGoesAwayWithTheFirstStart) {
  {
    // The inner scope ends the listener's life; its destruction must remove the socket file and
    // free the lock.
    auto first = acquire_single_instance(options(), {{"kvisla"}, "/"}, record());
    ASSERT_TRUE(first);
    EXPECT_TRUE(fs::exists(folder / "instance.sock"));
  }
  EXPECT_FALSE(fs::exists(folder / "instance.sock"));
  // The lock is free again: the next start is the first.
  auto next = acquire_single_instance(options(), {{"kvisla"}, "/"}, record());
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->listener);
}

TEST_F(SingleInstanceTest, AFolderOthersMayEnterIsRefused) {
  ::chmod(folder.c_str(), 0755);
  // With mode 0755 the folder still belongs to the right user, but others can enter it, and that
  // alone is enough to refuse it.
  auto first = acquire_single_instance(options(), {{"kvisla"}, "/"}, record());
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().find("is open to other users"), std::string::npos) << first.error();
  ::chmod(folder.c_str(), 0700);

  // Back at 0700 the same folder is accepted as the runtime folder, and the instance gets a
  // subfolder named after the app id.
  auto inside = instance_folder(folder.c_str(), std::nullopt, ::geteuid(), "kv-test");
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, folder / "kv-test");
}

TEST_F(SingleInstanceTest, WithoutAPrivateRuntimeFolderTheSocketLivesInTheUsersData) {
  const fs::path data = folder / "data" / "kv-test";
  const fs::path open_runtime = folder / "open";
  fs::create_directory(open_runtime);
  ::chmod(open_runtime.c_str(), 0777);
  // No runtime folder, a relative one and one open to everybody all lead to the folder in the
  // user's data. The first pass has to create it together with its parents; the later passes find
  // it there and must accept it again.
  for (const char* runtime : {static_cast<const char*>(nullptr), "relative/run", open_runtime.c_str()}) {
    auto chosen = instance_folder(runtime, data, ::geteuid(), "kv-test");
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(*chosen, data / "instance");
    struct stat st{};
    ASSERT_EQ(::stat(chosen->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // Never the shared temporary folder, where another user could make the folder first.
  auto nowhere = instance_folder(nullptr, std::nullopt, ::geteuid(), "kv-test");
  ASSERT_FALSE(nowhere);
  // One made by someone else (here: with rights for others) is refused, not used.
  ::chmod((data / "instance").c_str(), 0755);
  EXPECT_FALSE(instance_folder(nullptr, data, ::geteuid(), "kv-test"));
}

// Connects to the listener and sends nothing, as a stuck or hostile client of the same user would.
ScopedFd idle_connection(const fs::path& socket_path) {
  const int fd = base::testing::connect_unix_socket(socket_path);
  EXPECT_GE(fd, 0) << socket_path << ": " << std::strerror(errno);
  return ScopedFd(fd);
}

TEST_F(SingleInstanceTest, IdleConnectionsDelayNoLaterStart) {
  auto o = options();
  // With 30 seconds to go, the two idle clients still hold their connections when the later start
  // arrives.
  o.hand_over_deadline = std::chrono::milliseconds(30000);  // the idle ones are not timed out here
  auto first = acquire_single_instance(o, {{"kvisla"}, "/"}, record());
  ASSERT_TRUE(first) << first.error();
  auto idle1 = idle_connection(first->listener->socket_path());
  auto idle2 = idle_connection(first->listener->socket_path());

  o.io_timeout = std::chrono::milliseconds(2000);
  const auto began = std::chrono::steady_clock::now();
  auto second = acquire_single_instance(o, {{"kvisla", "--toggle-transcription"}, "/"}, [](SecondStart) {});
  ASSERT_TRUE(second) << second.error();
  // One second is below both the 2 second I/O timeout and the 30 second deadline, so a listener
  // that served its connections strictly one after another would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(1000));
  std::lock_guard lock(mutex);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args[1], "--toggle-transcription");
}

TEST_F(SingleInstanceTest, AFullHouseOfIdleConnectionsMakesALaterStartWaitItsTurn) {
  // The defaults but a short drop time: every slot is taken by a client that sends nothing.
  auto o = options();
  // The idle clients are dropped after 300 ms, well within the 5 seconds that options() gives the
  // later start to wait for a free slot.
  o.hand_over_deadline = std::chrono::milliseconds(300);
  auto first = acquire_single_instance(o, {{"kvisla"}, "/"}, record());
  ASSERT_TRUE(first) << first.error();
  std::vector<ScopedFd> idle;
  for (std::size_t i = 0; i < o.max_connections; ++i) idle.push_back(idle_connection(first->listener->socket_path()));

  auto second = acquire_single_instance(o, {{"kvisla", "--toggle-transcription"}, "/"}, [](SecondStart) {});
  ASSERT_TRUE(second) << second.error();
  std::lock_guard lock(mutex);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args[1], "--toggle-transcription");
}

TEST_F(SingleInstanceTest, AFolderTooDeepForASocketAddressStillServes) {
  // Deeper than a socket address holds (108 bytes), as in a long home folder.
  fs::path deep = folder;
  while (deep.native().size() < 150) deep /= "a-long-folder-name";
  // The temporary folder's 21 characters grow by 19 with each level, so the loop stops after seven
  // levels at 154, well past the 108 bytes.
  fs::create_directories(deep);
  // New folders usually get rights for others from the umask, and the folder check would refuse
  // that. Only the deepest one holds the socket, so only it is narrowed to its owner.
  fs::permissions(deep, fs::perms::owner_all);
  auto o = options();
  o.folder = deep;
  auto first = acquire_single_instance(o, {{"kvisla"}, "/"}, record());
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(fs::exists(deep / "instance.sock"));

  auto second = acquire_single_instance(o, {{"kvisla", "--cancel"}, "/"}, [](SecondStart) { ADD_FAILURE(); });
  ASSERT_TRUE(second) << second.error();
  {
    // The lock ends with this block, so close() below runs without holding the mutex that the
    // callback takes.
    std::lock_guard lock(mutex);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].args[1], "--cancel");
  }
  first->listener->close();
  EXPECT_FALSE(fs::exists(deep / "instance.sock"));
}

TEST_F(SingleInstanceTest, AConnectionThatSendsTooSlowlyIsDropped) {
  auto o = options();
  o.hand_over_deadline = std::chrono::milliseconds(100);
  auto first = acquire_single_instance(o, {{"kvisla"}, "/"}, record());
  ASSERT_TRUE(first) << first.error();
  auto idle = idle_connection(first->listener->socket_path());
  // The listener closes it once its deadline has passed: the read sees the end.
  timeval tv{5, 0};
  ::setsockopt(idle.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char b;
  // A result of 0 means the listener closed the connection. If it had not, the receive timeout
  // would give -1 after 5 seconds instead of blocking the test for good.
  EXPECT_EQ(::recv(idle.get(), &b, 1, 0), 0);
  EXPECT_EQ(first->listener->refused(), 1u);
}

TEST(HandOverFormat, RoundTripsAndRefusesWhatTheEncoderCannotMake) {
  // The empty argument in the middle must survive as an argument of its own.
  const SecondStart start{{"a", "", "--x"}, "/w"};
  const std::string wire = encode_hand_over(start);
  ASSERT_EQ(wire.substr(0, 4), "KVSI");
  // The payload starts at byte 8, and the decoder is given only that part, without the bytes
  // before it.
  auto back = decode_hand_over_payload(std::string_view(wire).substr(8));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, start);

  const std::string payload = wire.substr(8);
  // The payload must fit exactly: one byte too few and one byte too many are both refused.
  EXPECT_FALSE(decode_hand_over_payload(payload.substr(0, payload.size() - 1)));
  EXPECT_FALSE(decode_hand_over_payload(payload + "x"));
  // Just the bytes FF FF 00 00 and nothing after them. Read in either byte order that is a count
  // of at least 65535, which must be turned down.
  std::string many(4, '\0');
  many[0] = static_cast<char>(0xFF);
  many[1] = static_cast<char>(0xFF);
  EXPECT_FALSE(decode_hand_over_payload(many)) << "an argument count beyond the bound";
}

}  // namespace
}  // namespace shell
