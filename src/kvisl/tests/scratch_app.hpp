#pragma once
// What the product modules' tests set up alike: a scratch folder named for the running test, and
// an application without a page server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "application.hpp"

namespace kvisl_test {

// Made afresh, empty; the process id keeps the same test of two runs at once apart.
inline std::filesystem::path scratch_dir(std::string_view prefix) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Built from `builder` with the page server off; fails the test where it cannot be built.
inline void build_without_pages(std::unique_ptr<shell::App>& app, shell::AppBuilder builder = {}) {
  shell::AppConfig config;
  config.serve_pages = false;
  auto built = builder.build(std::move(config));
  ASSERT_TRUE(built) << built.error();
  app = std::move(*built);
}

}  // namespace kvisl_test
