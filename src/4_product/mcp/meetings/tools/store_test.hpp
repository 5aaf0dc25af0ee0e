#pragma once
// A test over a meeting store of its own: a fresh folder named for the running test, on Oslo time,
// where the meetings' days and hours are read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "4_product/mcp/meetings/tools/fixture.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::mcp::fixture {

class OsloStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Europe/Oslo", 1);
    dir_ = base::testing::scratch_test_dir("kvisl-mcp");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void meeting(const Meeting& m) { ASSERT_TRUE(write_meeting(dir_, m)); }

  std::filesystem::path dir_;
};

}  // namespace kvisl::mcp::fixture
