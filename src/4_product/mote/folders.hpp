#pragma once
// The user's own meeting folders in "moter/mapper.json" with their lock, name rule, ids and
// listing order, and the speaker names of a meeting in its "talernavn.json".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"
#include "base/unicode.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// One folder.
struct Mappe {
  std::string id;  // "m_" and eight hex digits
  std::string navn;
  std::int64_t opprettet = 0;  // Unix ms
  friend bool operator==(const Mappe&, const Mappe&) = default;
};

inline constexpr std::string_view kFoldersFile = "mapper.json";
inline constexpr std::string_view kSpeakerNamesFile = "talernavn.json";
inline constexpr std::size_t kFolderNameChars = 40;

// Held around every read-change-write of mapper.json and the listing's read; never together with
// the recording slot or the meetings lock, and released before any event. A poisoned lock is taken
// over.
struct FoldersLockTag {};
base::PoisonMutex<FoldersLockTag>& folders_lock();

// The list in file order; any fault anywhere in the file gives an empty list. Takes no lock.
std::vector<Mappe> read_folders(const std::filesystem::path& data_dir);
// Pretty, `[]` when empty, through write_file_atomically; makes "moter" when missing; a damaged
// file there is kept beside it first. Takes no lock: its callers hold folders_lock.
base::Result<void, std::error_code> write_folders(const std::filesystem::path& data_dir, const std::vector<Mappe>& folders);

// Under folders_lock: the list ordered by the names' full lower case (bytes), then `opprettet`,
// then file order.
std::vector<Mappe> list_meeting_folders(const std::filesystem::path& data_dir);
// The name of the folder with exactly this id.
std::optional<std::string> folder_by_id(const std::filesystem::path& data_dir, std::string_view id);
// `kvisl-mapper` with the listing, then the tray; callers must not hold folders_lock.
void emit_folders_changed(shell::App& app, const std::filesystem::path& data_dir);
// The tray's menu rebuilt (it lists the folders and the recording's folder); nothing before the
// tray has started.
void sync_tray(shell::App& app);

using base::unicode::join_words;
// join_words to 40 characters; none when nothing is left.
std::optional<std::string> clean_folder_name(std::string_view typed);

// "m_" and the hex of four bytes of the secure random source.
std::string random_folder_id();
// A drawn id, drawn again while `taken` holds it.
std::string new_folder_id(const std::vector<Mappe>& taken, const std::function<std::string()>& draw = random_folder_id);

// talernavn.json as a map; anything but an object of strings gives an empty map. Never fails.
std::map<std::string, std::string> read_speaker_names(const std::filesystem::path& meeting_dir);
// Compact, keys in byte order, `{}` when empty.
std::string speaker_names_json(const std::map<std::string, std::string>& names);
// Writes talernavn.json through write_file_atomically; a damaged file there is kept beside it
// first. Takes no lock: its callers hold the meetings lock.
base::Result<void, std::error_code> write_speaker_names(const std::filesystem::path& meeting_dir,
                                                        const std::map<std::string, std::string>& names);

}  // namespace kvisl::mote

template <>
struct base::json::RecordDesc<kvisl::mote::Mappe> {
  using T = kvisl::mote::Mappe;
  static constexpr std::string_view name = "Mappe";
  static constexpr std::string_view location = "src/kvisl/mote/mapper:17:59";
  static constexpr std::string_view doc = " One folder.";
  static constexpr std::array docs = {vimse::bindings::member_doc("id", " `m_` and eight hex digits."),
                                      vimse::bindings::member_doc("opprettet", " Unix ms.")};
  static constexpr auto fields =
      field_list(field("id", &T::id), field("navn", &T::navn), field("opprettet", &T::opprettet));
};
