#pragma once
// The read-only door from the MCP tools and the minutes upload into the meeting store: which
// meetings the active owner sees, what each one holds for them (metadata, folder, minutes,
// transcript), the folder list, and the two records that leave the application, a meeting's list
// line and its notes. Nothing here writes, locks or caches; a missing or damaged file makes its
// piece absent.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "2_tools/referat/record.hpp"
#include "4_product/mote/store.hpp"

namespace kvisl::mcp {

inline constexpr std::string_view kTranscriptFile = "transkript.txt";
inline constexpr std::size_t kTranscriptChars = 300'000;
inline constexpr std::string_view kDetailNote =
    "Draft notes made by Kvisla from a recording on the user's Mac. Check before relying on them.";

struct StoredMeeting {
  mote::MoteMeta meta;
  std::optional<std::string> folder;
  std::optional<referat::Referat> minutes;
};

struct Folder {
  std::string id;
  std::string name;
  friend bool operator==(const Folder&, const Folder&) = default;
};

// The owner `eier.json` names as active, or none.
std::optional<std::string> active_owner(const std::filesystem::path& data_dir);
// The owner's meetings, newest start first, with their folder ids and minutes.
std::vector<StoredMeeting> stored_meetings(const std::filesystem::path& data_dir, const std::optional<std::string>& owner);
// The same meetings with their folder ids but without their minutes, for a caller that reads the
// minutes only where it needs them.
std::vector<StoredMeeting> stored_meetings_without_minutes(const std::filesystem::path& data_dir,
                                                           const std::optional<std::string>& owner);
// One meeting of the owner; none for an id that names no folder, another owner's meeting or an
// unreadable meta.json.
std::optional<StoredMeeting> owned_meeting(const std::filesystem::path& data_dir, const std::optional<std::string>& owner,
                                           std::string_view id);

// moter/mapper.json in file order: an array of folders, or an object whose `mapper` is one; a
// folder is {id, name or navn} or [id, name]. One entry that does not fit empties the list.
std::vector<Folder> read_folder_list(const std::filesystem::path& data_dir);
// Only the `mappe` member of the folder's meta.json: none when absent, null, blank, not text, or
// when the file does not read as JSON.
std::optional<std::string> read_meeting_folder_id(const std::filesystem::path& meeting_folder);
// transkript.txt whole; none when missing, unreadable or not UTF-8.
std::optional<std::string> read_transcript_text(const std::filesystem::path& data_dir, std::string_view id);
// The bytes of a meeting folder's transkript.txt, read into `buffer` (kept between calls, so that
// a search over many meetings allocates once) and valid until its next use; none when missing or
// unreadable. Not checked for UTF-8: read_transcript_text is this and that check.
std::optional<std::string_view> read_transcript_bytes(const std::filesystem::path& meeting_folder, std::string& buffer);

// The start as the tools show it: local time with its offset, empty when not representable.
std::string meeting_start_text(std::int64_t startet_ms);
// "recording", "processing", "done" or "failed".
std::string_view meeting_status_text(const mote::Status& status);

// Minutes, halves away from zero; 0 for negative or not-a-number seconds.
std::uint32_t duration_minutes(double seconds);

// A meeting's list line and its notes, as generic values with every object's keys in byte order.
base::json::Value meeting_item(const StoredMeeting& meeting);
base::json::Value meeting_detail(const StoredMeeting& meeting, const std::optional<std::string>& transcript);

}  // namespace kvisl::mcp
