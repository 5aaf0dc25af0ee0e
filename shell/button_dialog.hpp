#pragma once
// Native message boxes with a title, a message and two buttons with labels of the program's own.
// The question is prepared on the caller's thread and shown on a worker thread of its own, which
// waits for the answer and runs the follow-up there, so the main thread never blocks on a user.
//
// This system has no native message box (the windows are pages in a browser): the headless
// service answers every question as closed. Tests put a scripted one in place that answers with
// the first button, the second, or a close.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace shell {

class App;

struct ButtonDialog {
  std::string title;
  std::string message;
  std::string first_label;   // the confirming button
  std::string second_label;  // the declining button
  friend bool operator==(const ButtonDialog&, const ButtonDialog&) = default;
};

enum class DialogAnswer : std::uint8_t { First, Second, Closed };

class ButtonDialogService {
 public:
  virtual ~ButtonDialogService() = default;
  // Blocks until the user answers.
  virtual DialogAnswer ask(const ButtonDialog& dialog) = 0;
  // Called once the follow-up of a question has run (for tests that await it).
  virtual void settled() {}
};

class HeadlessButtonDialogs final : public ButtonDialogService {
 public:
  DialogAnswer ask(const ButtonDialog& dialog) override;
};

class ScriptedButtonDialogs final : public ButtonDialogService {
 public:
  DialogAnswer ask(const ButtonDialog& dialog) override;
  void settled() override;
  void set_answer(DialogAnswer answer);
  std::vector<ButtonDialog> shown() const;
  // Waits until `count` questions have been answered and their follow-ups have run.
  void wait_settled(std::size_t count) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  DialogAnswer answer_ = DialogAnswer::Closed;
  std::vector<ButtonDialog> shown_;
  std::size_t settled_ = 0;
};

// Shows the question on a new worker thread through the application's service (the headless one
// when none is managed as std::shared_ptr<ButtonDialogService>) and runs `then` there with the
// answer. Fails when no thread can be started; the question is then not asked.
base::Result<void, std::string> show_button_dialog(App& app, ButtonDialog dialog,
                                                   std::function<void(DialogAnswer)> then);

}  // namespace shell
