// A meeting's page saves what the user edits (title, participants, notes, folder), also while it
// records; a click on the meeting pill brings the main window forward on the meeting in progress.
// Safe side by side: a change reads, changes and writes the meeting's record under the meetings'
// lock, and the recording's copy under the recording slot's lock, so two pages' changes both land.
#include <string>

#include "7_commands/commands/command_table.hpp"
#include "1_ground/application/window_show.hpp"
#include "4_product/mote/edits.hpp"

namespace vimse::commands {

namespace {

base::Result<kvisl::mote::MoteMeta, std::string> kvisl_mote_update(shell::App& app, std::string id,
                                                                   kvisl::mote::MoteEndring endring) {
  return kvisl::mote::apply_meeting_change(app, id, endring);
}

void kvisl_mote_vis(shell::App& app) {
  show_main_window(app);
  (void)kvisl::mote::emit_show_meeting(app, std::nullopt);
}

}  // namespace

void register_group(CommandTable& t, group::meeting_edit) {
  t.immediate<&kvisl_mote_update>(
      "kvisl_mote_update",
      " Renames a meeting, or sets its participants, its folder or the user's notes; returns the changed\n"
      " metadata. Names typed while the meeting records help the transcription spell them.",
      "id", "endring");
  t.immediate<&kvisl_mote_vis>(
      "kvisl_mote_vis",
      " The pill was clicked: the main window shows the meeting in progress.");
}

}  // namespace vimse::commands
