#pragma once
// The card in the main window that tells why a dictation did not use the cloud, or that a take was
// all silence. It stands in the room of the text steps after the cloud, below the dictation
// actions, because both they and those steps raise it. Whoever raises it for a take hands the reason
// back to the dictation through its own result (the cloud's answer carries it), so the failure
// display needs no memory here.
#include <cstdint>
#include <optional>
#include <string_view>

namespace shell {
class App;
}

namespace vimse {

enum class SkyKortReason : std::uint8_t { konto, nett, lang, grense, server, opptatt, mikrofon, mikrofon_nektet };
// The reason's code as the pages read it ("konto", "mikrofon_nektet" ...).
std::string_view sky_kort_code(SkyKortReason reason);

// Sends `kvisl-sky-kort` {"grunn", "nullstilles", "skrevet"} to every page; `nullstilles` is when
// a limit is lifted (Unix milliseconds), null when none is known. Without typed text the main
// window comes forward: focused for `konto`, else shown without the focus.
void emit_sky_kort(shell::App& app, SkyKortReason reason, std::optional<std::int64_t> nullstilles, bool skrevet);

}  // namespace vimse
