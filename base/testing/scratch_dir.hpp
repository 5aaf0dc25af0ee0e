#pragma once
// A folder of the running test's own under the system's temporary folder, named by a prefix, the
// process and the test so that test binaries running side by side never share one; made afresh
// and empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace base::testing {

namespace detail {

// The names in the temporary folder that carry this process's number as the scratch folders do
// ("-<pid>-" inside, or "-<pid>" at the end).
inline std::set<std::string> own_temporary_entries() {
  const std::string pid = std::to_string(::getpid());
  std::set<std::string> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(std::filesystem::temp_directory_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find("-" + pid + "-") != std::string::npos || name.ends_with("-" + pid)) found.insert(name);
  }
  return found;
}

// Every test removes what it made in the temporary folder, pass or fail: what the binary's run
// leaves there under its number fails the run, named.
class LeftoverCheck : public ::testing::Environment {
 public:
  void SetUp() override { before_ = own_temporary_entries(); }
  void TearDown() override {
    for (const std::string& name : own_temporary_entries())
      if (!before_.contains(name)) ADD_FAILURE() << "a test left " << name << " in the temporary folder";
  }

 private:
  std::set<std::string> before_;
};

inline ::testing::Environment* const kLeftoverCheck = ::testing::AddGlobalTestEnvironment(new LeftoverCheck);

inline std::filesystem::path fresh_dir(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
}  // namespace detail

inline std::filesystem::path scratch_test_dir(std::string_view prefix) {
  return detail::fresh_dir(std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// The same, named also by the test's suite, for a binary whose suites share test names.
inline std::filesystem::path scratch_suite_test_dir(std::string_view prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return detail::fresh_dir(std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + info->test_suite_name() +
                           "-" + info->name());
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
