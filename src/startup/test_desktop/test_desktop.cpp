/*
 * Installs one handler that offers each test request to the page tests, then the simulated
 * desktop, then the pill window; the first answer wins, and a request that none of them takes gets
 * a 404. The handler keeps a reference to the application.
 */
#include "startup/test_desktop/test_desktop.hpp"

#include "startup/test_desktop/desktop.hpp"
#include "startup/test_desktop/page_test.hpp"
#include "startup/test_desktop/pill_window.hpp"

namespace vimse::test_desktop {

void prepare_test_desktop() { install_simulated_desktop(); }

void install_test_routes(shell::App& app) {
  app.set_test_routes([&app](const shell::TestRouteRequest& request) {
    if (auto answer = page_test_desk().route(app, request)) return std::move(*answer);
    if (auto answer = desktop_route(request)) return std::move(*answer);
    if (auto answer = pill_window_route(request)) return std::move(*answer);
    return route_error(404, "no test route " + request.path);
  });
}

}  // namespace vimse::test_desktop
