// The newsletter consent's commands: whether to ask, and the answer with where it was given. The
// back end decides and keeps everything (4_product/nyheter/).
#include "7_commands/commands/command_table.hpp"
#include "4_product/nyheter/nyheter.hpp"

namespace vimse::commands {

void register_group(CommandTable& t, group::newsletter) {
  t.async<&kvisl::kvisl_nyheter>(
      "kvisl_nyheter",
      " Whether the box at a new account shows and, for a signed-in user, the answer so far and whether\n"
      " to ask now. Signed out, no token is sent and only `vis` is filled. Null when no answer came\n"
      " (offline, an older server); the page then shows nothing new.");
  t.async<&kvisl::kvisl_epost_samtykke>(
      "kvisl_epost_samtykke",
      " Stores the user's answer with the account; `kilde` tells where it was given, and the command\n"
      " itself adds the surface and the id of the wording shown. Error codes `signed_out`, `network` and\n"
      " `server`.",
      "svar", "kilde");
}

}  // namespace vimse::commands
