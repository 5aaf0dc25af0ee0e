// The notes' tally: its status and its bump.
#include <string>

#include "7_commands/commands/command_table.hpp"
#include "3_managers/tally2/tally.hpp"

namespace vimse::commands {

namespace {

// Answers from the one managed tally: reading its status needs nothing else, while a bump also
// takes the application, through which the new status reaches the windows.
tally2::TallyStatus note_tally_status(Managed<tally2::Tally> tally) { return tally->status(); }

base::Result<tally2::TallyStatus, std::string> note_tally_bump(shell::App& app, Managed<tally2::Tally> tally,
                                                               std::string label) {
  return tally2::bump_and_announce(app, *tally, std::move(label));
}

}  // namespace

void register_group(CommandTable& t, group::tally) {
  t.immediate<&note_tally_status>(
      "note_tally_status",
      " The notes' tally: how many bumps, and the last one's label.",
      "tally");
  // The names stand for the parameters after `app`, in their order; the managed tally takes one
  // too, so `label` stays second.
  t.immediate<&note_tally_bump>(
      "note_tally_bump",
      " Counts one more under `label` and tells every window of the new tally.",
      "tally", "label");
}

}  // namespace vimse::commands
