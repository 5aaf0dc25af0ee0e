#pragma once
// A folder of the running test's own under the temporary folder, named by a prefix, the process and
// the test so that test binaries running side by side never share one; made afresh and empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

// A sibling by its own name: every test executable compiles this header, some without base/ on the path.
#include "scoped_env.hpp"

namespace base::testing {

namespace detail {

// Whether this process is a death test's child: the binary run again for one test's statement,
// which ends the process before that test's TearDown and before the run's end.
inline bool in_death_test_child() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

// Every test removes what it made in the temporary folder, pass or fail, and so does every process
// it starts. The binary's run gets a temporary folder of its own, as TMPDIR (which the standard
// library's temporary folder and every child follow): whatever is in it at the run's end, named
// with a number or without, left by a test or by a child, fails the run, named; then it goes.
// A sound-server client (the capture's probe, a test's own server's clients) makes a runtime folder
// under the temporary folder, a link to it and a cookie in the user's home unless told where: the run
// gives them a folder of its own beside its temporary one, so that no test reaches the user's own
// sound server and nothing is left in the home or the temporary folder.
class LeftoverCheck : public ::testing::Environment {
  static constexpr std::string_view kOwnPrefix = "kvtests-";

 public:
  void SetUp() override {
    if (in_death_test_child()) return;  // the parent's folder is the child's too
    // A test binary started by a test of another: that run's check sees what this one leaves.
    if (const char* old = std::getenv("TMPDIR");
        old && std::filesystem::path(old).filename().string().starts_with(kOwnPrefix))
      return;
    std::error_code ec;
    const std::filesystem::path system = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    own_ = system / (std::string(kOwnPrefix) + std::to_string(::getpid()));
    std::filesystem::remove_all(own_, ec);
    if (!std::filesystem::create_directory(own_, ec)) {
      own_.clear();
      return;
    }
    tmpdir_.emplace("TMPDIR", own_.string());
    sound_ = system / (own_.filename().string() + "-sound");
    std::filesystem::remove_all(sound_, ec);
    if (std::filesystem::create_directory(sound_, ec)) {
      runtime_path_.emplace("PULSE_RUNTIME_PATH", sound_.string());
      cookie_.emplace("PULSE_COOKIE", (sound_ / "cookie").string());
    } else {
      sound_.clear();
    }
  }
  void TearDown() override {
    if (own_.empty()) return;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(own_, ec), end; !ec && it != end; it.increment(ec))
      ADD_FAILURE() << "a test left " << it->path().filename().string() << " in the temporary folder";
    tmpdir_.reset();
    std::filesystem::remove_all(own_, ec);
    runtime_path_.reset();
    cookie_.reset();
    if (!sound_.empty()) std::filesystem::remove_all(sound_, ec);
  }

 private:
  std::filesystem::path own_;
  std::filesystem::path sound_;
  std::optional<ScopedEnv> tmpdir_;
  std::optional<ScopedEnv> runtime_path_;
  std::optional<ScopedEnv> cookie_;
};

inline ::testing::Environment* const kLeftoverCheck = ::testing::AddGlobalTestEnvironment(new LeftoverCheck);

// Where a scratch folder named `name` (which carries this process's number) is made. A death
// test's child makes its folder inside its parent's folder of the same test, which the parent's
// TearDown removes: the child itself ends before any TearDown of its own.
inline std::filesystem::path scratch_place(std::string_view prefix, const std::string& rest) {
  const std::filesystem::path tmp = std::filesystem::temp_directory_path();
  if (in_death_test_child()) {
    const std::filesystem::path parent = tmp / (std::string(prefix) + "-" + std::to_string(::getppid()) + "-" + rest);
    std::error_code ec;
    if (std::filesystem::is_directory(parent, ec)) return parent / ("child-" + std::to_string(::getpid()));
  }
  return tmp / (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + rest);
}

inline std::filesystem::path fresh_dir(const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
}  // namespace detail

inline std::filesystem::path scratch_test_dir(std::string_view prefix) {
  return detail::fresh_dir(
      detail::scratch_place(prefix, ::testing::UnitTest::GetInstance()->current_test_info()->name()));
}

// The same, named also by the test's suite, for a binary whose suites share test names.
inline std::filesystem::path scratch_suite_test_dir(std::string_view prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return detail::fresh_dir(detail::scratch_place(prefix, std::string(info->test_suite_name()) + "-" + info->name()));
}

// Such a folder held for a scope: made afresh by the constructor, removed with everything in it by
// the destructor, so a test that fails on an assertion leaves nothing behind either.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix) : path_(scratch_suite_test_dir(prefix)) {}
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A test with such a folder in `dir_`, made before it and removed after it.
class ScratchDirTest : public ::testing::Test {
 protected:
  enum class Named { ByTest, BySuiteAndTest };
  explicit ScratchDirTest(std::string prefix, Named named = Named::ByTest) : prefix_(std::move(prefix)), named_(named) {}
  void SetUp() override {
    dir_ = named_ == Named::ByTest ? scratch_test_dir(prefix_) : scratch_suite_test_dir(prefix_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;

 private:
  std::string prefix_;
  Named named_;
};

}  // namespace base::testing
