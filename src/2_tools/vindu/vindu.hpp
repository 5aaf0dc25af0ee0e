#pragma once
// Questions about the application the user works in: the executable of a process, the child
// windows of a window, whether the focus sits in a password edit box, and which program owns
// the foreground window (looking through the host that frames packaged applications). Plain
// functions on the window manager's table; any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foreground.hpp"

namespace kvisl::vindu {

// The lower-cased file name of the process's executable; none when the process cannot be read.
std::optional<std::string> process_image_path(std::uint32_t process_id);

struct ChildWindow {
  std::string class_name;
  std::uint32_t process_id = 0;
  friend bool operator==(const ChildWindow&, const ChildWindow&) = default;
};
// One step of a child-window enumeration: appends the window's record; always asks for the next.
bool collect_child_window(platform::WindowHandle window, std::vector<ChildWindow>& list);

// The focused control of the foreground window's thread is an edit box with the password style.
bool focused_control_is_edit();

struct ForegroundApp {
  std::optional<std::string> exe;  // lower case; none when it cannot be found
  bool window_found = false;       // a foreground window of a process with a nonzero id
  std::uint32_t pid = 0;           // the foreground window's process, 0 when there is none
  friend bool operator==(const ForegroundApp&, const ForegroundApp&) = default;
};
inline constexpr std::string_view kFrameHostExe = "applicationframehost.exe";
inline constexpr std::string_view kCoreWindowClass = "Windows.UI.Core.CoreWindow";

ForegroundApp foreground_app_exe();

}  // namespace kvisl::vindu
