// The polish status the settings page shows, and the polish model downloads. Safe side by side: one
// polish download runs at a time (a second answers "already downloading" from the one flag it
// takes), the cancel only raises that run's flag, and the status reads what the run publishes.
#include "7_commands/commands/command_table.hpp"
#include "4_product/polish_model/download.hpp"
#include "4_product/polish_model/status_json.hpp"

namespace vimse::commands {

void register_group(CommandTable& t, group::polish) {
  t.immediate<&kvisl::kvisl_finpuss_status>(
      "kvisl_finpuss_status",
      " The polish model's state for onboarding and the settings.");
  t.async<&kvisl::kvisl_finpuss_download>(
      kRunsForHours, "kvisl_finpuss_download",
      " Downloads the polish model set of the chosen chain, beside the speech model in onboarding: the\n"
      " piece-wise model for `stykkevis`, and the whole-text model with its draft head and the second\n"
      " hearing's model for `helhet`. With the environment variable `KVISL_FINPUSS_KILDE` set, it copies\n"
      " the pinned files from that folder instead and checks them the same way. Emits\n"
      " `kvisl-finpuss-download-progress` with one figure for the whole run: `downloaded` and `total`\n"
      " bytes, the total being the one that `FinpussStatus` reports.");
  t.async<&kvisl::kvisl_mote_modell_download>(
      kRunsForHours, "kvisl_mote_modell_download",
      " \"Last ned referatmodell\" on the meetings page: fetches the minutes model, the whole-text set\n"
      " (its model, draft head and the second hearing's model), whatever chain dictation uses; the chain\n"
      " setting is not changed. It shares the download run, its state, `kvisl_finpuss_cancel_download`\n"
      " and the `kvisl-finpuss-download-progress` event with `kvisl_finpuss_download`.");
  t.immediate<&kvisl::kvisl_finpuss_cancel_download>(
      "kvisl_finpuss_cancel_download",
      " Cancels the running polish-model download, also one started by `kvisl_mote_modell_download`.");
}

}  // namespace vimse::commands
