#pragma once
// A test's files: a scratch folder of the running test's own, and a file's whole bytes read and
// written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace base::testing {

// "<temp>/<prefix><pid>-<test name>", emptied and made anew: tests of parallel runs and of one
// binary never share a folder, and a folder a crashed run left behind is not read again.
inline std::filesystem::path fresh_test_dir(std::string_view prefix) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The file's bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void spit(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace base::testing
