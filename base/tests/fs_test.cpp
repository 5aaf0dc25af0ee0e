/*
 * Runs the file helpers against a real folder on disk: the atomic replace of a file, the
 * recognition of its temporaries, whole-file reads and the check of plain names. The tests on
 * FsTest start with a fresh folder that is removed afterwards. A replace test sets up a starting
 * state, calls replace_file_atomically, then compares content, mode or the folder's listing, where
 * a leftover temporary would show. Two tests also change the folder's mode or the process's file
 * size limit and signal handling, and put them back before they judge the result.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "base/fs.hpp"

namespace fs = std::filesystem;

namespace {

// Gives a test its own folder and short helpers to write, read and list files in it.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's, so it needs a buffer it may change; the same
    // string is then the folder's path.
    std::string pattern = (fs::path(::testing::TempDir()) / "kv_fs_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // A test may have taken the owner's write permission away, and without it the entries could
    // not be removed. The error_code forms keep the clean-up from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  // The stream is a temporary, flushed and closed at the end of the statement, so the bytes are in
  // the file before the caller goes on. An existing file is cut to nothing first.
  static void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  // A failed read makes value() throw, which fails the test at that point.
  static std::string get(const fs::path& p) { return base::read_file(p).value(); }
  // The names in the test folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Directory order is unspecified, and the tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Drops the file type and keeps the permission bits with set-user-id, set-group-id and sticky.
    return st.st_mode & 07777;
  }

  fs::path dir_;
};

}  // namespace

TEST_F(FsTest, NewFileIsPrivateAndLeavesNoTemporary) {
  const auto target = dir_ / "state.json";
  ASSERT_TRUE(base::replace_file_atomically(target, "{\"a\":1}").has_value());
  EXPECT_EQ(get(target), "{\"a\":1}");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}

// Another writer's temporary file (or one a crash left) is not this write's business.
TEST_F(FsTest, ReplacingKeepsTheTargetsModeAndLeavesOtherTemporariesAlone) {
  const auto target = dir_ / "settings_store.json.bak";
  put(target, "old");
  ::chmod(target.c_str(), 0644);
  const auto tmp = dir_ / "settings_store.json.bak.tmp";
  put(tmp, "another writer's half");
  ASSERT_TRUE(base::replace_file_atomically(target, "new").has_value());
  EXPECT_EQ(get(target), "new");
  // 0644 differs from the 0600 a new file gets, so this shows that the mode was carried over from
  // the old file.
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_EQ(get(tmp), "another writer's half");
  EXPECT_EQ(names(), (std::vector<std::string>{"settings_store.json.bak", "settings_store.json.bak.tmp"}));
}

TEST_F(FsTest, TemporaryNamesAreKnownByTheirTarget) {
  const fs::path target = dir_ / "settings_store.json";
  EXPECT_TRUE(base::is_temporary_of(target, "settings_store.json.tmp"));
  // The suffix must be ".tmp" alone or ".tmp-" and more, directly after the target's whole name.
  // The temporary of "settings_store.json.bak" therefore does not count as one of
  // "settings_store.json".
  EXPECT_TRUE(base::is_temporary_of(target, "settings_store.json.tmp-a1B2c3"));
  EXPECT_FALSE(base::is_temporary_of(target, "settings_store.json.tmpx"));
  EXPECT_FALSE(base::is_temporary_of(target, "settings_store.json.bak.tmp-a1B2c3"));
  EXPECT_FALSE(base::is_temporary_of(target, "settings_store.json"));
}

TEST_F(FsTest, ALinkAtTheTemporaryNameIsNotWrittenThrough) {
  const auto victim = dir_ / "victim";
  put(victim, "untouched");
  // Opening "t.tmp" for writing in the ordinary way would follow this link and overwrite the
  // victim.
  fs::create_symlink(victim, dir_ / "t.tmp");
  ASSERT_TRUE(base::replace_file_atomically(dir_ / "t", "data").has_value());
  EXPECT_EQ(get(victim), "untouched");
  EXPECT_EQ(get(dir_ / "t"), "data");
}

TEST_F(FsTest, MissingFolderFailsAndCreatesNothing) {
  const auto target = dir_ / "missing" / "state.json";
  auto r = base::replace_file_atomically(target, "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(FsTest, ReadOnlyFolderFailsAndKeepsTheOldContent) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
  const auto target = dir_ / "state.json";
  put(target, "old");
  ::chmod(dir_.c_str(), 0500);
  auto r = base::replace_file_atomically(target, "new");
  ::chmod(dir_.c_str(), 0700);
  // Mode 0500 still lets the folder be listed but not changed. It is set back before the checks,
  // since a failed ASSERT leaves the test at once.
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::errc::permission_denied);
  EXPECT_EQ(get(target), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}

TEST_F(FsTest, AFailedWriteRemovesTheTemporaryAndKeepsTheOldContent) {
  const auto target = dir_ / "state.json";
  put(target, "old");
  // A file size limit makes the write itself fail (EFBIG once SIGXFSZ is ignored).
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; ignored, it leaves the write to fail with an error.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowering just the soft limit lets the process raise it again. 4096 bytes against 1024 are sure
  // to hit it.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = base::replace_file_atomically(target, std::string(4096, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::errc::file_too_large);
  EXPECT_EQ(get(target), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});
}

// A file cannot be renamed over a folder, so the failure comes at the last step, when the
// temporary is already written and has to be removed.
TEST_F(FsTest, AFailedRenameRemovesTheTemporary) {
  const auto target = dir_ / "folder";
  fs::create_directory(target);
  put(target / "inside", "kept");
  auto r = base::replace_file_atomically(target, "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::errc::is_a_directory);
  EXPECT_EQ(names(), std::vector<std::string>{"folder"});
  EXPECT_EQ(get(target / "inside"), "kept");
}

TEST_F(FsTest, ReadFileGivesBytesOrTheError) {
  // A period of 251 does not line up with buffer sizes that are powers of two, so a block read
  // twice or put in the wrong place changes the content.
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  put(dir_ / "blob", bytes);
  EXPECT_EQ(get(dir_ / "blob"), bytes);
  put(dir_ / "empty", "");
  EXPECT_EQ(get(dir_ / "empty"), "");
  EXPECT_EQ(base::read_file(dir_ / "nope").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(base::read_file(dir_).error(), std::errc::is_a_directory);
  // A FIFO with no writer is refused at once, not waited on; so is a device.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const fs::path& odd : {dir_ / "fifo", fs::path("/dev/zero")}) {
    // The read runs on a thread of its own so that one that blocks is reported after ten seconds
    // instead of hanging the test.
    auto reading = std::async(std::launch::async, [&] { return base::read_file(odd, 1 << 20); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << odd << " is still being read";
      // A reader stuck opening the FIFO goes on once a writer appears, and closing that writer
      // gives it the end of the file; otherwise get() below would wait for ever. O_NONBLOCK keeps
      // this open from blocking when nobody reads.
      const int writer = ::open((dir_ / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);  // lets the stuck read end
    }
    const auto refused = reading.get();
    ASSERT_FALSE(refused) << odd;
    EXPECT_EQ(refused.error(), base::not_a_regular_file()) << odd;
    EXPECT_EQ(refused.error().message(), "not a regular file");
  }
}

TEST(PlainFileName, OnlySingleNamesResolveInsideTheirFolder) {
  struct Case {
    std::string name;
    bool plain;
  };
  // Names that merely begin with dots are plain; "." and ".." themselves are not. A backslash is
  // refused although Linux allows it in a name. The zero byte needs the explicit length 3, and a
  // system call would see just "a".
  const std::vector<Case> cases = {
      {"m_0a1b2c3d", true}, {"opptak 1.wav", true}, {"..x", true}, {".hidden", true},
      {"", false},          {".", false},           {"..", false}, {"a/b", false},
      {"/etc", false},      {"..\\x", false},       {"a\\b", false}, {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::is_plain_file_name(c.name), c.plain) << c.name;
    const auto p = base::resolve_inside("/data/notes", c.name);
    if (c.plain) {
      ASSERT_TRUE(p.has_value());
      EXPECT_EQ(*p, fs::path("/data/notes") / c.name);
      EXPECT_EQ(p->parent_path(), fs::path("/data/notes"));
    } else {
      EXPECT_FALSE(p.has_value()) << c.name;
    }
  }
}
