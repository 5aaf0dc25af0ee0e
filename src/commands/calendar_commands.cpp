// The calendar's commands: the status, the connect through the browser and its cancel, the
// disconnect, the coming events and the wake-up of the reader. A failing command rejects with the
// snake_case text of its `KalenderFeil`.
#include <cstdint>
#include <vector>

#include "commands/command_table.hpp"
#include "kvisl/kalender/commands.hpp"
#include "kvisl/kalender/kalender_json.hpp"
#include "kvisl/kanal.hpp"
#include "kvisl/nyheter.hpp"

namespace vimse::commands {

namespace {

namespace kalender = kvisl::kalender;

// Like the wrappers below, this passes on the one calendar_state(), so the status, a waiting
// connect and its cancel all concern the same calendar.
base::Task<kalender::KalenderStatus> kvisl_kalender_status() { return kalender::calendar_status(kalender::calendar_state()); }

// Not a coroutine itself: it hands on the task from connect_calendar, and a KalenderFeil reaches
// the caller unchanged. The app is used to build the links and is not an argument the page names.
base::Task<base::Result<kalender::KalenderStatus, kalender::KalenderFeil>> kvisl_kalender_koble_til(
    shell::App& app, kalender::Leverandor leverandor) {
  return kalender::connect_calendar(kalender::calendar_state(), kalender::app_calendar_links(app), leverandor);
}

// Returns nothing; the outcome of the cancelled connect is reported by the task that
// kvisl_kalender_koble_til returned.
void kvisl_kalender_avbryt() { kalender::cancel_connect(kalender::calendar_state()); }

base::Task<base::Result<kalender::KalenderStatus, kalender::KalenderFeil>> kvisl_kalender_koble_fra(shell::App& app) {
  return kalender::disconnect_calendar(kalender::calendar_state(), kalender::app_calendar_links(app));
}

// Answers directly, with no task and no error type, so this command has no KalenderFeil to reject
// with. The time comes from the state's own clock, so the events are judged against the same clock
// as the state.
std::vector<kalender::Hendelse> kvisl_kalender_kommende(std::uint32_t antall) {
  auto& state = kalender::calendar_state();
  return kalender::coming_events(state, antall, state.now_ms());
}

void kvisl_kalender_oppdater() { kalender::wake_calendar_reader(kalender::calendar_state()); }

}  // namespace

// Only arguments the page sends are named: kvisl_kalender_koble_til lists "leverandor" but not its
// app parameter.
void register_calendar_commands(CommandTable& t) {
  t.add<&kvisl_kalender_status>("kvisl_kalender_status");
  t.add_documented<&kvisl_kalender_koble_til>(
      "kvisl_kalender_koble_til",
      "Opens the provider's consent page and resolves when the calendar is connected, or when the user said no, "
      "cancelled, or five minutes passed.",
      "leverandor");
  t.add_documented<&kvisl_kalender_avbryt>("kvisl_kalender_avbryt", "Stops a waiting connect.");
  t.add<&kvisl_kalender_koble_fra>("kvisl_kalender_koble_fra");
  t.add<&kvisl_kalender_kommende>("kvisl_kalender_kommende", "antall");
  t.add<&kvisl_kalender_oppdater>("kvisl_kalender_oppdater");
  // This command and the three after it need no wrapper here, because they take no calendar state;
  // the functions from kvisl are registered directly.
  t.add_documented<&kvisl::kvisl_nyheter>("kvisl_nyheter",
                    "Whether the box at a new account shows and, for a signed-in user, the answer so far and whether to ask now. Signed out, no token is sent and only `vis` is filled. Null when no answer came; the page then shows nothing new.");
  t.add_documented<&kvisl::kvisl_epost_samtykke>("kvisl_epost_samtykke",
                    "Stores the user's answer with the account; `kilde` tells where it was given. Error codes `signed_out`, `network` and `server`.", "svar", "kilde");
  t.add_documented<&kvisl::kvisl_kanal>("kvisl_kanal",
                    "Whether to ask \"Hvor hørte du om Kvisla?\" now. Null when the user is signed out or no answer came; onboarding then goes on without the question.");
  t.add_documented<&kvisl::kvisl_kanal_svar>("kvisl_kanal_svar",
                    "Sends the answer, or `hopp`, once; the command itself adds the surface. Error codes `signed_out`, `network` and `server`.", "svar");
}

}  // namespace vimse::commands
