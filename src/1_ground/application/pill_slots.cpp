#include "1_ground/application/pill_slots.hpp"

#include <atomic>
#include <mutex>

namespace vimse {

namespace {
std::atomic<bool> g_in_use{false};

std::mutex g_handle_mutex;
std::optional<platform::WindowHandle> g_pill_handle;
}  // namespace

bool overlay_in_use() { return g_in_use.load(); }
void set_overlay_in_use(bool in_use) { g_in_use.store(in_use); }

std::optional<platform::WindowHandle> pill_window_handle() {
  std::lock_guard lock(g_handle_mutex);
  return g_pill_handle;
}

void set_pill_window_handle(std::optional<platform::WindowHandle> handle) {
  std::lock_guard lock(g_handle_mutex);
  g_pill_handle = handle;
}

}  // namespace vimse
