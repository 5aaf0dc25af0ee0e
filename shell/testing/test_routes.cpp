#include "shell/testing/test_routes.hpp"

#include <algorithm>
#include <iterator>

#include "base/json.hpp"
#include "shell/services.hpp"

namespace shell::test_support {

std::optional<TestRouteAnswer> answer_shell_test_route(App& app, const TestRouteRequest& request) {
  // GET /test/entry?window=<label>: a fresh entry address of the window's page, as the window
  // would be opened with.
  if (request.path == "/test/entry" && request.method == "GET") {
    std::string label;
    for (const auto& [k, v] : request.params)
      if (k == "window") label = v;
    auto address = app.window_address(label);
    if (!address) return TestRouteAnswer{404, "text/plain; charset=utf-8", "no such window"};
    return TestRouteAnswer{200, "application/json", base::json::to_string(base::json::Value(*address))};
  }
  // POST /test/drag-drop {"type": "enter"|"over"|"drop"|"leave", "paths": [...]}: the web view's
  // drag-and-drop event, as a drag over the window would raise it.
  if (request.path == "/test/drag-drop" && request.method == "POST") {
    auto body = base::json::parse(request.body);
    const base::json::Value* type = body && body->is_object() ? body->find("type") : nullptr;
    static constexpr std::string_view kTypes[] = {"enter", "over", "drop", "leave"};
    if (type == nullptr || !type->is_string() ||
        std::find(std::begin(kTypes), std::end(kTypes), type->as_string()) == std::end(kTypes))
      return TestRouteAnswer{400, "text/plain; charset=utf-8", "type must be enter, over, drop or leave"};
    base::json::Value payload = base::json::Value::object();
    payload.set("type", base::json::Value(type->as_string()));
    base::json::Value paths = base::json::Value::array();
    if (const base::json::Value* given = body->find("paths"); given != nullptr && given->is_array())
      for (const auto& p : given->as_array())
        if (p.is_string()) paths.as_array().push_back(p);
    payload.set("paths", std::move(paths));
    app.emit(kDragDropEvent, base::json::to_string(payload));
    return TestRouteAnswer{200, "application/json", "null"};
  }
  // GET /test/opened: what the pages had the opener open, when it is the recording one.
  if (request.path == "/test/opened" && request.method == "GET") {
    auto recorder = std::dynamic_pointer_cast<RecordingOpener>(service<Opener>(app));
    if (!recorder) return TestRouteAnswer{404, "text/plain; charset=utf-8", "the opener records nothing"};
    base::json::Value list = base::json::Value::array();
    for (const auto& o : recorder->opened()) {
      base::json::Value item = base::json::Value::object();
      item.set(o.is_url ? "url" : "path", base::json::Value(o.target));
      list.as_array().push_back(std::move(item));
    }
    return TestRouteAnswer{200, "application/json", base::json::to_string(list)};
  }
  return std::nullopt;
}

}  // namespace shell::test_support
