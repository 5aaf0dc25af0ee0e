/*
 * Works out the pill's bounds in screen pixels, moves the window there through the window table
 * and clips it to its clickable area. place_pill picks the monitor, scales the logical size, fits
 * the result into the work area and records size and scale. resize_pill_in_place and
 * apply_pill_region reuse that record, so they depend on an earlier placement for the right scale.
 * The clickable area arrives separately and is combined with the recorded size each time the
 * region is applied.
 */
#include "5_desktop/overlay/placement.hpp"

#include <cmath>
#include <limits>
#include <mutex>

#include "shell/application.hpp"
#include "base/log.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "5_desktop/overlay/overlay_internal.hpp"
#include "5_desktop/overlay/rest_pill.hpp"
#include "platform/text_scale.hpp"

namespace vimse::overlay {

namespace {

// What the last successful placement or resize gave the window: width and height in screen pixels
// after fitting, and the factor from logical to screen pixels, which is the monitor's scale times
// the text scale.
struct PlacedSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  double scale = 1.0;
  platform::ScreenRect work_area;  // of the monitor it was placed on
};
// In CSS pixels relative to the window. While valid is false the numbers are ignored and the
// window is left unclipped.
struct HitArea {
  bool valid = false;
  double x = 0, y = 0, w = 0, h = 0;
};

// Each record has its own lock, held only to copy or swap it.
std::mutex g_monitor_mutex;
std::optional<PlacedMonitor> g_placed_monitor;
std::mutex g_size_mutex;
std::optional<PlacedSize> g_placed_size;
std::mutex g_bounds_mutex;
// Kept so that place_pill logs only bounds that differ from the last ones; a resize updates it
// without logging.
std::optional<platform::ScreenRect> g_last_bounds;
std::mutex g_hit_mutex;
HitArea g_hit_area;

// Casting a double outside the target's range is undefined behaviour, so NaN becomes 0 and larger
// values stop at the limits: 3e9 gives 2147483647.
std::int32_t clamp_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// Nearest integer, halves away from zero.
std::int32_t round_i32(double v) { return clamp_i32(std::round(v)); }

// Matches a monitor by the top left corner of its bounds and returns the list's own entry, so the
// work area and scale come from that list.
std::optional<platform::MonitorInfo> same_origin(const std::vector<platform::MonitorInfo>& list, std::int32_t x,
                                                 std::int32_t y) {
  for (const auto& m : list)
    if (m.bounds.x == x && m.bounds.y == y) return m;
  return std::nullopt;
}

// Asks the window table first; the application's primary monitor is converted only when the table
// has none. The converted entry carries no name.
std::optional<platform::MonitorInfo> framework_primary(const shell::App& app) {
  auto& table = platform::window_table();
  if (auto primary = table.primary_monitor()) return primary;
  auto p = app.primary_monitor();
  if (!p) return std::nullopt;
  platform::MonitorInfo m;
  m.bounds = {p->position.x, p->position.y, static_cast<std::int32_t>(p->size.width), static_cast<std::int32_t>(p->size.height)};
  m.work_area = {p->work_area_position.x, p->work_area_position.y, static_cast<std::int32_t>(p->work_area_size.width),
                 static_cast<std::int32_t>(p->work_area_size.height)};
  m.scale = p->scale;
  return m;
}

// The pill narrowed to the work area and moved inside it: on a small screen, or with a large scale
// and text size, the wanted size can exceed the screen, and a window centred on it would start
// off the screen's edge.
platform::ScreenRect fit_into(const platform::ScreenRect& wanted, const platform::ScreenRect& work) {
  // At least one pixel, even for an empty work area.
  const std::int32_t cx = std::max(1, std::min(wanted.width, work.width));
  const std::int32_t cy = std::max(1, std::min(wanted.height, work.height));
  auto clamp_axis = [](std::int32_t at, std::int32_t size, std::int32_t start, std::int32_t extent) {
    // The last start that keeps the far edge inside, in 64 bits because the sum can exceed 32.
    // With a work area of 0 to 1920 and a size of 200 it is 1720, so 1800 becomes 1720 and -50
    // becomes 0. If it falls before the start, the start wins.
    const std::int64_t last = static_cast<std::int64_t>(start) + extent - size;
    return static_cast<std::int32_t>(std::max<std::int64_t>(start, std::min<std::int64_t>(at, last)));
  };
  return {clamp_axis(wanted.x, cx, work.x, work.width), clamp_axis(wanted.y, cy, work.y, work.height), cx, cy};
}

}  // namespace

PillSize pill_size(std::string_view state) {
  if (state == "copied") return {400, 60};
  if (state == "streaming") return {400, 120};
  return {200, 44};
}

// The fallback is worked out first but used last: a foreground window that is not skipped and
// whose monitor is in the list decides. Returns nothing only when there is no cursor monitor and
// no primary either.
std::optional<platform::MonitorInfo> pill_monitor(shell::App& app) {
  auto& table = platform::window_table();
  const auto list = table.monitors();

  // The fallback: the monitor under the cursor, else the primary.
  std::optional<platform::MonitorInfo> fallback;
  if (auto cursor = table.cursor()) {
    for (const auto& m : table.monitors()) {
      if (m.bounds.contains(*cursor)) {
        fallback = m;
        break;
      }
    }
  }
  if (!fallback) fallback = framework_primary(app);

  // The foreground window's monitor, unless the desktop or the pill itself is in front.
  if (auto fg = table.foreground()) {
    platform::WindowHandle root = table.root_of(*fg);
    if (root == 0) root = *fg;
    auto info = table.window(root);
    // The pill's own window is skipped because it would otherwise hold the pill on the monitor
    // where it already stands. Progman and WorkerW are the window classes of the Windows desktop.
    const bool skip = !info || info->process_id == 0 || root == pill_window_handle() ||
                      info->class_name.substr(0, 127) == "Progman" || info->class_name.substr(0, 127) == "WorkerW";
    if (!skip) {
      if (auto m = table.monitor_of(root)) {
        if (auto listed = same_origin(list, m->bounds.x, m->bounds.y)) return listed;
      }
    }
  }
  if (!fallback) return std::nullopt;
  if (auto listed = same_origin(list, fallback->bounds.x, fallback->bounds.y)) return listed;
  return fallback;
}

// The monitor is recorded before the later steps can fail, while size and bounds are recorded only
// once the window has moved. For a 200 x 44 "recording" pill at the bottom of a 1920 x 1040 work
// area at 0,0, with both scales 1, x is (1920 - 200) / 2 = 860 and y is 1040 - 44 - 2 = 994.
base::Result<void, std::string> place_pill(shell::App& app, shell::Window& window, double width, double height,
                                           std::string_view state) {
  auto monitor = pill_monitor(app);
  if (!monitor) return base::err(std::string("failed to determine the pill's monitor"));
  set_placed_monitor(PlacedMonitor{monitor->bounds.x, monitor->bounds.y});

  const double text_scale = platform::text_scale_factor();
  // The text scale enlarges the pill but not its margins, which are multiplied by the monitor's
  // scale alone.
  const double f = text_scale * monitor->scale;
  const bool streaming = state == "streaming";
  const double top_margin = streaming ? 4 : 0;
  const double bottom_margin = streaming ? 40 : 2;
  const AppSettings settings = detail::read_settings(app);
  // The rest pill stands at the bottom, at the right with `hoyre`; while a meeting starts it waits
  // at the bottom centre, where the meeting pill will show.
  const bool rest = state == "rest";
  const bool top = !rest && settings.overlay_position == OverlayPosition::Top;
  const bool right = rest && settings.kvisl.pille.hoyre && !meeting_starting_shown().load();

  const auto& work = monitor->work_area;
  const std::int32_t cx = std::max(1, round_i32(f * width));
  const std::int32_t cy = std::max(1, round_i32(f * height));
  // At the right the bottom margin also serves as the side margin: 1920 - 200 - 2 = 1718 at scale
  // 1. The sums are done in double, so they cannot overflow before the clamp.
  const std::int32_t x = right ? round_i32(static_cast<double>(work.x) + work.width - cx - bottom_margin * monitor->scale)
                               : round_i32(work.x + (static_cast<double>(work.width) - cx) * 0.5);
  const std::int32_t y = top ? round_i32(work.y + top_margin * monitor->scale)
                             : round_i32(static_cast<double>(work.y) + work.height - cy - bottom_margin * monitor->scale);

  auto handle = window.native_handle();
  if (!handle) return base::err("failed to get overlay window handle: " + handle.error());
  const platform::ScreenRect bounds = fit_into({x, y, cx, cy}, work);
  if (auto moved = platform::window_table().set_bounds(handle.value(), bounds); !moved)
    return base::err("failed to set overlay bounds: " + moved.error().message());

  {
    std::lock_guard lock(g_size_mutex);
    g_placed_size = PlacedSize{bounds.width, bounds.height, f, work};
  }
  // Has to follow the new size record, because the region is computed from it.
  apply_pill_region(window);
  std::optional<platform::ScreenRect> previous;
  {
    std::lock_guard lock(g_bounds_mutex);
    previous = std::exchange(g_last_bounds, bounds);
  }
  if (previous != bounds) {
    base::log::info(kLogTarget, "windows overlay bounds: x={} y={} width={} height={} scale={} text_scale={}", bounds.x,
                    bounds.y, bounds.width, bounds.height, monitor->scale, text_scale);
  }
  return {};
}

base::Result<void, std::string> resize_pill_in_place(shell::Window& window, double width, double height) {
  auto handle = window.native_handle();
  if (!handle) return base::err("failed to get overlay window handle: " + handle.error());
  auto& table = platform::window_table();
  auto info = table.window(handle.value());
  if (!info || !info->bounds) return base::err(std::string("the pill window has not been placed"));
  std::optional<PlacedSize> placed;
  {
    std::lock_guard lock(g_size_mutex);
    placed = g_placed_size;
  }
  const double f = placed ? placed->scale : 1.0;
  const std::int32_t cx = std::max(1, round_i32(f * width));
  const std::int32_t cy = std::max(1, round_i32(f * height));
  platform::ScreenRect bounds = keep_bottom_centre(*info->bounds, cx, cy);
  // Keeping the centre can push a wider form off the edge. A pill 200 wide at x 1718 that grows to
  // 280 would start at 1678 and end at 1958; in a work area 1920 wide it is moved back to 1640.
  if (placed) bounds = fit_into(bounds, placed->work_area);
  if (auto moved = table.set_bounds(handle.value(), bounds); !moved)
    return base::err("failed to set overlay bounds: " + moved.error().message());
  {
    std::lock_guard lock(g_size_mutex);
    g_placed_size = PlacedSize{bounds.width, bounds.height, f, placed ? placed->work_area : platform::ScreenRect{}};
  }
  {
    std::lock_guard lock(g_bounds_mutex);
    g_last_bounds = bounds;
  }
  apply_pill_region(window);
  return {};
}

// Unlike resize_pill_in_place, this chooses the monitor and the edge afresh, so a changed position
// setting takes effect.
void update_overlay_position(shell::App& app) {
  auto window = app.window(kOverlayLabel);
  if (!window) return;
  const std::string state = overlay_state().value_or("recording");
  const PillSize size = pill_size(state);
  if (auto placed = place_pill(app, *window, size.width, size.height, state); !placed)
    base::log::error(kLogTarget, "Failed to update recording overlay position: {}", placed.error());
}

// Copies both records under their locks and computes from the copies. The region stays empty,
// which clears the clip, when the window has not been placed, the area is invalid or nothing of it
// lies inside the window.
void apply_pill_region(shell::Window& window) {
  auto handle = window.native_handle();
  if (!handle) return;
  HitArea area;
  {
    std::lock_guard lock(g_hit_mutex);
    area = g_hit_area;
  }
  std::optional<PlacedSize> size;
  {
    std::lock_guard lock(g_size_mutex);
    size = g_placed_size;
  }
  std::optional<platform::ScreenRect> region;
  if (size && area.valid) {
    // A margin of 10 CSS pixels, so the pill's shadow and edge still take the mouse.
    const double f = size->scale;
    // Rounded outward and then cut to the window. With f = 1.5, a 300 x 66 window and an area at
    // 20,4 of 160 x 36, left is 15, top is -9 cut to 0, right is 285 and bottom is 75 cut to 66.
    const std::int32_t left = std::max(0, clamp_i32(std::floor((area.x - 10) * f)));
    const std::int32_t top = std::max(0, clamp_i32(std::floor((area.y - 10) * f)));
    const std::int32_t right = std::min(size->width, clamp_i32(std::ceil((area.x + area.w + 10) * f)));
    const std::int32_t bottom = std::min(size->height, clamp_i32(std::ceil((area.y + area.h + 10) * f)));
    if (left < right && top < bottom) region = platform::ScreenRect{left, top, right - left, bottom - top};
  }
  platform::window_table().set_region(handle.value(), region);
}

void set_pill_hit_area(shell::App& app, double x, double y, double w, double h) {
  {
    std::lock_guard lock(g_hit_mutex);
    // A NaN width or height fails the comparison with 0. An infinite one passes and is later cut
    // to the window's size.
    g_hit_area = HitArea{std::isfinite(x) && std::isfinite(y) && w > 0 && h > 0, x, y, w, h};
  }
  // The area is stored before the post, so the task sees this one or a later one. The window is
  // looked up again inside the task, as it may be gone by then.
  auto posted = app.post([&app] {
    if (auto window = app.window(kOverlayLabel)) apply_pill_region(*window);
  });
  if (!posted) base::log::debug(kLogTarget, "overlay: could not post the pill's region: {}", posted.error());
}

// Changes only the record; the clip on the window stays until apply_pill_region next runs.
void invalidate_pill_hit_area() {
  std::lock_guard lock(g_hit_mutex);
  g_hit_area.valid = false;
}

std::optional<PlacedMonitor> placed_monitor() {
  std::lock_guard lock(g_monitor_mutex);
  return g_placed_monitor;
}

void set_placed_monitor(std::optional<PlacedMonitor> origin) {
  std::lock_guard lock(g_monitor_mutex);
  g_placed_monitor = origin;
}

// The locks are taken one after another, not nested, as elsewhere here, so they need no fixed
// order.
void reset_placement() {
  set_placed_monitor(std::nullopt);
  {
    std::lock_guard lock(g_size_mutex);
    g_placed_size.reset();
  }
  {
    std::lock_guard lock(g_bounds_mutex);
    g_last_bounds.reset();
  }
  std::lock_guard lock(g_hit_mutex);
  g_hit_area = HitArea{};
}

}  // namespace vimse::overlay
