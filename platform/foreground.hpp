#pragma once
// Facts about the window in front: which program owns it, and whether the element with the
// keyboard focus is a password field (the accessibility interface's answer, which can be slow).
//
// One implementation serves the process at a time. This system's reads the window manager's table
// and has no accessibility interface for the password test; tests install a simulated one and say
// which program has the focus and what the password test answers, and when.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/service_slot.hpp"

namespace platform {

struct ForegroundApp {
  std::uint32_t process_id = 0;
  std::string exe_name;  // the executable's file name with its extension, no folder

  // The window in front belongs to this very process (its own main window, say).
  bool is_own_process() const;
  friend bool operator==(const ForegroundApp&, const ForegroundApp&) = default;
};

std::uint32_t current_process_id();

// ---- the window in front, as the window manager tells it

// A native window handle; 0 is no window.
using WindowHandle = std::uint64_t;

struct ForegroundWindow {
  WindowHandle handle = 0;
  WindowHandle root = 0;         // its root ancestor; the window itself when it has none
  std::uint32_t process_id = 0;  // 0 when the process cannot be read
  friend bool operator==(const ForegroundWindow&, const ForegroundWindow&) = default;
};

// Nothing when no window has the foreground.
std::optional<ForegroundWindow> foreground_window();
// Brings the window to the front; false when the system refuses (no such window).
bool set_foreground_window(WindowHandle handle);

// The control with the keyboard focus in the foreground window's thread: its window class and
// style bits.
struct FocusedControl {
  std::string class_name;
  std::uint32_t style = 0;
  friend bool operator==(const FocusedControl&, const FocusedControl&) = default;
};

class ForegroundFacts {
 public:
  virtual ~ForegroundFacts() = default;
  // Nothing when the foreground window's thread has no focused control.
  virtual std::optional<FocusedControl> focused_control();
  // Nothing when there is no foreground window or its process cannot be read.
  virtual std::optional<ForegroundApp> foreground_app() = 0;
  // The error is the accessibility interface's failure, as a text for the log.
  virtual base::Result<bool, std::string> focused_field_is_password() = 0;
  // The integrity level of a process's token (0x2000 medium, 0x3000 high): the level, none when
  // the token has no readable label, or the error when the process cannot be opened for a
  // limited query. This system has no integrity levels: every process runs at medium.
  virtual base::Result<std::optional<std::uint32_t>, std::string> process_integrity_level(std::uint32_t process_id);
};

inline constexpr std::uint32_t kMediumIntegrity = 0x2000;
inline constexpr std::uint32_t kHighIntegrity = 0x3000;

// The implementation in use; never null.
std::shared_ptr<ForegroundFacts> foreground_facts();
// Puts another implementation in use and gives back the one it replaces (null puts the
// system's own back).
std::shared_ptr<ForegroundFacts> install_foreground_facts(std::shared_ptr<ForegroundFacts> facts);

using ScopedForegroundFacts = ScopedService<ForegroundFacts, install_foreground_facts>;

// The focused control is a classic edit box ("edit", or a class holding ".edit.", in any case)
// with the password style bit: what is typed there is hidden.
bool focused_control_is_edit();

// The last component of an image path, after the last backslash or slash.
std::string image_file_name(std::string_view path);

// This system's: the foreground program is the window table's (window_manager.hpp), and the
// password test fails (there is no accessibility interface to ask).
class DesktopForegroundFacts final : public ForegroundFacts {
 public:
  std::optional<ForegroundApp> foreground_app() override;
  base::Result<bool, std::string> focused_field_is_password() override;
};

// Says what the test tells it. Safe to drive from one thread while another asks.
class SimulatedForeground final : public ForegroundFacts {
 public:
  // "notepad.exe has the focus"; a process id of 0 picks one that is not this process.
  void set_foreground(std::string exe_name, std::uint32_t process_id = 0);
  // This process's own window is in front.
  void set_own_window(std::string exe_name = "kvisla.exe");
  void clear_foreground();

  // The focused control's class and style; none: no control has the focus.
  void set_focused_control(std::optional<FocusedControl> control);
  void set_password_answer(bool is_password);
  void fail_password_test(std::string error);
  // From now on a password test waits until release_password_answer (a slow accessibility
  // interface); the answer it then gives is the one set at that time.
  void hold_password_answer();
  void release_password_answer();
  // Password tests asked so far, and those waiting on a hold right now.
  int password_queries() const;
  int waiting_password_queries() const;
  // Returns once this many password tests wait on a hold.
  void wait_for_waiting_password_queries(int count) const;

  std::optional<ForegroundApp> foreground_app() override;
  base::Result<bool, std::string> focused_field_is_password() override;
  std::optional<FocusedControl> focused_control() override;

  // A process's integrity level (none: its label cannot be read); unknown processes run at medium.
  void set_integrity_level(std::uint32_t process_id, std::optional<std::uint32_t> level);
  // The process cannot be opened to read its level.
  void set_unopenable(std::uint32_t process_id);
  base::Result<std::optional<std::uint32_t>, std::string> process_integrity_level(std::uint32_t process_id) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::optional<std::optional<std::uint32_t>>> integrity_;  // outer none: cannot open
  std::condition_variable released_;
  mutable std::condition_variable waiting_changed_;
  std::optional<ForegroundApp> app_;
  std::optional<FocusedControl> focused_control_;
  bool is_password_ = false;
  std::optional<std::string> failure_;
  bool held_ = false;
  int queries_ = 0;
  int waiting_ = 0;
};

}  // namespace platform
