#pragma once
// The window manager as the program sees it: the monitors, the cursor, the top-level windows
// with their children, the foreground window and the focused control of each thread, window
// bounds, regions and extended styles, and process image names.
//
// This system has no such window manager to ask, so one process-wide table stands in: it starts
// with one screen and no window (nothing in front), the program's own windows are added as they
// are created, and tests describe the desktop they need (reset() empties it). The foreground facts answer through it.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foreground.hpp"
#include "base/result.hpp"

namespace platform {

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// In physical pixels.
struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool contains(ScreenPoint p) const {
    return p.x >= x && static_cast<std::int64_t>(p.x) < static_cast<std::int64_t>(x) + width && p.y >= y &&
           static_cast<std::int64_t>(p.y) < static_cast<std::int64_t>(y) + height;
  }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct MonitorInfo {
  std::string name;
  ScreenRect bounds;
  ScreenRect work_area;  // the monitor less the task bar
  double scale = 1.0;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

// The style bit of an edit box that hides what is typed.
inline constexpr std::uint32_t kEsPassword = 0x20;
inline constexpr std::uint32_t kWsExNoActivate = 0x08000000;

struct WindowInfo {
  WindowHandle handle = 0;
  std::string class_name;
  std::uint32_t process_id = 0;
  std::uint32_t thread_id = 0;
  WindowHandle parent = 0;  // 0: a top-level window
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  std::optional<ScreenRect> bounds;
  // The monitor the window is on when a test says so; otherwise the monitor of the table that
  // holds the centre of its bounds.
  std::optional<MonitorInfo> monitor;
  // Recorded by the program's calls.
  std::optional<ScreenRect> region;  // relative to the window; none: the whole window
  bool topmost = false;
  bool no_activate_subclassed = false;
};

// An operating-system failure: its text and code.
struct OsError {
  std::string text;
  std::uint32_t code = 0;
  std::string message() const;  // "<text> (os error <code>)"
};

class WindowTable {
 public:
  // ---- monitors and the cursor
  void set_monitors(std::vector<MonitorInfo> monitors, std::size_t primary = 0);
  std::vector<MonitorInfo> monitors() const;
  std::optional<MonitorInfo> primary_monitor() const;
  void set_cursor(std::optional<ScreenPoint> position);
  std::optional<ScreenPoint> cursor() const;

  // ---- windows
  // Replaces a window with the same handle.
  void add_window(WindowInfo window);
  void remove_window(WindowHandle handle);
  std::optional<WindowInfo> window(WindowHandle handle) const;
  // The top-level ancestor; the window itself when it has no parent; 0 for an unknown window.
  WindowHandle root_of(WindowHandle handle) const;
  // The direct and indirect children, in the order they were added (depth first).
  std::vector<WindowHandle> children_of(WindowHandle handle) const;
  std::optional<MonitorInfo> monitor_of(WindowHandle handle) const;

  // ---- the foreground and the focus
  std::optional<WindowHandle> foreground() const;
  // False for an unknown window.
  bool set_foreground(WindowHandle handle);
  void clear_foreground();
  // The control with the keyboard focus in a thread's windows.
  void set_focus(std::uint32_t thread_id, std::optional<WindowHandle> control);
  std::optional<WindowHandle> focused_control(std::uint32_t thread_id) const;

  // ---- what the program does to windows
  // Moves and sizes; fails for an unknown window or when a test made the next moves fail.
  base::Result<void, OsError> set_bounds(WindowHandle handle, ScreenRect bounds);
  void fail_moves(std::optional<OsError> error);
  int moves() const;
  bool set_region(WindowHandle handle, std::optional<ScreenRect> region);
  bool add_ex_style(WindowHandle handle, std::uint32_t bits);
  bool set_topmost(WindowHandle handle);
  bool mark_no_activate_subclassed(WindowHandle handle);

  // ---- processes
  // The full image path of a process: a test's entry, else (on this system) procfs.
  std::optional<std::string> process_image(std::uint32_t process_id) const;
  // An entry of none: the process cannot be opened.
  void set_process_image(std::uint32_t process_id, std::optional<std::string> path);

  // Back to empty (tests).
  void reset();

 private:
  std::optional<MonitorInfo> monitor_of_locked(const WindowInfo& window) const;
  mutable std::mutex mutex_;
  std::vector<MonitorInfo> monitors_;
  std::size_t primary_ = 0;
  std::optional<ScreenPoint> cursor_;
  std::vector<WindowInfo> windows_;  // in the order they were added
  std::optional<WindowHandle> foreground_;
  std::map<std::uint32_t, WindowHandle> focus_;
  std::optional<OsError> move_failure_;
  int moves_ = 0;
  std::map<std::uint32_t, std::optional<std::string>> images_;
};

// The screen the table starts with: 1920 x 1080 at the origin, its task bar 40 pixels high.
MonitorInfo default_desktop_monitor();
// The process's table; it starts with the default screen and nothing else.
WindowTable& window_table();

}  // namespace platform
