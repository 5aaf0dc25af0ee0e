#pragma once
// A small file system of its own for tests of a full disk: a tmpfs of the given size mounted on a
// fresh folder for as long as this lives. Only root may mount; elsewhere mounted() is false and
// why_not() says why, for the test to skip.
//
//   fakes::SmallDisk disk(dir / "disk", 1 << 20);
//   if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
//   disk.fill();    // every byte taken: the next write fails with ENOSPC
//   disk.unfill();  // room again
#include <cstdint>
#include <filesystem>
#include <string>

namespace fakes {

class SmallDisk {
 public:
  SmallDisk(std::filesystem::path at, std::uint64_t bytes);
  ~SmallDisk();  // unmounts (lazily, should a file still be open there)
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return at_; }

  // Writes a filler file until the disk refuses another byte.
  void fill();
  // Removes the filler.
  void unfill();
  // Free bytes now.
  std::uint64_t free_bytes() const;

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace fakes
