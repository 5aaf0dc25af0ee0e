/*
 * Stores the folder list and each meeting's speaker names as JSON files. Reading turns a missing
 * or unparsable file into an empty result, so the writers have a damaged file put aside before
 * they replace it. read_folders and write_folders take no lock, which lets a caller hold
 * folders_lock across a whole read, change and write. The listing takes that lock itself, and both
 * folder_by_id and emit_folders_changed go through it, so none of these three may be called with
 * the lock held.
 */
#include "4_product/mote/folders.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "base/ids.hpp"
#include "base/fs.hpp"
#include "base/crypto.hpp"
#include "1_ground/application/window_show.hpp"
#include "4_product/mote/store.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

namespace fs = std::filesystem;

fs::path folders_path(const fs::path& data_dir) { return data_dir / std::string(kMeetingsFolder) / std::string(kFoldersFile); }

}  // namespace

// Allocated once on first use and never freed, so the mutex stays valid for threads still running
// while static objects are destroyed at exit.
base::PoisonMutex<FoldersLockTag>& folders_lock() {
  static auto* lock = new base::PoisonMutex<FoldersLockTag>;
  return *lock;
}

std::vector<Mappe> read_folders(const fs::path& data_dir) {
  auto text = base::read_file(folders_path(data_dir));
  // The caller cannot tell a missing file from a damaged one, as both come back empty.
  if (!text) return {};
  auto folders = base::json::from_str<std::vector<Mappe>>(*text);
  if (!folders) return {};
  return std::move(*folders);
}

base::Result<void, std::error_code> write_folders(const fs::path& data_dir, const std::vector<Mappe>& folders) {
  std::error_code ec;
  // An existing directory is no error here; only a real failure sets ec.
  fs::create_directories(data_dir / std::string(kMeetingsFolder), ec);
  if (ec) return base::err(ec);
  // The list was read as empty from a damaged file: that file is kept beside the new one.
  auto aside = base::keep_before_writing(
      folders_path(data_dir), [](std::string_view text) { return base::json::from_str<std::vector<Mappe>>(text).has_value(); },
      "folder list", "vimse_app_lib::kvisl::mote");
  // Stopping here leaves the damaged file untouched when it could not be kept, instead of
  // overwriting its only copy.
  if (!aside) return base::err(aside.error());
  return vimse::write_file_atomically(folders_path(data_dir), base::json::to_string_pretty(folders));
}

std::vector<Mappe> list_meeting_folders(const fs::path& data_dir) {
  std::vector<Mappe> folders;
  {
    // The inner scope drops the lock once the file is read; the sorting works on a private copy.
    auto lock = folders_lock().lock();
    folders = read_folders(data_dir);
  }
  std::vector<std::pair<std::string, Mappe>> keyed;
  keyed.reserve(folders.size());
  // Each lower case key is made once, not at every comparison. It is finished before the pair's
  // constructor takes over f, because std::move by itself moves nothing.
  for (Mappe& f : folders) keyed.emplace_back(base::unicode::to_lower(f.navn), std::move(f));
  // "Plan" made at 200 and "plan" made at 100 share the key "plan", so the one from 100 comes
  // first. Equal times too leave the file order, which needs the stable sort.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;  // std::string compares bytes as unsigned
    return a.second.opprettet < b.second.opprettet;
  });
  std::vector<Mappe> out;
  out.reserve(keyed.size());
  for (auto& [_, f] : keyed) out.push_back(std::move(f));
  return out;
}

std::optional<std::string> folder_by_id(const fs::path& data_dir, std::string_view id) {
  // The names belong to this call's own copy of the list, so the match can be moved out.
  for (Mappe& f : list_meeting_folders(data_dir))
    if (f.id == id) return std::move(f.navn);
  return std::nullopt;
}

void emit_folders_changed(shell::App& app, const fs::path& data_dir) {
  // The listing is complete and its lock released before emit runs, so a listener may take
  // folders_lock.
  app.emit("kvisl-mapper", base::json::to_string(list_meeting_folders(data_dir)));
  sync_tray(app);
}

void sync_tray(shell::App& app) {
  // A hook not yet registered and one with an empty function both make this a no-op.
  if (auto hook = app.try_state<vimse::TraySyncHook>(); hook && hook->sync) hook->sync(app);
}

std::optional<std::string> clean_folder_name(std::string_view typed) {
  std::string name = join_words(base::unicode::one_line(typed), kFolderNameChars);
  if (name.empty()) return std::nullopt;
  return name;
}

std::string random_folder_id() { return base::random_spelling("m_", 4)(0); }

// `taken` must be the current list, read under the same lock hold that later writes the new
// folder; otherwise two callers could settle on one id. If m_00000001 is taken and draw gives that
// and then m_00000002, the second is returned.
std::string new_folder_id(const std::vector<Mappe>& taken, const std::function<std::string()>& draw) {
  // Two folders with one id would be deleted together and empty each other's meetings.
  return base::unique_id([&](std::uint32_t) { return draw(); }, [&](const std::string& id) {
    return std::any_of(taken.begin(), taken.end(), [&](const Mappe& f) { return f.id == id; });
  });
}

std::map<std::string, std::string> read_speaker_names(const fs::path& meeting_dir) {
  auto text = base::read_file(meeting_dir / std::string(kSpeakerNamesFile));
  if (!text) return {};
  auto names = base::json::from_str<std::map<std::string, std::string>>(*text);
  if (!names) return {};
  return std::move(*names);
}

std::string speaker_names_json(const std::map<std::string, std::string>& names) { return base::json::to_string(names); }

base::Result<void, std::error_code> write_speaker_names(const fs::path& meeting_dir,
                                                        const std::map<std::string, std::string>& names) {
  // Unlike write_folders, this creates no directory, so the meeting's folder must already exist.
  const fs::path file = meeting_dir / std::string(kSpeakerNamesFile);
  // The names were read as none from a damaged file: that file is kept beside the new one.
  auto aside = base::keep_before_writing(
      file, [](std::string_view text) { return base::json::from_str<std::map<std::string, std::string>>(text).has_value(); },
      "speaker names", "vimse_app_lib::kvisl::mote");
  if (!aside) return base::err(aside.error());
  return vimse::write_file_atomically(file, speaker_names_json(names));
}

}  // namespace kvisl::mote
