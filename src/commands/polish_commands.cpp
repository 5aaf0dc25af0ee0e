// The polish status the settings page shows.
#include "commands/command_table.hpp"
#include "kvisl/polish/tilstand/status_json.hpp"

namespace vimse::commands {

void register_polish_commands(CommandTable& t) { t.add<&kvisl::kvisl_finpuss_status>("kvisl_finpuss_status"); }

}  // namespace vimse::commands
