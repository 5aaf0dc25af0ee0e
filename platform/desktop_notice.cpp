#include "platform/desktop_notice.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace platform {

namespace {

constexpr int kNoticeCallLimitMs = 3000;

// A session bus that is there: the library would otherwise start one of its own ("autolaunch")
// for a process that has none.
bool session_bus_known() {
  // reads the environment: where the session bus is, as the bus library finds it.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");  // reads the environment: the same
  std::error_code ec;
  return runtime != nullptr && *runtime != '\0' && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace

bool show_desktop_notice(std::string_view summary, std::string_view body) {
  if (!session_bus_known()) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  const std::string summary_text(summary), body_text(body);
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout): no
  // actions, no hints, the service's own time.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "Kvisla", 0u, "dialog-error", summary_text.c_str(), body_text.c_str(), nullptr,
                    nullptr, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNoticeCallLimitMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace platform
