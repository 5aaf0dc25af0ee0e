#pragma once
// The pill's stand-in window as the window table holds it, for the pill page's browser tests.
//
//   GET /test/pill-window  -> {"bounds": {"x", "y", "width", "height"} | null,
//                              "region": {"x", "y", "width", "height"} | null (the whole window)}
//                             404 before the pill window exists.
#include <optional>

#include "shell/application.hpp"

namespace vimse::test_desktop {

std::optional<shell::TestRouteAnswer> pill_window_route(const shell::TestRouteRequest& request);

}  // namespace vimse::test_desktop
