#include "input.hpp"

namespace platform {

std::string_view key_name(Key key) {
  switch (key) {
    case Key::Return: return "Return";
    case Key::Control: return "Control";
    case Key::Meta: return "Meta";
  }
  return "";
}

std::unique_ptr<InputSimulator> make_input_simulator() { return std::make_unique<NullInputSimulator>(); }

void SimulatedInput::fail_event(std::size_t event_number, std::string error) {
  std::lock_guard lock(mutex_);
  fail_at_ = attempts_ + event_number;
  fail_text_ = std::move(error);
}

std::vector<KeyEvent> SimulatedInput::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::size_t SimulatedInput::attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

void SimulatedInput::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
  attempts_ = 0;
  fail_at_.reset();
  fail_text_.clear();
}

base::Result<void, std::string> SimulatedInput::key(Key key, Direction direction) {
  std::lock_guard lock(mutex_);
  std::size_t number = attempts_++;
  if (fail_at_ && *fail_at_ == number) return base::err(fail_text_);
  events_.push_back(KeyEvent{key, direction});
  return {};
}

}  // namespace platform
