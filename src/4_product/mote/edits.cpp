/*
 * Applies a user's change to a meeting in up to three places: the notes file, the copy held by a
 * running recording, and the stored record. apply_meeting_change checks the target folder before
 * it writes anything, so a refused folder leaves the meeting untouched. The same
 * apply_mote_endring is run on both the recording's copy and the stored record, which keeps the
 * two under one set of rules. Pages, tray and sync are told only after the record is written.
 */
#include "4_product/mote/edits.hpp"

#include <algorithm>
#include <optional>

#include "shell/application.hpp"
#include "base/clock.hpp"
#include "1_ground/env/portable.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/mcp/sync_wake.hpp"
#include "4_product/mote/folders.hpp"
#include "4_product/mote/recording.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

namespace fs = std::filesystem;
namespace uni = base::unicode;

constexpr std::string_view kTeamPrefix = "team:";

// rfind with position 0 can match only at the start, so this is a prefix test that doesn't search
// the rest of the text.
bool is_team_folder(const std::string& mappe) { return mappe.rfind(kTeamPrefix, 0) == 0; }

// The team folder the change names must be one the user may put meetings into.
base::Result<void, std::string> check_team_folder(const fs::path& data, const std::string& mappe, const TeamAccess& team) {
  // Comes before current_account, whose user id selects the team list to read; with no account the
  // list is read for no owner.
  ensure_session_loaded(base::system_clock().wall());
  std::optional<std::string> owner;
  if (auto account = current_account()) owner = account->user_id;
  const mcp::TeamCache list = team.read_team_list(data, owner);
  // An unknown folder and one held with any role other than "skriv" get the same answer. Access is
  // tested before sync, so "krever_synk" is only told to someone who may write there.
  const bool writable = std::any_of(list.mapper.begin(), list.mapper.end(),
                                    [&](const mcp::TeamMappe& f) { return f.id == mappe && f.rolle == "skriv"; });
  if (!writable) return base::err(std::string("ingen_tilgang"));
  if (!team.read_mcp_tilstand(data).synk) return base::err(std::string("krever_synk"));
  return {};
}

}  // namespace

std::string participant_lines(std::string_view typed) {
  const std::vector<std::string> lines = participant_text_lines(typed);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  // The cut is made on the joined text, so line breaks count towards the limit and the last name
  // kept may be shortened.
  return std::string(uni::truncate_chars(out, kParticipantsChars));
}

void apply_mote_endring(MoteMeta& meta, const MoteEndring& change) {
  if (change.tittel) {
    const std::string line = uni::one_line(*change.tittel);
    const std::string_view trimmed = uni::trim(line);
    if (!trimmed.empty()) meta.tittel = std::string(uni::truncate_chars(trimmed, kTitleChars));
  }
  if (change.deltakere) meta.deltakere = participant_lines(*change.deltakere);
  // Three cases: absent leaves the folder alone, an empty text takes the meeting out of its
  // folder, and anything else is stored unchecked. Checking the id is the caller's task.
  if (change.mappe) {
    if (change.mappe->empty()) meta.mappe.reset();
    else meta.mappe = *change.mappe;
  }
}

base::Result<MoteMeta, std::string> apply_meeting_change(shell::App& app, std::string_view id, const MoteEndring& change,
                                                         const TeamAccess& team) {
  auto data = vimse::app_data_dir();
  if (!data) return base::err(std::string("ingen_mappe"));
  auto dir = owned_meeting_dir(*data, id);
  std::error_code ec;
  if (!dir || !fs::is_directory(*dir, ec)) return base::err(std::string("ugyldig"));
  // A folder of the user's own is checked and the meeting moved under the folders' lock, which a
  // folder's delete holds while it takes the folder out of the list: the move and the delete take
  // one order, and a moved meeting never keeps a deleted folder's id.
  std::optional<base::PoisonMutex<FoldersLockTag>::Guard> folders_held;
  // Taking a meeting out of its folder needs no check and no folders' lock; nor does a team folder
  // take that lock.
  if (change.mappe && !change.mappe->empty()) {
    if (is_team_folder(*change.mappe)) {
      if (auto checked = check_team_folder(*data, *change.mappe, team); !checked)
        return base::err(std::move(checked).error());
    } else {
      folders_held.emplace(folders_lock().lock());
      const std::vector<Mappe> folders = read_folders(*data);
      if (std::none_of(folders.begin(), folders.end(), [&](const Mappe& f) { return f.id == *change.mappe; }))
        return base::err(std::string("ugyldig"));
    }
  }
  if (change.notater) {
    const std::string_view notes = uni::truncate_chars(*change.notater, kNotesChars);
    if (!vimse::write_file_atomically(*dir / std::string(kNotesFile), std::string(notes)))
      return base::err(std::string("lagre_feil"));
  }
  {
    // A running recording holds its own copy of the record, which would otherwise keep the old
    // title and folder. This lock is released before meetings_lock is taken, so the two are never
    // held together here.
    auto slot = recording_meeting().lock();
    if (*slot && (*slot)->meta.id == id) apply_mote_endring((*slot)->meta, change);
  }
  MoteMeta changed;
  {
    // The record is read again under the lock and only the named fields are changed, so what
    // others have written to it meanwhile is kept.
    auto lock = meetings_lock().lock();
    auto meta = read_meeting_meta(*dir);
    if (!meta) return base::err(std::string("lagre_feil"));
    changed = std::move(*meta);
    apply_mote_endring(changed, change);
    if (!write_meeting_meta(*dir, changed)) return base::err(std::string("lagre_feil"));
  }
  // Held until the record with the new folder id is on disk, and released before the calls below
  // so that they don't run under it.
  folders_held.reset();
  emit_meeting_changed(app, changed);
  if (change.mappe) {
    sync_tray(app);
    mcp::nudge_mcp_sync();
  }
  return changed;
}

}  // namespace kvisl::mote
