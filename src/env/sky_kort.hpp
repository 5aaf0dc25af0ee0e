#pragma once
// The card in the main window that tells why a dictation did not use the cloud, or that a take was
// all silence. Raising it remembers the reason for the dictation's failure display. It stands on
// the ground floor because both the dictation actions and the text steps after the cloud raise it.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/poison.hpp"

namespace shell {
class App;
}

namespace vimse {

enum class SkyKortReason : std::uint8_t { konto, nett, lang, grense, server, opptatt, mikrofon, mikrofon_nektet };
// The reason's code as the pages read it ("konto", "mikrofon_nektet" ...).
std::string_view sky_kort_code(SkyKortReason reason);

// The reason of the last card sent without typed text; the processing task clears it when a take's
// processing starts and takes it to choose the pill's failure state.
base::PoisonMutex<std::optional<SkyKortReason>>& last_sky_kort_reason();

// Sends `kvisl-sky-kort` {"grunn", "nullstilles", "skrevet"} to every page; `nullstilles` is when
// a limit is lifted (Unix milliseconds), null when none is known. Without typed text the reason is
// remembered and the main window comes forward: focused for `konto`, else shown without the focus.
void emit_sky_kort(shell::App& app, SkyKortReason reason, std::optional<std::int64_t> nullstilles, bool skrevet);

}  // namespace vimse
