/*
 * Answers which program and which kind of control the user is working in, by reading the
 * platform's window table. Both foreground queries start at the foreground window and stop at the
 * first lookup that finds nothing, giving false or what is known so far. Executable names come out
 * in lower case, so they can be compared directly with the lower-case host name. Nothing is kept
 * between calls.
 */
#include "2_tools/vindu/vindu.hpp"

#include "base/ascii.hpp"
#include "base/unicode.hpp"
#include "platform/window_manager.hpp"

namespace kvisl::vindu {

namespace {
// Class names are read into a buffer of 128 UTF-16 units.
std::string class_name_of(const platform::WindowInfo& w) {
  // One of the 128 units goes to the terminator, so a class name of 200 characters comes back as
  // its first 127.
  return std::string(base::unicode::truncate_chars(w.class_name, 127));
}
}  // namespace

std::optional<std::string> process_image_path(std::uint32_t process_id) {
  auto image = platform::window_table().process_image(process_id);
  if (!image) return std::nullopt;
  std::string name = base::unicode::to_lower(platform::image_file_name(base::unicode::from_utf8_lossy(*image)));
  if (name.empty()) return std::nullopt;
  return name;
}

// A window that is no longer in the table still adds a record, with an empty class and process id
// 0, so the list has one entry per call.
bool collect_child_window(platform::WindowHandle window, std::vector<ChildWindow>& list) {
  auto info = platform::window_table().window(window);
  ChildWindow child;
  if (info) {
    child.class_name = class_name_of(*info);
    child.process_id = info->process_id;
  }
  list.push_back(std::move(child));
  return true;
}

bool focused_control_is_edit() {
  auto& table = platform::window_table();
  auto fg = table.foreground();
  if (!fg) return false;
  auto window = table.window(*fg);
  if (!window || window->thread_id == 0) return false;
  auto focus = table.focused_control(window->thread_id);
  if (!focus) return false;
  auto control = table.window(*focus);
  if (!control) return false;
  // The name is lowered before both comparisons: WindowsForms10.EDIT.app.0 matches through .edit.,
  // while RichEdit20W has no dots around its edit and is refused.
  const std::string cls = base::ascii_lower(class_name_of(*control));
  // Toolkits derive edit classes whose names carry EDIT between dots.
  if (cls != "edit" && cls.find(".edit.") == std::string::npos) return false;
  return (control->style & platform::kEsPassword) != 0;
}

// The pid is that of the foreground window even when the name comes from an inner process: a frame
// of process 100 around a core window of process 200 gives the name of 200 with pid 100.
ForegroundApp foreground_app_exe() {
  auto& table = platform::window_table();
  auto fg = table.foreground();
  if (!fg) return {};
  auto window = table.window(*fg);
  if (!window || window->process_id == 0) return {};
  ForegroundApp out;
  out.window_found = true;
  out.pid = window->process_id;
  out.exe = process_image_path(window->process_id);
  if (!out.exe || *out.exe != kFrameHostExe) return out;

  // A packaged application: its own process owns the core window inside the host's frame.
  auto again = table.foreground();
  if (!again) return out;
  platform::WindowHandle root = table.root_of(*again);
  // A root of 0 means none was reported; the window itself then serves as the root.
  if (root == 0) root = *again;
  auto root_info = table.window(root);
  if (!root_info || root_info->process_id == 0) return out;
  std::vector<ChildWindow> children;
  for (platform::WindowHandle child : table.children_of(root))
    if (!collect_child_window(child, children)) break;
  // The first core window owned by another process decides. If its name can't be read, the host's
  // name stays and no later child is tried.
  for (const auto& child : children) {
    if (child.class_name != kCoreWindowClass || child.process_id == root_info->process_id) continue;
    if (auto inner = process_image_path(child.process_id)) out.exe = std::move(inner);
    break;
  }
  return out;
}

}  // namespace kvisl::vindu
