#pragma once
// The commands only the test build answers, for tests through the executable (each call carries
// the run's secret like every other):
//
//   __test_tray_menu  the tray's menu as a text dump, brought up to date first.
//   __test_pill       drives the pill as a dictation would, so that a test can hear the pill
//                     window's events: {"state": "recording"} shows a state, {"end": true} ends
//                     the session, {"flush": true} sends "test-flush" to the pill from the main
//                     thread, behind everything posted there before.
#include <string_view>

#include "shell/application.hpp"

namespace vimse::test_desktop {

inline constexpr std::string_view kTrayMenuTestCommand = "__test_tray_menu";
inline constexpr std::string_view kTestPillCommand = "__test_pill";

// Whether the name is one of them.
bool is_test_command(std::string_view name);

// True when the call was one of them and has been answered.
bool answer_test_command(shell::App& app, shell::InvokeRecord& record);

}  // namespace vimse::test_desktop
