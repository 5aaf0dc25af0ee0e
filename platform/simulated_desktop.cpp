/*
 * Plays the applications of a test against the window table, the clipboard and the simulated
 * keyboard, and records for each window what it receives. Key events arrive through the callback
 * the constructor sets, go to the root of the foreground window, and either add text to its record
 * or, on a paste chord, lead to clipboard reads now or at deliver_late_reads(). mutex_ guards the
 * records and counters; it is released before calls into the window table or the clipboard, and
 * before read_clipboard, which locks it again.
 */
#include "platform/simulated_desktop.hpp"

#include "platform/clipboard.hpp"
#include "base/unicode.hpp"
#include "platform/window_manager.hpp"

namespace platform {

// The foreground program as the window table tells it, with the test's integrity levels.
class SimulatedDesktop::Facts final : public ForegroundFacts {
 public:
  std::optional<ForegroundApp> foreground_app() override { return desktop_.foreground_app(); }
  base::Result<bool, std::string> focused_field_is_password() override { return false; }
  // A process without an entry counts as medium. An entry whose outer optional is empty gives the
  // access error; an empty inner one is a success without a level, so callers can tell the two
  // cases apart.
  base::Result<std::optional<std::uint32_t>, std::string> process_integrity_level(std::uint32_t process_id) override {
    std::lock_guard lock(mutex_);
    auto it = levels_.find(process_id);
    if (it == levels_.end()) return std::optional<std::uint32_t>(kMediumIntegrity);
    if (!it->second) return base::err(std::string("Access is denied. (os error 5)"));
    return *it->second;
  }
  void set(std::uint32_t process_id, std::optional<std::optional<std::uint32_t>> level) {
    std::lock_guard lock(mutex_);
    levels_[process_id] = level;
  }

 private:
  DesktopForegroundFacts desktop_;
  std::mutex mutex_;
  std::map<std::uint32_t, std::optional<std::optional<std::uint32_t>>> levels_;  // outer none: cannot open
};

SimulatedDesktop::SimulatedDesktop()
    : keyboard_(std::make_shared<SimulatedKeyboard>()), facts_(std::make_shared<Facts>()) {
  window_table().reset();
  scoped_keyboard_ = std::make_unique<ScopedKeyboardHookSystem>(keyboard_);
  scoped_facts_ = std::make_unique<ScopedForegroundFacts>(facts_);
  // Generated ids start above this process's own, so an opened application is not mistaken for the
  // program: with own id 500, the first gets 600 and the next 601.
  next_process_ = current_process_id() + 100;
  keyboard_->set_application([this](const KeyboardHookEvent& event) { receive(event); });
}

SimulatedDesktop::~SimulatedDesktop() {
  // The callback holds a plain pointer to this object while the keyboard is shared, so it is
  // cleared first. The replaced services then go back in reverse order of their installation.
  keyboard_->set_application(nullptr);
  scoped_facts_.reset();
  scoped_keyboard_.reset();
  window_table().reset();
}

WindowHandle SimulatedDesktop::open_app(std::string exe_name, std::string class_name, std::uint32_t process_id) {
  WindowHandle handle = 0;
  {
    std::lock_guard lock(mutex_);
    handle = next_window_++;
    if (process_id == 0) process_id = next_process_++;
    // Indexing creates the record with its defaults, one read per chord and no text.
    apps_[handle];
  }
  WindowInfo info;
  info.handle = handle;
  info.class_name = std::move(class_name);
  info.process_id = process_id;
  info.thread_id = process_id;
  window_table().add_window(info);
  window_table().set_process_image(process_id, "C:\\Program Files\\" + exe_name);
  window_table().set_foreground(handle);
  return handle;
}

WindowHandle SimulatedDesktop::open_own_window(std::string class_name) {
  return open_app("kvisla.exe", std::move(class_name), current_process_id());
}

void SimulatedDesktop::focus(WindowHandle window) { window_table().set_foreground(window); }

std::uint32_t SimulatedDesktop::process_of(WindowHandle window) const {
  auto info = window_table().window(window);
  return info ? info->process_id : 0;
}

void SimulatedDesktop::set_integrity(std::uint32_t process_id, std::optional<std::uint32_t> level) {
  // The explicit wrapping keeps the outer optional filled even when level is empty, meaning an
  // unreadable label; a bare nullopt, as in set_unopenable, means the process cannot be opened.
  facts_->set(process_id, std::optional<std::optional<std::uint32_t>>(level));
}

void SimulatedDesktop::set_unopenable(std::uint32_t process_id) { facts_->set(process_id, std::nullopt); }

void SimulatedDesktop::script_reads(WindowHandle window, ClipboardReads reads) {
  std::lock_guard lock(mutex_);
  // Counts from the next chord on; late reads already held back stay due.
  apps_[window].reads = reads;
}

int SimulatedDesktop::reads(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  auto it = apps_.find(window);
  return it == apps_.end() ? 0 : it->second.read_count;
}

std::string SimulatedDesktop::received_text(WindowHandle window) const {
  std::lock_guard lock(mutex_);
  auto it = apps_.find(window);
  return it == apps_.end() ? std::string() : it->second.text;
}

void SimulatedDesktop::deliver_late_reads() {
  std::vector<std::pair<WindowHandle, int>> due;
  {
    std::lock_guard lock(mutex_);
    // Takes each count and zeroes it under the lock, so a second call does not deliver the same
    // reads again.
    for (auto& [handle, app] : apps_)
      if (app.late > 0) due.emplace_back(handle, std::exchange(app.late, 0));
  }
  // Each held chord is a paste of its own: two late chords give two reads and insert the text
  // twice, as the clipboard stands at delivery.
  for (auto [handle, count] : due)
    for (int i = 0; i < count; ++i) read_clipboard(handle, 1);
}

void SimulatedDesktop::read_clipboard(WindowHandle window, int times) {
  for (int i = 0; i < times; ++i) {
    auto bytes = system_clipboard().read_as_other_program(kCfUnicodeText);
    std::optional<std::string> text = bytes ? text_of_unicode_bytes(*bytes) : std::nullopt;
    std::lock_guard lock(mutex_);
    App& app = apps_[window];
    // Counted even when the clipboard gave no text.
    ++app.read_count;
    // A paste inserts the text once, however often the program asked for it.
    if (i == 0 && text) {
      std::string plain;
      // Drops a CR only when an LF follows, so "a\r\nb" becomes "a\nb" while a lone CR stays.
      for (std::size_t k = 0; k < text->size(); ++k)
        if (!((*text)[k] == '\r' && k + 1 < text->size() && (*text)[k + 1] == '\n')) plain.push_back((*text)[k]);
      app.text += plain;
    }
  }
}

void SimulatedDesktop::receive(const KeyboardHookEvent& event) {
  const bool down = event.message == WM_KEYDOWN || event.message == WM_SYSKEYDOWN;
  if (!down) return;
  auto front = window_table().foreground();
  if (!front) return;
  // A child window's keys go to its top-level window, where open_app made the record; a root of 0
  // falls back to the window itself.
  const WindowHandle window = window_table().root_of(*front) ? window_table().root_of(*front) : *front;
  const bool ctrl = keyboard_->is_down(VK_CONTROL);
  const bool shift = keyboard_->is_down(VK_SHIFT);
  // Shift is not checked for V, so Ctrl+Shift+V pastes too, while Insert needs Shift without Ctrl.
  const bool paste = (event.vk_code == 'V' && ctrl) || (event.vk_code == VK_INSERT && shift && !ctrl);
  if (paste) {
    ClipboardReads reads;
    {
      std::lock_guard lock(mutex_);
      App& app = apps_[window];
      reads = app.reads;
      if (reads == ClipboardReads::Late) ++app.late;
    }
    if (reads == ClipboardReads::Once) read_clipboard(window, 1);
    if (reads == ClipboardReads::Repeated) read_clipboard(window, 3);
    return;
  }
  std::lock_guard lock(mutex_);
  App& app = apps_[window];
  if (event.vk_code == VK_PACKET) {
    // A VK_PACKET event carries one UTF-16 unit in its scan code. A character beyond U+FFFF takes
    // two events: for U+1F600, 0xD83D waits here and 0xDE00 completes it, so both are converted
    // together rather than each being replaced as invalid.
    app.pending_units.push_back(static_cast<char16_t>(event.scan_code));
    const char16_t unit = app.pending_units.back();
    if (unit >= 0xD800 && unit <= 0xDBFF) return;  // the pair's second half follows
    app.text += base::unicode::from_utf16_lossy(app.pending_units);
    app.pending_units.clear();
  } else if (event.vk_code == VK_RETURN && !ctrl) {
    app.text += '\n';
  } else if (event.vk_code == VK_TAB && !ctrl) {
    app.text += '\t';
  }
}

}  // namespace platform
