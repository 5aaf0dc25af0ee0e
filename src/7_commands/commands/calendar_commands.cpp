// The calendar's commands: the status, the connect through the browser and its cancel, the
// disconnect, the coming events and the wake-up of the reader. A failing command rejects with the
// snake_case text of its `AuthError`. Safe side by side: a second connect, a cancel or a
// disconnect ends a connect still waiting for the browser (one generation counter), and the
// connection and its events change under the calendar state's lock; the account answers are the
// server's.
#include <cstdint>
#include <vector>

#include "7_commands/commands/command_table.hpp"
#include "4_product/kalender/commands.hpp"
#include "4_product/kalender/kalender_json.hpp"

namespace vimse::commands {

namespace {

namespace kalender = kvisl::kalender;

base::Task<kalender::KalenderStatus> kvisl_kalender_status() { return kalender::calendar_status(kalender::calendar_state()); }

base::Task<base::Result<kalender::KalenderStatus, kvisl::konto::AuthError>> kvisl_kalender_koble_til(
    shell::App& app, kalender::Leverandor leverandor) {
  return kalender::connect_calendar(kalender::calendar_state(), kalender::app_calendar_links(app), leverandor);
}

void kvisl_kalender_avbryt() { kalender::cancel_connect(kalender::calendar_state()); }

base::Task<base::Result<kalender::KalenderStatus, kvisl::konto::AuthError>> kvisl_kalender_koble_fra(shell::App& app) {
  return kalender::disconnect_calendar(kalender::calendar_state(), kalender::app_calendar_links(app));
}

std::vector<kalender::Hendelse> kvisl_kalender_kommende(std::uint32_t antall) {
  auto& state = kalender::calendar_state();
  return kalender::coming_events(state, antall, state.now_ms());
}

void kvisl_kalender_oppdater() { kalender::wake_calendar_reader(kalender::calendar_state()); }

}  // namespace

void register_group(CommandTable& t, group::calendar) {
  t.async<&kvisl_kalender_status>(
      "kvisl_kalender_status",
      " Whether a calendar is connected, with which provider, and which provider buttons this build\n"
      " offers.");
  t.async<&kvisl_kalender_koble_til>(
      kRunsForHours, "kvisl_kalender_koble_til",
      " Opens the consent page of the chosen provider and resolves when the calendar is connected, or\n"
      " when the user said no, cancelled, or five minutes passed.",
      "leverandor");
  t.immediate<&kvisl_kalender_avbryt>(
      "kvisl_kalender_avbryt",
      " Stops a connect that is waiting.");
  t.async<&kvisl_kalender_koble_fra>(
      "kvisl_kalender_koble_fra",
      " \"Koble fra\": forgets the stored tokens and the fetched events on this computer; a refresh token\n"
      " that its provider can revoke is also revoked, best effort, in the background.");
  t.immediate<&kvisl_kalender_kommende>(
      "kvisl_kalender_kommende",
      " The next `antall` events, at most 10, that have not ended, taken from the events held in memory\n"
      " only.",
      "antall");
  t.immediate<&kvisl_kalender_oppdater>(
      "kvisl_kalender_oppdater",
      " Reads the calendar now; the page calls it when it comes back into view.");
}

}  // namespace vimse::commands
