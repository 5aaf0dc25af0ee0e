// The user's meeting folders (make or find by name, rename, delete with the meetings staying), a
// name for one speaker of a meeting, «Demp meg», and the system audio asked for again. Safe side by
// side: the folder list is read, decided on and written under the folders' lock (a rename that
// comes after a deletion finds no folder and answers "ugyldig"; one before it is deleted with the
// folder; a meeting's move into a folder checks and writes under it too, so a move before the
// deletion is taken out of the folder with the others), new folder ids come from the one id maker, and the speaker names are written under the
// meetings' lock; mute and the system-audio request are flags.
#include <algorithm>
#include <chrono>
#include <string>

#include "base/clock.hpp"
#include "7_commands/commands/command_table.hpp"
#include "1_ground/env/portable.hpp"
#include "4_product/mote/capture/mute.hpp"
#include "4_product/mote/capture/setup.hpp"
#include "4_product/mote/folders.hpp"
#include "4_product/mote/out_of_folder.hpp"
#include "4_product/mote/recording.hpp"
#include "4_product/mote/store.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace vimse::commands {

namespace {

namespace fs = std::filesystem;
namespace mote = kvisl::mote;
using mote::Mappe;

constexpr std::size_t kSpeakerNameChars = 60;

base::Result<fs::path, std::string> data_folder() {
  auto data = app_data_dir();
  if (!data) return base::err(std::string("ingen_mappe"));
  return std::move(*data);
}

bool same_name(const std::string& lowered, const Mappe& folder) { return base::unicode::to_lower(folder.navn) == lowered; }

base::Result<Mappe, std::string> kvisl_mappe_ny(shell::App& app, std::string navn) {
  auto data = data_folder();
  if (!data) return base::err(std::move(data).error());
  auto name = mote::clean_folder_name(navn);
  if (!name) return base::err(std::string("tomt_navn"));
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(base::system_clock().wall().time_since_epoch()).count();
  const std::string lowered = base::unicode::to_lower(*name);
  Mappe answer;
  {
    auto lock = mote::folders_lock().lock();
    std::vector<Mappe> folders = mote::read_folders(*data);
    auto found = std::find_if(folders.begin(), folders.end(), [&](const Mappe& f) { return same_name(lowered, f); });
    if (found != folders.end()) {
      answer = *found;
    } else {
      answer = Mappe{mote::new_folder_id(folders), std::move(*name), now};
      folders.push_back(answer);
      if (!mote::write_folders(*data, folders)) return base::err(std::string("lagre_feil"));
    }
  }
  mote::emit_folders_changed(app, *data);
  return answer;
}

base::Result<Mappe, std::string> kvisl_mappe_navn(shell::App& app, std::string id, std::string navn) {
  auto data = data_folder();
  if (!data) return base::err(std::move(data).error());
  auto name = mote::clean_folder_name(navn);
  if (!name) return base::err(std::string("tomt_navn"));
  const std::string lowered = base::unicode::to_lower(*name);
  Mappe answer;
  {
    auto lock = mote::folders_lock().lock();
    std::vector<Mappe> folders = mote::read_folders(*data);
    // The name test comes first: an unknown id with a taken name is "finnes" too.
    if (std::any_of(folders.begin(), folders.end(), [&](const Mappe& f) { return f.id != id && same_name(lowered, f); }))
      return base::err(std::string("finnes"));
    auto target = std::find_if(folders.begin(), folders.end(), [&](const Mappe& f) { return f.id == id; });
    if (target == folders.end()) return base::err(std::string("ugyldig"));
    target->navn = std::move(*name);
    answer = *target;
    if (!mote::write_folders(*data, folders)) return base::err(std::string("lagre_feil"));
  }
  mote::emit_folders_changed(app, *data);
  return answer;
}

base::Result<void, std::string> kvisl_mappe_slett(shell::App& app, std::string id) {
  auto data = data_folder();
  if (!data) return base::err(std::move(data).error());
  {
    auto lock = mote::folders_lock().lock();
    std::vector<Mappe> folders = mote::read_folders(*data);
    const auto gone = std::remove_if(folders.begin(), folders.end(), [&](const Mappe& f) { return f.id == id; });
    if (gone == folders.end()) return base::err(std::string("ugyldig"));
    folders.erase(gone, folders.end());
    if (!mote::write_folders(*data, folders)) return base::err(std::string("lagre_feil"));
  }
  {
    // The recording stops as a meeting without a folder.
    auto slot = mote::recording_meeting().lock();
    if (*slot && (*slot)->meta.mappe == id) (*slot)->meta.mappe.reset();
  }
  // Only the signed-in owner's meetings leave the folder; another owner's stay as they are.
  for (const mote::MoteMeta& listed : mote::scan_meetings(*data)) {
    if (listed.mappe != id) continue;
    auto dir = mote::owned_meeting_dir(*data, listed.id);
    if (!dir) continue;
    if (auto changed = mote::take_out_of_folder(*dir)) mote::emit_meeting_changed(app, *changed);
  }
  mote::emit_folders_changed(app, *data);
  return {};
}

// "deg", "andre", or "andre-" and one to three ASCII digits.
bool is_speaker_key(std::string_view key) {
  if (key == "deg" || key == "andre") return true;
  constexpr std::string_view kNumbered = "andre-";
  if (key.substr(0, kNumbered.size()) != kNumbered) return false;
  const std::string_view digits = key.substr(kNumbered.size());
  return !digits.empty() && digits.size() <= 3 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

base::Result<void, std::string> kvisl_mote_taler_navn(std::string id, std::string taler, std::string navn) {
  if (!is_speaker_key(taler)) return base::err(std::string("ukjent taler"));
  std::string name = mote::join_words(base::unicode::one_line(navn), kSpeakerNameChars);
  auto data = data_folder();
  if (!data) return base::err(std::move(data).error());
  auto dir = mote::owned_meeting_dir(*data, id);
  std::error_code ec;
  // Another owner's meeting and one that is gone answer alike.
  if (!dir || !std::filesystem::is_directory(*dir, ec)) return base::err(std::string("fant ikke møtet"));
  // One writer at a time, and never half a file for a reader; a deleted meeting is not made again.
  auto lock = mote::meetings_lock().lock();
  std::map<std::string, std::string> names = mote::read_speaker_names(*dir);
  if (name.empty()) names.erase(taler);
  else names[taler] = std::move(name);
  auto written = mote::write_speaker_names(*dir, names);
  if (!written) return base::err(written.error().message());
  return {};
}

bool kvisl_mote_demp(bool dempet) {
  mote::set_meeting_mute(dempet);
  return mote::meeting_mute_flag.load();
}

void kvisl_mote_systemlyd_igjen() {
  auto slot = mote::recording_meeting().lock();
  if (!*slot || !(*slot)->capture) return;
  const mote::MeetingCapture& capture = *(*slot)->capture;
  if (capture.systemlyd && capture.teller) capture.teller->system_igjen.store(true);
}

}  // namespace

void register_group(CommandTable& t, group::meeting_folder) {
  t.immediate<&kvisl_mappe_ny>(
      "kvisl_mappe_ny",
      " Makes a folder, or gives the existing one with this name.",
      "navn");
  t.immediate<&kvisl_mappe_navn>(
      "kvisl_mappe_navn",
      " Renames a folder and returns it.",
      "id", "navn");
  t.immediate<&kvisl_mote_taler_navn>(
      "kvisl_mote_taler_navn",
      " Gives one speaker (`taler`) of a meeting a name; an empty `navn` takes the name away.",
      "id", "taler", "navn");
  t.immediate<&kvisl_mote_demp>(
      "kvisl_mote_demp",
      " \"Demp meg\" on or off while a meeting records; returns the state after.",
      "dempet");
  t.immediate<&kvisl_mote_systemlyd_igjen>(
      "kvisl_mote_systemlyd_igjen",
      " The main window came back after the user opened the system-audio permission setting: the running\n"
      " meeting starts its system-audio capture again, so that a permission granted meanwhile takes\n"
      " effect instead of the track staying silent.");
  t.immediate<&kvisl_mappe_slett>(
      "kvisl_mappe_slett",
      " Deletes a folder. Its meetings stay, without a folder.",
      "id");
}

}  // namespace vimse::commands
