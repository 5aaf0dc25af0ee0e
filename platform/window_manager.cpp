/*
 * Keeps an in-memory model of a desktop: monitors, cursor, windows, foreground, focus per thread
 * and process images. Each public method of the table takes the one mutex for its access to that
 * state and returns copies, so callers never hold references into it. Windows are found by a
 * linear search on their handle, and parent links between them form the trees that root_of and
 * children_of walk. The program shares one table through window_table, which starts with a single
 * default monitor.
 */
#include "platform/window_manager.hpp"

#include <unistd.h>

#include <algorithm>
#include <functional>

#include <fmt/core.h>

namespace platform {

std::string OsError::message() const { return fmt::format("{} (os error {})", text, code); }

void WindowTable::set_monitors(std::vector<MonitorInfo> monitors, std::size_t primary) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
  primary_ = primary;
}

std::vector<MonitorInfo> WindowTable::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::optional<MonitorInfo> WindowTable::primary_monitor() const {
  std::lock_guard lock(mutex_);
  // Covers an empty list as well as an index past its end, since set_monitors stores the index
  // unchecked.
  if (primary_ >= monitors_.size()) return std::nullopt;
  return monitors_[primary_];
}

void WindowTable::set_cursor(std::optional<ScreenPoint> position) {
  std::lock_guard lock(mutex_);
  cursor_ = position;
}

std::optional<ScreenPoint> WindowTable::cursor() const {
  std::lock_guard lock(mutex_);
  return cursor_;
}

void WindowTable::add_window(WindowInfo window) {
  std::lock_guard lock(mutex_);
  // Handles stay unique: adding a window whose handle is already present replaces the whole entry
  // in its old place.
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const WindowInfo& w) { return w.handle == window.handle; });
  if (it != windows_.end()) {
    *it = std::move(window);
  } else {
    windows_.push_back(std::move(window));
  }
}

void WindowTable::remove_window(WindowHandle handle) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](const WindowInfo& w) { return w.handle == handle; });
  // The foreground must name a window in the table; set_foreground refuses unknown handles for the
  // same reason.
  if (foreground_ == handle) foreground_.reset();
}

std::optional<WindowInfo> WindowTable::window(WindowHandle handle) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_)
    if (w.handle == handle) return w;
  return std::nullopt;
}

WindowHandle WindowTable::root_of(WindowHandle handle) const {
  std::lock_guard lock(mutex_);
  // Searches without locking, as the lock is already held here.
  auto find = [&](WindowHandle h) -> const WindowInfo* {
    for (const auto& w : windows_)
      if (w.handle == h) return &w;
    return nullptr;
  };
  const WindowInfo* w = find(handle);
  // 0 stands for no window, both as this answer and as the parent of a top-level window.
  if (w == nullptr) return 0;
  // A cycle of parents (a test's mistake) ends at the window reached last.
  for (std::size_t steps = 0; w->parent != 0 && steps < windows_.size(); ++steps) {
    const WindowInfo* parent = find(w->parent);
    // A parent that is not in the table ends the climb, and the last window known counts as the
    // root.
    if (parent == nullptr) break;
    w = parent;
  }
  return w->handle;
}

// Lists all descendants, not just direct children, depth first: each child is followed by its own
// subtree before its next sibling.
std::vector<WindowHandle> WindowTable::children_of(WindowHandle handle) const {
  std::lock_guard lock(mutex_);
  std::vector<WindowHandle> out;
  std::function<void(WindowHandle, int)> walk = [&](WindowHandle parent, int depth) {
    // Bounds the recursion when parent links form a cycle, which would otherwise never end.
    if (depth > 64) return;
    for (const auto& w : windows_) {
      // A window that is its own parent is skipped, or it would be listed as its own child.
      if (w.parent != parent || w.handle == parent) continue;
      out.push_back(w.handle);
      walk(w.handle, depth + 1);
    }
  };
  walk(handle, 0);
  return out;
}

// The caller must hold mutex_. Taking it again here would lock a std::mutex twice on one thread,
// which is undefined.
std::optional<MonitorInfo> WindowTable::monitor_of_locked(const WindowInfo& window) const {
  // A monitor set on the window itself wins over the one worked out from its bounds.
  if (window.monitor) return window.monitor;
  if (!window.bounds) return std::nullopt;
  // The centre decides for a window that spans two monitors: at x 1800 and 400 wide its centre is
  // at 2000, so it belongs to a monitor that starts at 1920.
  const ScreenPoint centre{window.bounds->x + window.bounds->width / 2, window.bounds->y + window.bounds->height / 2};
  for (const auto& m : monitors_)
    if (m.bounds.contains(centre)) return m;
  return std::nullopt;
}

std::optional<MonitorInfo> WindowTable::monitor_of(WindowHandle handle) const {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_)
    if (w.handle == handle) return monitor_of_locked(w);
  return std::nullopt;
}

std::optional<WindowHandle> WindowTable::foreground() const {
  std::lock_guard lock(mutex_);
  return foreground_;
}

bool WindowTable::set_foreground(WindowHandle handle) {
  std::lock_guard lock(mutex_);
  if (std::none_of(windows_.begin(), windows_.end(), [&](const WindowInfo& w) { return w.handle == handle; }))
    return false;
  foreground_ = handle;
  return true;
}

void WindowTable::clear_foreground() {
  std::lock_guard lock(mutex_);
  foreground_.reset();
}

// An empty control removes the thread's entry, so focused_control then answers as for a thread
// never seen.
void WindowTable::set_focus(std::uint32_t thread_id, std::optional<WindowHandle> control) {
  std::lock_guard lock(mutex_);
  if (control) {
    focus_[thread_id] = *control;
  } else {
    focus_.erase(thread_id);
  }
}

std::optional<WindowHandle> WindowTable::focused_control(std::uint32_t thread_id) const {
  std::lock_guard lock(mutex_);
  auto it = focus_.find(thread_id);
  if (it == focus_.end()) return std::nullopt;
  return it->second;
}

base::Result<void, OsError> WindowTable::set_bounds(WindowHandle handle, ScreenRect bounds) {
  std::lock_guard lock(mutex_);
  // Counts attempts, so moves that fail or name an unknown window are included.
  ++moves_;
  // A failure set by fail_moves stays until it is replaced or cleared, and comes before the handle
  // is looked up, so even an unknown window gets it. The bounds stay as they were.
  if (move_failure_) return base::err(*move_failure_);
  for (auto& w : windows_) {
    if (w.handle != handle) continue;
    w.bounds = bounds;
    return {};
  }
  return base::err(OsError{"Invalid window handle.", 1400});
}

void WindowTable::fail_moves(std::optional<OsError> error) {
  std::lock_guard lock(mutex_);
  move_failure_ = std::move(error);
}

int WindowTable::moves() const {
  std::lock_guard lock(mutex_);
  return moves_;
}

namespace {
// Runs f on the window with this handle under the lock and tells whether there was one. As the
// lock is held, f must not call back into the table.
template <class F>
bool change(std::mutex& mutex, std::vector<WindowInfo>& windows, WindowHandle handle, F&& f) {
  std::lock_guard lock(mutex);
  for (auto& w : windows) {
    if (w.handle != handle) continue;
    f(w);
    return true;
  }
  return false;
}
}  // namespace

bool WindowTable::set_region(WindowHandle handle, std::optional<ScreenRect> region) {
  return change(mutex_, windows_, handle, [&](WindowInfo& w) { w.region = region; });
}

// Adds bits to those already set; none are cleared.
bool WindowTable::add_ex_style(WindowHandle handle, std::uint32_t bits) {
  return change(mutex_, windows_, handle, [&](WindowInfo& w) { w.ex_style |= bits; });
}

bool WindowTable::set_topmost(WindowHandle handle) {
  return change(mutex_, windows_, handle, [&](WindowInfo& w) { w.topmost = true; });
}

bool WindowTable::mark_no_activate_subclassed(WindowHandle handle) {
  return change(mutex_, windows_, handle, [&](WindowInfo& w) { w.no_activate_subclassed = true; });
}

std::optional<std::string> WindowTable::process_image(std::uint32_t process_id) const {
  {
    std::lock_guard lock(mutex_);
    auto it = images_.find(process_id);
    // An entry set to no path also answers here, so a process can be made to look unreadable
    // without asking /proc.
    if (it != images_.end()) return it->second;
  }
  // The lock is released by now, so the file system call does not hold up other users of the
  // table.
  if (process_id == 0) return std::nullopt;
  // The executable of a live process this user may read.
  std::string link = fmt::format("/proc/{}/exe", process_id);
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0) return std::nullopt;
  // readlink writes no terminator and returns the length, so the buffer is cut to it.
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

void WindowTable::set_process_image(std::uint32_t process_id, std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  images_[process_id] = std::move(path);
}

// Clears the monitors too and does not bring back the default one: primary_monitor is empty until
// set_monitors is called again.
void WindowTable::reset() {
  std::lock_guard lock(mutex_);
  monitors_.clear();
  primary_ = 0;
  cursor_.reset();
  windows_.clear();
  foreground_.reset();
  focus_.clear();
  move_failure_.reset();
  moves_ = 0;
  images_.clear();
}

MonitorInfo default_desktop_monitor() {
  MonitorInfo m;
  m.name = "\\\\.\\DISPLAY1";
  m.bounds = {0, 0, 1920, 1080};
  // 40 pixels shorter than the bounds, so code that mixes up the two areas gets different results.
  m.work_area = {0, 0, 1920, 1040};
  m.scale = 1.0;
  return m;
}

WindowTable& window_table() {
  // No display server is asked here: the pages open in a browser on whatever screen the user
  // has, so the program places its windows on one screen of the common size.
  static WindowTable* table = [] {
    // Never deleted, so the table can still be used while static objects are destroyed at exit.
    // The static's initialiser runs once, even when several threads make the first call together.
    auto* t = new WindowTable;
    t->set_monitors({default_desktop_monitor()});
    return t;
  }();
  return *table;
}

}  // namespace platform
