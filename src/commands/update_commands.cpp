// The commands of the update notice and the «Innstillinger» row, the restart, the «Om» section's
// contact link, and moving the program (never needed here).
#include "commands/command_table.hpp"
#include "kvisl/feedback.hpp"
#include "kvisl/oppdatering/updates.hpp"
#include "kvisl/support.hpp"
#include "tray/product_info.hpp"

namespace vimse::commands {

namespace {

// Changes nothing and fails each time with a fixed code, so a page that calls it gets an answer it
// can compare instead of a text to show.
base::Result<void, std::string> kvisl_flytt_til_programmer() { return base::err(std::string("ikke_nodvendig")); }

// An error from opening the mail goes back to the page unchanged.
base::Result<void, std::string> kvisl_kontakt(shell::App& app) { return tray::open_contact_mail(app); }

}  // namespace

// The leading `::` starts the lookup at the global namespace, so a `kvisl` nested in vimse could
// not be picked instead.
void register_update_commands(CommandTable& t) {
  t.add_documented<&::kvisl::kvisl_send_logg>(
      "kvisl_send_logg",
      " \"Send logg\": writes the support package as a ZIP file to the Downloads folder (else the desktop, else the "
      "log folder) and shows it. Error codes `ingen_logg` and `skrivefeil`.");
  // `melding` and `kontakt` name the parameters in their order; swapping them would send the
  // contact as the message.
  t.add_documented<&::kvisl::kvisl_send_tilbakemelding>(
      "kvisl_send_tilbakemelding",
      " \"Send\": the user's message, with the contact given, to the support inbox. The reference of 6 characters; "
      "error codes `tom`, `nett`, `grense`, `avvist` and `server`.",
      "melding", "kontakt");
  using namespace ::kvisl::oppdatering;
  // From here on unqualified names may come from the update namespace, but one declared in
  // vimse::commands is found first. The last two commands below are the functions defined above in
  // this way.
  t.add_documented<&kvisl_oppdatering_status>(
      "kvisl_oppdatering_status", " The update state for the update notice and the settings row. No network access.");
  // A failed check has to be read from `siste_feil` in the state, not from a rejected call.
  t.add_documented<&kvisl_oppdatering_sjekk>(
      "kvisl_oppdatering_sjekk",
      " \"Se etter nå\": one check now, also with automatic checks off; `siste_feil` tells whether it failed.");
  t.add_documented<&kvisl_oppdatering_start_pa_nytt>(
      "kvisl_oppdatering_start_pa_nytt",
      " \"Start på nytt\" once a new version is ready, and only then; asks first while a meeting records.");
  t.add_documented<&kvisl_start_pa_nytt>(
      "kvisl_start_pa_nytt",
      " \"Start på nytt\" on the notice that the program on disk was replaced: a ready version goes the update's own "
      "way, otherwise the program restarts into what is on disk.");
  t.add_documented<&kvisl_flytt_til_programmer>(
      "kvisl_flytt_til_programmer", " Moving the program into the programs folder is never needed here: `ikke_nodvendig`.");
  t.add_documented<&kvisl_kontakt>("kvisl_kontakt",
                                   " \"Kontakt\" under \"Om Kvisla\": a new e-mail to the support address.");
}

}  // namespace vimse::commands
