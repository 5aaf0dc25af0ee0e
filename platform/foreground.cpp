#include "platform/foreground.hpp"

#include <unistd.h>

#include "base/ascii.hpp"
#include "platform/window_manager.hpp"

namespace platform {

namespace {

constinit ServiceSlot<ForegroundFacts> facts_slot{[]() -> std::shared_ptr<ForegroundFacts> {
  return std::make_shared<DesktopForegroundFacts>();
}};

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<ForegroundWindow> foreground_window() {
  auto& table = window_table();
  auto handle = table.foreground();
  if (!handle) return std::nullopt;
  ForegroundWindow out;
  out.handle = *handle;
  out.root = table.root_of(*handle);
  if (out.root == 0) out.root = *handle;
  if (auto root = table.window(out.root)) out.process_id = root->process_id;
  return out;
}

bool set_foreground_window(WindowHandle handle) { return handle != 0 && window_table().set_foreground(handle); }

std::string image_file_name(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::optional<ForegroundApp> DesktopForegroundFacts::foreground_app() {
  auto& table = window_table();
  auto handle = table.foreground();
  if (!handle) return std::nullopt;
  auto window = table.window(*handle);
  if (!window || window->process_id == 0) return std::nullopt;
  auto image = table.process_image(window->process_id);
  if (!image) return std::nullopt;
  std::string name = image_file_name(*image);
  if (name.empty()) return std::nullopt;
  return ForegroundApp{window->process_id, std::move(name)};
}

std::optional<FocusedControl> ForegroundFacts::focused_control() {
  auto& table = window_table();
  auto front = table.foreground();
  if (!front) return std::nullopt;
  auto window = table.window(*front);
  if (!window) return std::nullopt;
  auto focused = table.focused_control(window->thread_id);
  if (!focused) return std::nullopt;
  auto control = table.window(*focused);
  if (!control) return std::nullopt;
  return FocusedControl{control->class_name, control->style};
}

bool focused_control_is_edit() {
  auto control = foreground_facts()->focused_control();
  if (!control) return false;
  const std::string lower = base::ascii_lower(control->class_name);
  const bool edit = lower == "edit" || lower.find(".edit.") != std::string::npos;
  return edit && (control->style & 0x20u) != 0;
}

bool ForegroundApp::is_own_process() const { return process_id != 0 && process_id == current_process_id(); }

std::shared_ptr<ForegroundFacts> foreground_facts() { return facts_slot.get(); }

std::shared_ptr<ForegroundFacts> install_foreground_facts(std::shared_ptr<ForegroundFacts> facts) {
  return facts_slot.install(std::move(facts));
}

base::Result<bool, std::string> DesktopForegroundFacts::focused_field_is_password() {
  return base::err(std::string("no accessibility interface to ask for the focused element"));
}

base::Result<std::optional<std::uint32_t>, std::string> ForegroundFacts::process_integrity_level(std::uint32_t) {
  return std::optional<std::uint32_t>(kMediumIntegrity);
}

void SimulatedForeground::set_integrity_level(std::uint32_t process_id, std::optional<std::uint32_t> level) {
  std::lock_guard lock(mutex_);
  integrity_[process_id] = level;
}

void SimulatedForeground::set_unopenable(std::uint32_t process_id) {
  std::lock_guard lock(mutex_);
  integrity_[process_id] = std::nullopt;
}

base::Result<std::optional<std::uint32_t>, std::string> SimulatedForeground::process_integrity_level(
    std::uint32_t process_id) {
  std::lock_guard lock(mutex_);
  auto it = integrity_.find(process_id);
  if (it == integrity_.end()) return std::optional<std::uint32_t>(kMediumIntegrity);
  if (!it->second) return base::err(std::string("Access is denied. (os error 5)"));
  return *it->second;
}

void SimulatedForeground::set_foreground(std::string exe_name, std::uint32_t process_id) {
  if (process_id == 0) process_id = current_process_id() + 1;
  std::lock_guard lock(mutex_);
  app_ = ForegroundApp{process_id, std::move(exe_name)};
}

void SimulatedForeground::set_own_window(std::string exe_name) {
  std::lock_guard lock(mutex_);
  app_ = ForegroundApp{current_process_id(), std::move(exe_name)};
}

void SimulatedForeground::clear_foreground() {
  std::lock_guard lock(mutex_);
  app_.reset();
}

void SimulatedForeground::set_password_answer(bool is_password) {
  std::lock_guard lock(mutex_);
  is_password_ = is_password;
  failure_.reset();
}

void SimulatedForeground::fail_password_test(std::string error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

void SimulatedForeground::hold_password_answer() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void SimulatedForeground::release_password_answer() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

int SimulatedForeground::password_queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

int SimulatedForeground::waiting_password_queries() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void SimulatedForeground::wait_for_waiting_password_queries(int count) const {
  std::unique_lock lock(mutex_);
  waiting_changed_.wait(lock, [&] { return waiting_ >= count; });
}

void SimulatedForeground::set_focused_control(std::optional<FocusedControl> control) {
  std::lock_guard lock(mutex_);
  focused_control_ = std::move(control);
}

std::optional<FocusedControl> SimulatedForeground::focused_control() {
  std::lock_guard lock(mutex_);
  return focused_control_;
}

std::optional<ForegroundApp> SimulatedForeground::foreground_app() {
  std::lock_guard lock(mutex_);
  return app_;
}

base::Result<bool, std::string> SimulatedForeground::focused_field_is_password() {
  std::unique_lock lock(mutex_);
  ++queries_;
  if (held_) {
    ++waiting_;
    waiting_changed_.notify_all();
    released_.wait(lock, [&] { return !held_; });
    --waiting_;
  }
  if (failure_) return base::err(*failure_);
  return is_password_;
}

}  // namespace platform
