#pragma once
// What every floor may read of the pill without driving it: its window's label, whether it is in
// use, and its native handle. The pill itself is in overlay/.
#include <optional>
#include <string_view>

#include "platform/foreground.hpp"

namespace vimse {

// The pill window's label.
inline constexpr std::string_view kOverlayLabel = "recording_overlay";

// True while the overlay style is not "none"; set at start-up and by the style setter, read by the
// level emitter.
bool overlay_in_use();
void set_overlay_in_use(bool in_use);

// The pill window's native handle once start-up created it (to tell the pill in front).
std::optional<platform::WindowHandle> pill_window_handle();
void set_pill_window_handle(std::optional<platform::WindowHandle> handle);

}  // namespace vimse
