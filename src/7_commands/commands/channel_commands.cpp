// The channel question's commands («Hvor hørte du om Kvisla?»): whether to ask it now, and the
// answer or the skip (4_product/kanal/).
#include "7_commands/commands/command_table.hpp"
#include "4_product/kanal/kanal.hpp"

namespace vimse::commands {

void register_group(CommandTable& t, group::channel) {
  t.async<&kvisl::kvisl_kanal>(
      "kvisl_kanal",
      " Whether to ask \"Hvor hørte du om Kvisla?\" now. Null when the user is signed out or no answer\n"
      " came (offline, an older server); onboarding then goes on without the question.");
  t.async<&kvisl::kvisl_kanal_svar>(
      "kvisl_kanal_svar",
      " Sends the answer, or `hopp`, once; the command itself adds the surface. Error codes\n"
      " `signed_out`, `network` and `server`.",
      "svar");
}

}  // namespace vimse::commands
