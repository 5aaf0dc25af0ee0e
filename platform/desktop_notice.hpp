#pragma once
// A notice on the desktop, through the session's notification service: for what must reach a user
// who started the program from a menu when no window of its own can show it (a start that ends
// before its window exists).
#include <string_view>

namespace platform {

// Shows the notice and waits at most a few seconds for the service to take it. False when there
// is no session bus, no notification service, or it refused the notice.
bool show_desktop_notice(std::string_view summary, std::string_view body);

}  // namespace platform
