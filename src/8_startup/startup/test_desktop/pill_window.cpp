#include "8_startup/startup/test_desktop/pill_window.hpp"

#include "base/json.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "8_startup/startup/test_desktop/page_test.hpp"
#include "platform/window_manager.hpp"

namespace vimse::test_desktop {

namespace json = base::json;

namespace {

json::Value rect_value(const std::optional<platform::ScreenRect>& rect) {
  if (!rect) return json::Value();
  json::Value out = json::Value::object();
  out.set("x", json::Value(rect->x));
  out.set("y", json::Value(rect->y));
  out.set("width", json::Value(rect->width));
  out.set("height", json::Value(rect->height));
  return out;
}

}  // namespace

std::optional<shell::TestRouteAnswer> pill_window_route(const shell::TestRouteRequest& request) {
  if (request.path != "/test/pill-window") return std::nullopt;
  if (request.method != "GET") return route_error(405, "use GET");
  auto handle = vimse::pill_window_handle();
  if (!handle) return route_error(404, "the pill window does not exist");
  auto info = platform::window_table().window(*handle);
  if (!info) return route_error(404, "the pill window is not in the window table");
  json::Value body = json::Value::object();
  body.set("bounds", rect_value(info->bounds));
  body.set("region", rect_value(info->region));
  return shell::TestRouteAnswer{200, "application/json", json::to_string(body)};
}

}  // namespace vimse::test_desktop
