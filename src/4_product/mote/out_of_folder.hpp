#pragma once
// A meeting taken out of its folder on disk, as a deleted folder and a team folder the user no
// longer holds leave their meetings.
#include <filesystem>
#include <optional>
#include <utility>

#include "4_product/mote/store.hpp"

namespace kvisl::mote {

// Under the meetings lock: the meeting in `dir` read, without a folder, and written back. Its
// record as stored now, or nothing when it could not be read or written.
inline std::optional<MoteMeta> take_out_of_folder(const std::filesystem::path& dir) {
  auto held = meetings_lock().lock();
  auto meta = read_meeting_meta(dir);
  if (!meta) return std::nullopt;
  meta->mappe.reset();
  if (!write_meeting_meta(dir, *meta)) return std::nullopt;
  return std::move(*meta);
}

}  // namespace kvisl::mote
