#pragma once
// The privacy pass at start: the private data of the data folder looked over, which changes no
// file here; the first time it leaves the marker `.personvern-1`, so that part is not repeated.
#include <filesystem>
#include <string_view>

namespace kvisl::mote {

inline constexpr std::string_view kPrivacyMarker = ".personvern-1";

// `per_user` is true when the folder is the per-user data folder rather than one fixed at start;
// it changes nothing. Never fails: a marker that cannot be written is a warning, tried again at
// the next start.
void privacy_pass(const std::filesystem::path& data_dir, bool per_user);

}  // namespace kvisl::mote
