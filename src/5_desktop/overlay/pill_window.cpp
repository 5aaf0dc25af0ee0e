/*
 * Creates the pill's hidden window and enters it in the window table that placement works with.
 * create_pill_window goes on to the watch and the first hide only when make_pill_window returns
 * true, so neither runs without a window.
 */
#include "5_desktop/overlay/pill_window.hpp"

#include "shell/application.hpp"
#include "base/log.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "5_desktop/overlay/placement.hpp"
#include "platform/window_manager.hpp"

namespace vimse::overlay {

bool make_pill_window(shell::App& app) {
  auto monitor = pill_monitor(app);
  if (!monitor) {
    base::log::debug(kLogTarget, "Failed to determine overlay position, not creating overlay window");
    return false;
  }
  // Recorded before the window exists, so it stays set even when the creation below fails.
  set_placed_monitor(PlacedMonitor{monitor->bounds.x, monitor->bounds.y});

  shell::WindowConfig config;
  config.label = std::string(kOverlayLabel);
  config.url = kPillPage;
  config.title = kPillTitle;
  config.inner_size = {200, 44};
  config.resizable = false;
  config.maximizable = false;
  config.visible = false;
  config.background = {0, 0, 0, 0};
  auto created = app.create_window(std::move(config));
  if (!created) {
    base::log::debug(kLogTarget, "Failed to create recording overlay window: {}", created.error());
    return false;
  }
  base::log::debug(kLogTarget, "Recording overlay window created successfully (hidden)");

  // A missing handle is only a warning: the window exists, so the function still returns true, but
  // the window table gets no entry for it.
  if (auto handle = created.value()->native_handle(); !handle) {
    base::log::warn(kLogTarget, "The pill's window handle is missing ({})", handle.error());
  } else {
    set_pill_window_handle(handle.value());
    // Clicking the pill never takes the focus from the application the user dictates into.
    platform::WindowInfo info;
    info.handle = handle.value();
    info.class_name = "KvislaPill";
    info.process_id = platform::current_process_id();
    info.ex_style = platform::kWsExNoActivate;
    info.no_activate_subclassed = true;
    platform::window_table().add_window(std::move(info));
  }

  return true;
}

void create_pill_window(shell::App& app) {
  if (!make_pill_window(app)) return;
  // The watch starts before the hide is posted.
  start_overlay_watch(app);
  post_overlay_hide(app);
}

}  // namespace vimse::overlay
