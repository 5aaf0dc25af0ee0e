#pragma once
// A folder of the running test's own under the system's temporary folder, named by a prefix, the
// process and the test so that test binaries running side by side never share one; made afresh
// and empty.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace base::testing {

inline std::filesystem::path scratch_test_dir(std::string_view prefix) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

}  // namespace base::testing
