#pragma once
// The test desktop, in builds with the CMake option KVISLA_TEST_DESKTOP only: the page server's
// /test/ routes (page_test.hpp for the page tests' endpoints, desktop.hpp for the simulated
// desktop's) and the command-call hook they rely on.
#include <string_view>

#include "shell/application.hpp"

namespace vimse::test_desktop {

// Before the application is built: with KVISL_TEST_DESKTOP=1 the simulated desktop (keyboard
// hook, foreground, clipboard) and, unless KVISL_TEST_MICROPHONE=pulse, the simulated microphone
// take the place of the real ones.
void prepare_test_desktop();

// After the build: the /test/ routes answer from now on.
void install_test_routes(shell::App& app);

}  // namespace vimse::test_desktop
