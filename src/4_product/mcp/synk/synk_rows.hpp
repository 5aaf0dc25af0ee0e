#pragma once
// The rows of the back end's table `mote_referat` that the minutes upload keeps in step: one per
// finished meeting of the account with readable minutes, as a generic value with its keys in byte
// order, and the fingerprint of its compact text by which an unchanged row is known again.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace kvisl::mcp {

struct UploadRow {
  std::string mote_id;
  std::string fingerprint;  // sha256 hex of the compact text of row_object
  base::json::Value row_object;
};

// Limits of one row, in characters (Unicode scalar values).
inline constexpr std::size_t kRowParticipants = 200;
inline constexpr std::size_t kRowParticipantChars = 200;
inline constexpr std::size_t kRowFolderIdChars = 100;
inline constexpr std::size_t kRowFolderNameChars = 200;
inline constexpr std::size_t kRowSummaryChars = 10'000;
inline constexpr std::size_t kRowStartChars = 40;
inline constexpr std::size_t kRowTitleChars = 200;
inline constexpr std::size_t kRowTranscriptChars = 500'000;
inline constexpr std::uint64_t kRowMostMinutes = 100'000;

// UTC to the second, ".mmm" only when the milliseconds are not 0, then "+00:00"; empty when the
// instant is not a representable date. Seconds by floor division, so -1 ms is 23:59:59.999.
std::string upload_start_text(std::int64_t startet_ms);

// The account's rows in the order of its stored meetings (newest first). Reads only local files
// and never fails: what cannot be read is left out.
std::vector<UploadRow> build_upload_rows(const std::filesystem::path& data_dir, std::string_view user_id,
                                         bool with_transcripts);

}  // namespace kvisl::mcp
