/*
 * Turns the menu and hint flags into the resting pill's form, and the form into a window size.
 * resize_rest_pill reads the flags when it runs, so a caller has to set them first. The menu wins
 * when both are set.
 */
#include "5_desktop/overlay/rest_pill.hpp"

#include "shell/application.hpp"
#include "base/log.hpp"
#include "5_desktop/overlay/overlay.hpp"

namespace vimse::overlay {

std::atomic<bool>& pill_menu_open() {
  static std::atomic<bool> open{false};
  return open;
}

std::atomic<bool>& pill_hint_open() {
  static std::atomic<bool> open{false};
  return open;
}

std::atomic<bool>& meeting_starting_shown() {
  static std::atomic<bool> shown{false};
  return shown;
}

std::string_view rest_pill_form() {
  if (pill_menu_open().load()) return "menu";
  if (pill_hint_open().load()) return "hint";
  return "rest";
}

PillSize rest_form_size(std::string_view form) {
  if (form == "menu") return {200, 176};
  if (form == "hint") return {280, 96};
  return {200, 44};
}

platform::ScreenRect keep_bottom_centre(const platform::ScreenRect& current, std::int32_t cx, std::int32_t cy) {
  // Doubled so that an odd width loses no half pixel before the single division. From x 860 and
  // width 200 it is 1920, so a width of 280 starts at (1920 - 280) / 2 = 820.
  const std::int64_t centre2 = 2 * static_cast<std::int64_t>(current.x) + current.width;  // twice the centre line
  const std::int64_t bottom = static_cast<std::int64_t>(current.y) + current.height;
  return {static_cast<std::int32_t>((centre2 - cx) / 2), static_cast<std::int32_t>(bottom - cy), cx, cy};
}

void resize_rest_pill(shell::App& app) {
  auto window = app.window(kOverlayLabel);
  if (!window) return;
  const PillSize size = rest_form_size(rest_pill_form());
  if (auto done = resize_pill_in_place(*window, size.width, size.height); !done) base::log::error(kLogTarget, "Failed to resize the rest pill: {}", done.error());
}

void reshow_rest_pill(shell::App& app) {
  // Without the check, a late call would replace a newer state with "rest".
  if (overlay_state() == "rest") set_overlay_state(app, "rest");
}

}  // namespace vimse::overlay
