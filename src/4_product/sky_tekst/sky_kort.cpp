/*
 * Turns a card reason into its code word, sends it to the pages as JSON and then brings the main
 * window forward if nothing was typed. emit_sky_kort takes the word from sky_kort_code and emits
 * before it touches the window. A take that was typed ends after the event.
 */
#include "4_product/sky_tekst/sky_kort.hpp"

#include <fmt/core.h>

#include <string>

#include "shell/application.hpp"
#include "1_ground/application/window_show.hpp"

namespace vimse {

std::string_view sky_kort_code(SkyKortReason reason) {
  switch (reason) {
    case SkyKortReason::konto: return "konto";
    case SkyKortReason::nett: return "nett";
    case SkyKortReason::lang: return "lang";
    case SkyKortReason::grense: return "grense";
    case SkyKortReason::server: return "server";
    case SkyKortReason::opptatt: return "opptatt";
    case SkyKortReason::mikrofon: return "mikrofon";
    // Leaves the switch for the return below it, so the function has a result on every path
    // without a default label.
    case SkyKortReason::mikrofon_nektet: break;
  }
  return "mikrofon_nektet";
}

void emit_sky_kort(shell::App& app, SkyKortReason reason, std::optional<std::int64_t> nullstilles, bool skrevet) {
  // The codes are plain ASCII words: no escaping needed.
  const std::string payload = fmt::format(R"({{"grunn":"{}","nullstilles":{},"skrevet":{}}})", sky_kort_code(reason),
                                          nullstilles ? std::to_string(*nullstilles) : std::string("null"),
                                          skrevet ? "true" : "false");
  app.emit("kvisl-sky-kort", payload);
  if (skrevet) return;
  if (reason == SkyKortReason::konto) show_main_window(app);
  else post_show_window(app);
}

}  // namespace vimse
