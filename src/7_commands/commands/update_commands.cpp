// The commands of the update notice and the «Innstillinger» row, the restart, the «Om» section's
// contact link, and moving the program (never needed here). Safe side by side: one update check
// runs at a time (one asked for while another runs is skipped and answers the state), and the
// updater's state is read and changed under its own lock.
#include "7_commands/commands/command_table.hpp"
#include "4_product/feedback/feedback.hpp"
#include "5_desktop/oppdatering/updates.hpp"
#include "4_product/support/support.hpp"
#include "5_desktop/tray/product_info.hpp"

namespace vimse::commands {

namespace {

base::Result<void, std::string> kvisl_flytt_til_programmer() { return base::err(std::string("ikke_nodvendig")); }

base::Result<void, std::string> kvisl_kontakt(shell::App& app) { return tray::open_contact_mail(app); }

}  // namespace

void register_group(CommandTable& t, group::update) {
  t.async<&::kvisl::kvisl_send_logg>(
      "kvisl_send_logg",
      " \"Send logg\": writes the support package as a ZIP file to the Downloads folder (else the desktop,\n"
      " else the log folder itself) and shows it in the file manager. Error codes `ingen_logg` and\n"
      " `skrivefeil`.");
  t.async<&::kvisl::kvisl_send_tilbakemelding>(
      "kvisl_send_tilbakemelding",
      " \"Send\": sends the user's message, with the contact the user gave, to the support inbox. The\n"
      " success value is the report's reference of 6 characters; error codes `tom`, `nett`, `grense`,\n"
      " `avvist` and `server`.",
      "melding", "kontakt");
  using namespace ::kvisl::oppdatering;
  t.immediate<&kvisl_oppdatering_status>(
      "kvisl_oppdatering_status",
      " The update state for the update notice and the settings row. No network access.");
  t.async<&kvisl_oppdatering_sjekk>(
      "kvisl_oppdatering_sjekk",
      " \"Se etter nå\": one check now, also with automatic update checks off; resolves with the new\n"
      " state, whose `siste_feil` tells whether the check failed.");
  t.immediate<&kvisl_oppdatering_start_pa_nytt>(
      "kvisl_oppdatering_start_pa_nytt",
      " \"Start på nytt\" once a new version is ready, and only then, since a restart without a new\n"
      " version on disk would only interrupt. While a meeting records, the user is asked first, from the\n"
      " tray and from notifications alike.");
  t.immediate<&kvisl_start_pa_nytt>(
      "kvisl_start_pa_nytt",
      " \"Start på nytt\" on the notice that the application on disk was replaced under the running one: a\n"
      " version that is ready goes the update's own way (its installer, here); otherwise the application\n"
      " restarts into what is on disk.");
  t.immediate<&kvisl_flytt_til_programmer>(
      "kvisl_flytt_til_programmer",
      " \"Flytt og start på nytt\": moves the application into the applications folder; on success the\n"
      " application quits and the moved copy starts, so the page's promise may never resolve. Error\n"
      " codes `ingen_tilgang` (no write access to the applications folder), `feil` and `ikke_nodvendig`.\n"
      " On this platform the command always fails with `ikke_nodvendig`.");
  t.immediate<&kvisl_kontakt>(
      "kvisl_kontakt",
      " \"Kontakt\" under \"Om Kvisla\": opens a new e-mail to the product's support address (the\n"
      " `supportEmail` of the product identity), as a `mailto:` link whose subject is the product's\n"
      " `name` with each space written as `%20`.");
}

}  // namespace vimse::commands
