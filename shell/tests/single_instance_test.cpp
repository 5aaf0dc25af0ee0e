#include "single_instance.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace shell {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kv-single-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder = tmpl;  // mkdtemp makes it 0700
  }
  void TearDown() override { fs::remove_all(folder); }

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

  const SecondStart later{{"kvisla", "--toggle-transcription", std::string("bytes \xff\x00 kept", 13)}, "/home/x"};
  auto second = acquire_single_instance(options(), later, [](SecondStart) { ADD_FAILURE() << "not the first"; });
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->listener);
  // The confirmation comes after the callback ran.
  std::lock_guard lock(mutex);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], later);
}

TEST_F(SingleInstanceTest, APeerOfAnotherUserIsRefused) {
  auto o = options();
  o.peer_uid = [](int) -> std::optional<uid_t> { return ::geteuid() + 1; };
  o.io_timeout = std::chrono::milliseconds(2000);
  auto first = acquire_single_instance(o, {{"kvisla"}, "/"}, record());
  ASSERT_TRUE(first) << first.error();

  auto second = acquire_single_instance(o, {{"kvisla", "--cancel"}, "/"}, [](SecondStart) {});
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error() == "the running instance did not confirm the hand-over" ||
              second.error() == "the running instance closed the hand-over")
      << second.error();
  EXPECT_EQ(first->listener->refused(), 1u);
  std::lock_guard lock(mutex);
  EXPECT_TRUE(starts.empty());
}

TEST_F(SingleInstanceTest, TheListenerGoesAwayWithTheFirstStart) {
  {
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
  auto first = acquire_single_instance(options(), {{"kvisla"}, "/"}, record());
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().find("is open to other users"), std::string::npos) << first.error();

  // An open XDG_RUNTIME_DIR is passed over for a private folder in /tmp.
  auto chosen = instance_folder(folder.c_str(), ::geteuid(), "kv-test-fallback");
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->parent_path(), fs::path("/tmp"));
  struct stat st{};
  ASSERT_EQ(::stat(chosen->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(*chosen);

  ::chmod(folder.c_str(), 0700);
  auto inside = instance_folder(folder.c_str(), ::geteuid(), "kv-test");
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, folder / "kv-test");
}

TEST(HandOverFormat, RoundTripsAndRefusesWhatTheEncoderCannotMake) {
  const SecondStart start{{"a", "", "--x"}, "/w"};
  const std::string wire = encode_hand_over(start);
  ASSERT_EQ(wire.substr(0, 4), "KVSI");
  auto back = decode_hand_over_payload(std::string_view(wire).substr(8));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, start);

  const std::string payload = wire.substr(8);
  EXPECT_FALSE(decode_hand_over_payload(payload.substr(0, payload.size() - 1)));
  EXPECT_FALSE(decode_hand_over_payload(payload + "x"));
  std::string many(4, '\0');
  many[0] = static_cast<char>(0xFF);
  many[1] = static_cast<char>(0xFF);
  EXPECT_FALSE(decode_hand_over_payload(many)) << "an argument count beyond the bound";
}

}  // namespace
}  // namespace shell
