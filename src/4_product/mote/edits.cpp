#include "4_product/mote/edits.hpp"

#include <algorithm>

#include "shell/application.hpp"
#include "base/clock.hpp"
#include "1_ground/env/portable.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/mcp/synk.hpp"
#include "4_product/mote/folders.hpp"
#include "4_product/mote/recording.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

namespace fs = std::filesystem;
namespace uni = base::unicode;

constexpr std::string_view kTeamPrefix = "team:";

// The folder the change names must be one the user may put meetings into.
base::Result<void, std::string> check_folder(const fs::path& data, const std::string& mappe, const TeamAccess& team) {
  if (mappe.rfind(kTeamPrefix, 0) != 0) {
    if (!folder_by_id(data, mappe)) return base::err(std::string("ugyldig"));
    return {};
  }
  ensure_session_loaded(base::system_clock().wall());
  std::optional<std::string> owner;
  if (auto account = current_account()) owner = account->user_id;
  const mcp::TeamCache list = team.read_team_list(data, owner);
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
  return std::string(uni::truncate_chars(out, kParticipantsChars));
}

void apply_mote_endring(MoteMeta& meta, const MoteEndring& change) {
  if (change.tittel) {
    const std::string line = uni::one_line(*change.tittel);
    const std::string_view trimmed = uni::trim(line);
    if (!trimmed.empty()) meta.tittel = std::string(uni::truncate_chars(trimmed, kTitleChars));
  }
  if (change.deltakere) meta.deltakere = participant_lines(*change.deltakere);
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
  if (change.mappe && !change.mappe->empty()) {
    if (auto checked = check_folder(*data, *change.mappe, team); !checked) return base::err(std::move(checked).error());
  }
  if (change.notater) {
    const std::string_view notes = uni::truncate_chars(*change.notater, kNotesChars);
    if (!vimse::write_file_atomically(*dir / std::string(kNotesFile), std::string(notes)))
      return base::err(std::string("lagre_feil"));
  }
  {
    auto slot = recording_meeting().lock();
    if (*slot && (*slot)->meta.id == id) apply_mote_endring((*slot)->meta, change);
  }
  MoteMeta changed;
  {
    auto lock = meetings_lock().lock();
    auto meta = read_meeting_meta(*dir);
    if (!meta) return base::err(std::string("lagre_feil"));
    changed = std::move(*meta);
    apply_mote_endring(changed, change);
    if (!write_meeting_meta(*dir, changed)) return base::err(std::string("lagre_feil"));
  }
  emit_meeting_changed(app, changed);
  if (change.mappe) {
    sync_tray(app);
    mcp::nudge_mcp_sync();
  }
  return changed;
}

}  // namespace kvisl::mote
