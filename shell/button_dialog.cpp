#include "shell/button_dialog.hpp"

#include <fmt/format.h>

#include "shell/services.hpp"
#include "base/thread.hpp"

namespace shell {

DialogAnswer HeadlessButtonDialogs::ask(const ButtonDialog&) { return DialogAnswer::Closed; }

DialogAnswer ScriptedButtonDialogs::ask(const ButtonDialog& dialog) {
  std::lock_guard lock(mutex_);
  shown_.push_back(dialog);
  changed_.notify_all();
  return answer_;
}

void ScriptedButtonDialogs::settled() {
  std::lock_guard lock(mutex_);
  ++settled_;
  changed_.notify_all();
}

void ScriptedButtonDialogs::set_answer(DialogAnswer answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

std::vector<ButtonDialog> ScriptedButtonDialogs::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

void ScriptedButtonDialogs::wait_settled(std::size_t count) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return settled_ >= count; });
}

base::Result<void, std::string> show_button_dialog(App& app, ButtonDialog dialog,
                                                   std::function<void(DialogAnswer)> then) {
  std::shared_ptr<ButtonDialogService> dialogs = service<ButtonDialogService>(app);
  if (!dialogs) dialogs = std::make_shared<HeadlessButtonDialogs>();
  auto thread = base::spawn_thread("dialog-answer", 0, [dialogs, dialog = std::move(dialog), then = std::move(then)] {
    const DialogAnswer answer = dialogs->ask(dialog);
    if (then) then(answer);
    dialogs->settled();
  });
  if (!thread) return base::err(fmt::format("the dialog's thread did not start: {}", thread.error().message()));
  thread->detach();
  return {};
}

}  // namespace shell
