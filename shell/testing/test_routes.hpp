#pragma once
// The shell's own /test/ routes, in the test build only (library kv_shell_test_routes):
//
//   GET  /test/entry?window=<label>  a fresh entry address of the window's page, as the window
//                                    would be opened with (404 without such a window).
//   POST /test/drag-drop {"type": "enter"|"over"|"drop"|"leave", "paths": [...]}
//                                    the web view's drag-and-drop event, as a drag over the window
//                                    would raise it.
//   GET  /test/opened                what the pages had the opener open, when it is the recording
//                                    one (404 otherwise).
#include <optional>

#include "shell/application.hpp"

namespace shell::test_support {

// None for any other path or method.
std::optional<TestRouteAnswer> answer_shell_test_route(App& app, const TestRouteRequest& request);

}  // namespace shell::test_support
