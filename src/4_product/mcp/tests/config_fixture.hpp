#pragma once
// A scratch folder standing in for the user's Windows places: LOCALAPPDATA, APPDATA, HOME and
// USERPROFILE point into it (or are unset) for the test's length, the executable's path is the
// test's, and the files a call leaves behind can be listed and read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "4_product/mcp/assistant_config.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::mcp::test {

namespace fs = std::filesystem;

using base::testing::slurp;

// Written with its folder: the Windows places start out empty.
inline void write_all(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  base::testing::spit(p, text);
}

// The names in a folder, sorted.
inline std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline bool python_parses(const fs::path& file) {
  const std::string command = "python3 -m json.tool '" + file.string() + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

inline mode_t mode_of(const fs::path& file) {
  struct stat st{};
  ::stat(file.c_str(), &st);
  return st.st_mode & 07777;
}

class WindowsPlaces : public ::testing::Test {
 protected:
  static constexpr const char* kVariables[] = {"LOCALAPPDATA", "APPDATA", "HOME", "USERPROFILE"};

  void SetUp() override {
    root_ = base::testing::scratch_test_dir("mcp2");
    for (const char* name : kVariables) {
      if (const char* v = std::getenv(name)) saved_[name] = v;
      ::unsetenv(name);
    }
    ::setenv("APPDATA", (root_ / "Roaming").c_str(), 1);
    fs::create_directories(claude_folder());
    env_.exe_path = [this] { return exe_; };
    env_.is_plain_install = [](std::string_view program) { return program.ends_with(".exe"); };
    env_.sleep = [this](std::chrono::milliseconds d) { sleeps_.push_back(d); };
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    for (const char* name : kVariables) {
      if (auto it = saved_.find(name); it != saved_.end()) ::setenv(name, it->second.c_str(), 1);
      else ::unsetenv(name);
    }
    fs::remove_all(root_);
  }

  fs::path claude_folder() const { return root_ / "Roaming" / "Claude"; }
  fs::path config_file() const { return claude_folder() / "claude_desktop_config.json"; }

  fs::path root_;
  std::map<std::string, std::string> saved_;
  std::optional<fs::path> exe_ = fs::path("/opt/Kvisla/kvisla");
  std::vector<std::chrono::milliseconds> sleeps_;
  AssistantConfigEnv env_;
  mode_t old_umask_ = 0;
};

}  // namespace kvisl::mcp::test
