/*
 * Leaves a marker file in the data folder once, and does nothing when the folder is missing or the
 * marker is there.
 */
#include "4_product/mote/personvern.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/log.hpp"

namespace kvisl::mote {

namespace {
constexpr std::string_view kPrivacyTarget = "vimse_app_lib::kvisl::mote::privat";
}

void privacy_pass(const std::filesystem::path& data_dir, bool) {
  std::error_code ec;
  if (!std::filesystem::is_directory(data_dir, ec)) return;  // follows a link to a folder
  const std::filesystem::path marker = data_dir / std::string(kPrivacyMarker);
  if (std::filesystem::exists(marker, ec)) return;
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  if (out) out << "1\n";
  // Closing flushes the line, so a write the disk refuses shows in the check below instead of
  // passing unseen in the destructor.
  if (out) out.close();
  if (!out) base::log::warn(kPrivacyTarget, "personvern: marker not written ({})", std::strerror(errno));
}

}  // namespace kvisl::mote
