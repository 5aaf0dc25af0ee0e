#include "platform/input.hpp"

#include <array>

#include "platform/keyboard_hook.hpp"
#include "base/unicode.hpp"

namespace platform {

namespace {

struct KeyInfo {
  std::string_view name;
  std::uint16_t vk;
  bool extended;
};

// In the order of Key.
constexpr std::array<KeyInfo, 21> kKeys = {{
    {"Return", VK_RETURN, false},   {"Control", VK_CONTROL, false}, {"Meta", VK_LWIN, true},
    {"Shift", VK_SHIFT, false},     {"Alt", VK_MENU, false},        {"Insert", VK_INSERT, true},
    {"Tab", VK_TAB, false},         {"Escape", VK_ESCAPE, false},   {"Backspace", VK_BACK, false},
    {"Delete", VK_DELETE, true},    {"Space", VK_SPACE, false},     {"Home", VK_HOME, true},
    {"End", VK_END, true},          {"LeftArrow", VK_LEFT, true},   {"RightArrow", VK_RIGHT, true},
    {"UpArrow", VK_UP, true},       {"DownArrow", VK_DOWN, true},   {"V", 'V', false},
    {"C", 'C', false},              {"A", 'A', false},              {"Z", 'Z', false},
}};

const KeyInfo& info(Key key) { return kKeys[static_cast<std::size_t>(key)]; }

// Injects through the keyboard hook system in use, each input tagged.
class HookInputSimulator final : public InputSimulator {
 public:
  explicit HookInputSimulator(std::uintptr_t extra_info) : extra_info_(extra_info) {}

  base::Result<void, std::string> key(Key key, Direction direction) override {
    return send_vk(info(key).vk, info(key).extended, direction);
  }
  base::Result<void, std::string> raw(std::uint16_t vk, Direction direction) override {
    return send_vk(vk, false, direction);
  }
  base::Result<void, std::string> text(std::string_view utf8) override {
    std::vector<KeyboardInput> inputs;
    for (char16_t unit : base::unicode::to_utf16(utf8)) {
      // Applications take a line break and a tab as their keys, not as characters.
      if (unit == u'\n' || unit == u'\t') {
        const std::uint16_t vk = unit == u'\n' ? VK_RETURN : VK_TAB;
        inputs.push_back(KeyboardInput{vk, 0, 0, 0, extra_info_});
        inputs.push_back(KeyboardInput{vk, 0, KEYEVENTF_KEYUP, 0, extra_info_});
        continue;
      }
      inputs.push_back(KeyboardInput{0, static_cast<std::uint16_t>(unit), KEYEVENTF_UNICODE, 0, extra_info_});
      inputs.push_back(
          KeyboardInput{0, static_cast<std::uint16_t>(unit), KEYEVENTF_UNICODE | KEYEVENTF_KEYUP, 0, extra_info_});
    }
    return send(inputs);
  }

 private:
  base::Result<void, std::string> send_vk(std::uint16_t vk, bool extended, Direction direction) {
    const std::uint32_t ext = extended ? KEYEVENTF_EXTENDEDKEY : 0;
    std::vector<KeyboardInput> inputs;
    if (direction != Direction::Release) inputs.push_back(KeyboardInput{vk, 0, ext, 0, extra_info_});
    if (direction != Direction::Press) inputs.push_back(KeyboardInput{vk, 0, ext | KEYEVENTF_KEYUP, 0, extra_info_});
    return send(inputs);
  }

  base::Result<void, std::string> send(const std::vector<KeyboardInput>& inputs) {
    if (inputs.empty()) return {};
    auto system = keyboard_hook_system();
    // The desktop here has no input injection and no application to type into.
    if (dynamic_cast<DesktopKeyboardHooks*>(system.get()) != nullptr) return {};
    const std::uint32_t sent = system->send_input(inputs);
    if (sent != inputs.size())
      return base::err("the system injected " + std::to_string(sent) + " of " + std::to_string(inputs.size()) +
                       " inputs");
    return {};
  }

  std::uintptr_t extra_info_;
};

}  // namespace

std::string_view key_name(Key key) { return info(key).name; }
std::uint16_t key_vk(Key key) { return info(key).vk; }
bool key_is_extended(Key key) { return info(key).extended; }

std::unique_ptr<InputSimulator> make_input_simulator(std::uintptr_t extra_info) {
  return std::make_unique<HookInputSimulator>(extra_info);
}

void SimulatedInput::fail_event(std::size_t event_number, std::string error) {
  std::lock_guard lock(mutex_);
  fail_at_ = attempts_ + event_number;
  fail_text_ = std::move(error);
}

std::vector<KeyEvent> SimulatedInput::events() const {
  std::lock_guard lock(mutex_);
  std::vector<KeyEvent> out;
  for (const auto& r : records_)
    if (r.kind == SimulatedInputRecord::Kind::Named) out.push_back(KeyEvent{r.key, r.direction});
  return out;
}

std::vector<SimulatedInputRecord> SimulatedInput::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::size_t SimulatedInput::attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

void SimulatedInput::clear() {
  std::lock_guard lock(mutex_);
  records_.clear();
  attempts_ = 0;
  fail_at_.reset();
  fail_text_.clear();
}

base::Result<void, std::string> SimulatedInput::accept(SimulatedInputRecord record) {
  std::lock_guard lock(mutex_);
  std::size_t number = attempts_++;
  if (fail_at_ && *fail_at_ == number) return base::err(fail_text_);
  records_.push_back(std::move(record));
  return {};
}

base::Result<void, std::string> SimulatedInput::key(Key key, Direction direction) {
  return accept(SimulatedInputRecord{SimulatedInputRecord::Kind::Named, key, 0, {}, direction});
}

base::Result<void, std::string> SimulatedInput::raw(std::uint16_t vk, Direction direction) {
  return accept(SimulatedInputRecord{SimulatedInputRecord::Kind::Raw, Key::Return, vk, {}, direction});
}

base::Result<void, std::string> SimulatedInput::text(std::string_view utf8) {
  return accept(SimulatedInputRecord{SimulatedInputRecord::Kind::Text, Key::Return, 0, std::string(utf8),
                                     Direction::Click});
}

}  // namespace platform
