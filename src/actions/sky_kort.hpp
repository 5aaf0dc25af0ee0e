#pragma once
// The card in the main window that tells why a dictation did not use the cloud, or that a take was
// all silence. Raising it remembers the reason for the dictation's failure display.
#include <cstdint>
#include <optional>
#include <string_view>

#include "poison.hpp"

namespace shell {
class App;
}

namespace vimse::actions {

enum class SkyKortReason : std::uint8_t { konto, nett, lang, server, opptatt, mikrofon, mikrofon_nektet };
// The reason's code as the pages read it ("konto", "mikrofon_nektet" ...).
std::string_view sky_kort_code(SkyKortReason reason);

// The reason of the last card sent without typed text; the processing task clears it when a take's
// processing starts and takes it to choose the pill's failure state.
base::PoisonMutex<std::optional<SkyKortReason>>& last_sky_kort_reason();

// Sends `kvisl-sky-kort` {"grunn", "skrevet"} to every page. Without typed text the reason is
// remembered and the main window comes forward: focused for `konto`, else shown without the focus.
void emit_sky_kort(shell::App& app, SkyKortReason reason, bool skrevet);

}  // namespace vimse::actions
