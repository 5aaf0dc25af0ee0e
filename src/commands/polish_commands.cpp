// The polish status the settings page shows, and the polish model downloads.
#include "commands/command_table.hpp"
#include "kvisl/polish/model/download.hpp"
#include "kvisl/polish/model/status_json.hpp"

namespace vimse::commands {

void register_polish_commands(CommandTable& t) {
  t.add<&kvisl::kvisl_finpuss_status>("kvisl_finpuss_status");
  t.add<&kvisl::kvisl_finpuss_download>("kvisl_finpuss_download");
  t.add<&kvisl::kvisl_mote_modell_download>("kvisl_mote_modell_download");
  t.add<&kvisl::kvisl_finpuss_cancel_download>("kvisl_finpuss_cancel_download");
}

}  // namespace vimse::commands
