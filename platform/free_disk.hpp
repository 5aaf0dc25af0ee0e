#pragma once
// The bytes free to this user on the disk that holds a path. The path need not exist yet: the
// nearest folder above it that does exist is asked (statvfs, the blocks available to an
// unprivileged caller). Tests replace the source.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace platform {

// None when no part of the path exists or the query fails.
std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& path);

// The statvfs answer for the path itself, without the walk up.
std::optional<std::uint64_t> statvfs_free_bytes(const std::filesystem::path& existing);

// Tests only: answers free_disk_bytes in place of the disk (null: the disk again).
void set_free_disk_source_for_tests(std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> source);

}  // namespace platform
