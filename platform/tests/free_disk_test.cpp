// The free-disk probe walks up to the nearest existing folder and asks the disk there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/free_disk.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(FreeDisk, AMissingPathIsAnsweredByItsNearestExistingFolder) {
  const fs::path dir = fs::temp_directory_path() / ("free-disk-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto here = statvfs_free_bytes(dir);
  ASSERT_TRUE(here.has_value());
  // The same disk, asked through folders that do not exist yet (and through a file's name).
  const auto below = free_disk_bytes(dir / "models" / "finpuss" / "x.gguf");
  ASSERT_TRUE(below.has_value());
  // Other processes write to the disk meanwhile: the same within a generous margin.
  const std::uint64_t margin = 1ull << 30;
  EXPECT_LT(*below > *here ? *below - *here : *here - *below, margin);
  std::ofstream(dir / "file") << "x";
  EXPECT_TRUE(free_disk_bytes(dir / "file").has_value());
  fs::remove_all(dir);
}

TEST(FreeDisk, NothingOfAPathThatHasNoExistingPart) {
  EXPECT_FALSE(free_disk_bytes("no-such-relative-folder/and/more").has_value());
  EXPECT_FALSE(free_disk_bytes("").has_value());
}

TEST(FreeDisk, TestsReplaceTheSource) {
  set_free_disk_source_for_tests([](const fs::path&) { return std::optional<std::uint64_t>(42); });
  EXPECT_EQ(free_disk_bytes("/nowhere"), 42u);
  set_free_disk_source_for_tests(nullptr);
  EXPECT_NE(free_disk_bytes("/"), std::nullopt);
}

}  // namespace
}  // namespace platform
