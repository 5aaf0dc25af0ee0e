#pragma once
// Where the pill goes and how big it is: the monitor the user works on, bottom or top centre of
// its work area, sized by the monitor's scale and the accessibility text size, and clipped to the
// area the pill page reports as clickable. Main thread only, except set_pill_hit_area.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/window_manager.hpp"

namespace shell {
class App;
class Window;
}  // namespace shell

namespace vimse::overlay {

struct PillSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const PillSize&, const PillSize&) = default;
};
// Logical pixels per state.
PillSize pill_size(std::string_view state);

// The monitor for the pill: the foreground window's, else the cursor's, else the primary.
std::optional<platform::MonitorInfo> pill_monitor(shell::App& app);

// Moves and sizes the window for `state`; the error is a text.
base::Result<void, std::string> place_pill(shell::App& app, shell::Window& window, double width, double height,
                                           std::string_view state);
// Gives the window a new logical size at the scale it was placed with, keeping its bottom edge
// and centre line on the screen.
base::Result<void, std::string> resize_pill_in_place(shell::Window& window, double width, double height);
// Places the pill window again for its current state ("recording" when none), without showing it.
void update_overlay_position(shell::App& app);
// Clips the window to the reported clickable area, or clears the clip.
void apply_pill_region(shell::Window& window);
// The clickable area the page reports (CSS pixels, relative to the window); stores it and posts
// apply_pill_region. Any thread.
void set_pill_hit_area(shell::App& app, double x, double y, double w, double h);
// A change of state: the page will report a new area.
void invalidate_pill_hit_area();

struct PlacedMonitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PlacedMonitor&, const PlacedMonitor&) = default;
};
std::optional<PlacedMonitor> placed_monitor();
void set_placed_monitor(std::optional<PlacedMonitor> origin);

// The placement records back to empty (tests).
void reset_placement();

}  // namespace vimse::overlay
