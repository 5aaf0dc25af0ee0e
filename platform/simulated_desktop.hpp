#pragma once
// A desktop for tests of the paste: applications with their windows (handle, root, process,
// executable, class), the foreground, integrity levels, the simulated keyboard with its hook chain
// and the clipboard. An application receives what passes the hook chain to it while it is in
// front: characters, Return and Tab, and on a paste chord (Ctrl+V, Shift+Insert, Ctrl+Shift+V) a
// read of the clipboard's text, which the test scripts as once, repeated, late or never.
//
// While it lives it is the keyboard hook system and the foreground facts in use, and it owns the
// window table (emptied at both ends).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foreground.hpp"
#include "platform/keyboard_hook.hpp"

namespace platform {

enum class ClipboardReads : std::uint8_t {
  Once,      // reads the text once at the chord
  Repeated,  // reads it three times at the chord (a program that asks again)
  Late,      // reads it when the test calls deliver_late_reads()
  Never,     // takes the chord but never reads
};

class SimulatedDesktop {
 public:
  SimulatedDesktop();
  ~SimulatedDesktop();
  SimulatedDesktop(const SimulatedDesktop&) = delete;
  SimulatedDesktop& operator=(const SimulatedDesktop&) = delete;

  // A top-level window of a new process (or of `process_id` when given), brought to the front.
  WindowHandle open_app(std::string exe_name, std::string class_name = "Notepad", std::uint32_t process_id = 0);
  // A window of this very process (the pill, the main window), brought to the front.
  WindowHandle open_own_window(std::string class_name);
  void focus(WindowHandle window);
  std::uint32_t process_of(WindowHandle window) const;

  // Integrity levels (0x2000 medium, 0x3000 high); none: the label cannot be read.
  void set_integrity(std::uint32_t process_id, std::optional<std::uint32_t> level);
  void set_unopenable(std::uint32_t process_id);

  void script_reads(WindowHandle window, ClipboardReads reads);
  // Runs the reads that Late windows held back.
  void deliver_late_reads();
  // Clipboard reads an application made, and the text it received (line breaks as "\n").
  int reads(WindowHandle window) const;
  std::string received_text(WindowHandle window) const;

  SimulatedKeyboard& keyboard() { return *keyboard_; }

 private:
  struct App {
    ClipboardReads reads = ClipboardReads::Once;
    int read_count = 0;
    int late = 0;
    std::u16string pending_units;  // a high surrogate waiting for its pair
    std::string text;
  };
  class Facts;
  void receive(const KeyboardHookEvent& event);
  void read_clipboard(WindowHandle window, int times);

  std::shared_ptr<SimulatedKeyboard> keyboard_;
  std::shared_ptr<Facts> facts_;
  std::unique_ptr<ScopedKeyboardHookSystem> scoped_keyboard_;
  std::unique_ptr<ScopedForegroundFacts> scoped_facts_;
  mutable std::mutex mutex_;
  std::map<WindowHandle, App> apps_;
  WindowHandle next_window_ = 0x1000;
  std::uint32_t next_process_ = 0;
};

}  // namespace platform
