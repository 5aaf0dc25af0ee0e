/*
 * Turns a reason into its code, sends it to the pages as a small JSON event and, when no text was
 * typed, also keeps it in a process-wide slot and brings the main window forward.
 */
#include "actions/sky_kort.hpp"

#include <string>

#include "application.hpp"
#include "env/window_show.hpp"

namespace vimse::actions {

std::string_view sky_kort_code(SkyKortReason reason) {
  switch (reason) {
    case SkyKortReason::konto: return "konto";
    case SkyKortReason::nett: return "nett";
    case SkyKortReason::lang: return "lang";
    case SkyKortReason::server: return "server";
    case SkyKortReason::opptatt: return "opptatt";
    case SkyKortReason::mikrofon: return "mikrofon";
    case SkyKortReason::mikrofon_nektet: break;
  }
  // Outside the switch, so that a value beyond the enum's names also gets a code.
  return "mikrofon_nektet";
}

base::PoisonMutex<std::optional<SkyKortReason>>& last_sky_kort_reason() {
  static base::PoisonMutex<std::optional<SkyKortReason>> slot;
  return slot;
}

void emit_sky_kort(shell::App& app, SkyKortReason reason, bool skrevet) {
  // The lock is a temporary that ends with this statement, so it is not held while the event is
  // sent.
  if (!skrevet) *last_sky_kort_reason().lock() = reason;
  // The codes are plain ASCII words: no escaping needed.
  const std::string payload =
      std::string(R"({"grunn":")") + std::string(sky_kort_code(reason)) + R"(","skrevet":)" +
      (skrevet ? "true" : "false") + "}";
  app.emit("kvisl-sky-kort", payload);
  if (skrevet) return;
  if (reason == SkyKortReason::konto) show_main_window(app);
  else post_show_window(app);
}

}  // namespace vimse::actions
