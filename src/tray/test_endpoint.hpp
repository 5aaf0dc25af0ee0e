#pragma once
// A command that only test builds answer: the tray's menu as a text dump, brought up to date
// first, so an end-to-end test can read what the tray shows through the page server (the call
// carries the run's secret like every other).
#include <string_view>

#include "shell/application.hpp"

namespace vimse::tray {

inline constexpr std::string_view kTrayMenuTestCommand = "__test_tray_menu";

// True when the call was this command and has been answered; always false outside test builds.
bool answer_test_endpoint(shell::App& app, shell::InvokeRecord& record);

}  // namespace vimse::tray
