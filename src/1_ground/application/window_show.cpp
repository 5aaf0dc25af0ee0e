#include "1_ground/application/window_show.hpp"

#include <cstdio>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "base/log.hpp"

namespace vimse {

namespace {
constexpr std::string_view kWindowShowLogTarget = "vimse_app_lib";

std::string quoted_labels(const std::vector<std::string>& labels) {
  std::string out = "[";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + labels[i] + "\"";
  }
  return out + "]";
}

}  // namespace

void show_main_window(shell::App& app) {
  auto window = app.window(kMainWindowLabel);
  if (!window) {
    base::log::error(kWindowShowLogTarget, "Main window not found. Webview labels: {}", quoted_labels(app.window_labels()));
    return;
  }
  if (auto r = window->unminimize(); !r) base::log::error(kWindowShowLogTarget, "Failed to unminimize webview window: {}", r.error());
  if (auto r = window->show(); !r) base::log::error(kWindowShowLogTarget, "Failed to show webview window: {}", r.error());
  if (auto r = window->set_focus(); !r) base::log::error(kWindowShowLogTarget, "Failed to focus webview window: {}", r.error());
}

void print_main_window_address(shell::App& app) {
  if (auto address = app.window_address(kMainWindowLabel)) {
    std::printf("main window: %s\n", address->c_str());
    std::fflush(stdout);
  }
}

void post_show_window(shell::App& app) {
  auto posted = app.post([&app] {
    auto window = app.window(kMainWindowLabel);
    if (!window) return;
    auto handle = window->native_handle();
    if (!handle) return;
    const auto before = app.foreground_window();
    if (auto visible = window->is_visible()) {
      if (!*visible) {
        (void)window->show_without_activating();
        if (auto r = window->show(); !r) base::log::error(kWindowShowLogTarget, "Failed to show webview window: {}", r.error());
        // The framework's show may bring the window to the front; the other window gets it back.
        if (before && *before != *handle && app.foreground_window() == *handle) app.set_foreground_window(*before);
      }
    }
    if (before != *handle) (void)window->request_user_attention(shell::AttentionKind::Informational);
  });
  if (!posted) base::log::warn(kWindowShowLogTarget, "Could not show the window ({})", posted.error());
}

}  // namespace vimse
