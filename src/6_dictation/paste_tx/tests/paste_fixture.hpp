#pragma once
// A paste inside the test process: a simulated desktop with a notepad in front, the application's
// input simulator injecting through the desktop's hook chain, the settings in a scratch store and
// the paste's waits in test time. The test thread is the main thread: it runs the posted input
// requests and moves test time while the paste waits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "base/testing/await.hpp"
#include "shell/application.hpp"
#include "platform/clipboard.hpp"
#include "1_ground/clipboard/clipboard_text.hpp"
#include "7_commands/commands/shortcut_init.hpp"
#include "2_tools/auto_rett/auto_rett.hpp"
#include "listener/listener.hpp"
#include "3_managers/model/tests/model_fixture.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "6_dictation/paste_tx/paste.hpp"
#include "6_dictation/paste_tx/reliable.hpp"
#include "platform/simulated_desktop.hpp"
#include "test_time.hpp"
#include "platform/window_manager.hpp"

namespace vimse::paste_tx::testing {

using namespace std::chrono_literals;
using Answer = base::Result<void, std::string>;

inline std::optional<std::string> clipboard_text() {
  auto bytes = platform::system_clipboard().read_as_other_program(platform::kCfUnicodeText);
  return bytes ? platform::text_of_unicode_bytes(*bytes) : std::nullopt;
}

class PasteFixture : public model::testing::ManagerFixture {
 protected:
  void SetUp() override {
    ManagerFixture::SetUp();
    platform::system_clipboard().reset();
    *last_clipboard_write().lock() = LastClipboardWrite{};
    *::kvisl::auto_rett::last_paste().lock() = ::kvisl::auto_rett::LastPaste{};
    overlay::reset_overlay_state();
    overlay::set_overlay_clock(&pill_clock_);
    overlay::set_error_sound([](shell::App&) {});
    desktop_ = std::make_unique<platform::SimulatedDesktop>();
    notepad_ = desktop_->open_app("notepad.exe", "Notepad");
    shell::AppConfig config;
    config.serve_pages = false;
    app_ = shell::AppBuilder().build(config).value();
    app_->manage(std::shared_ptr<SettingsStore>(settings_.get(), [](SettingsStore*) {}));
    app_->manage(InputSimulatorState{std::make_shared<base::PoisonMutex<std::unique_ptr<platform::InputSimulator>>>(
        platform::make_input_simulator(vimse_keys::SIMULATED_INPUT_MARKER))});
    app_->listen("paste-error", [this](std::string_view) { ++paste_errors_; });
    set_paste_clock(&clock_);
    settings([](AppSettings& s) {
      s.paste_delay_ms = 60;
      s.paste_delay_after_ms = 60;
    });
    // The user's clipboard before the paste.
    platform::system_clipboard().write_as_other_program(
        {{platform::kCfUnicodeText, platform::unicode_text_bytes("gammel")}});
  }
  void TearDown() override {
    // A reliable paste's window settles and ends in test time.
    pump_until([] { return current_reliable_job() == nullptr; });
    for (int i = 0; i < 100 && overlay::running_overlay_timers() > 0; ++i) {
      overlay::wait_for_overlay_timers_asleep(pill_clock_);
      if (overlay::running_overlay_timers() == 0) break;
      pill_clock_.advance(5s);
    }
    overlay::wait_for_overlay_timers();
    set_paste_clock(nullptr);
    app_.reset();
    desktop_.reset();
    overlay::set_error_sound(nullptr);
    overlay::set_overlay_clock(nullptr);
    overlay::reset_overlay_state();
    platform::system_clipboard().reset();
    ManagerFixture::TearDown();
  }

  void settings(const std::function<void(AppSettings&)>& change) {
    settings_->update([&](AppSettings& s) {
      change(s);
      return true;
    });
  }

  // Runs the main thread's requests until `done` or the real-time limit. Test time moves only
  // here, and only onto the next deadline that something waits for, once nothing else is under
  // way: a paste's wait lasts exactly its test time, whatever the load.
  template <class Done>
  bool pump_until(Done done) {
    const auto end = std::chrono::steady_clock::now() + base::testing::kEventLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      const bool quiet = other_threads_blocked();
      const std::size_t served = app_->run_pending();
      if (step_) step_();
      if (quiet && served == 0) clock_.advance_to_next_deadline();
      std::this_thread::yield();
    }
    return true;
  }

  // `body` on a paste thread, this thread serving it as the main thread.
  template <class Body>
  auto drive(Body body) {
    using R = decltype(body());
    std::promise<R> promise;
    auto future = promise.get_future();
    std::thread paste([&] { promise.set_value(body()); });
    const auto is_ready = [&] { return future.wait_for(0s) == std::future_status::ready; };
    const bool ended = pump_until(is_ready);
    if (!ended) {
      // The paste may wait in test time that only this thread moves: it moves on, onto each
      // deadline whether or not the rest of the process is quiet, so the case fails instead of
      // joining for good. A paste that still does not end cannot be joined, nor left running on
      // this frame.
      const auto end = std::chrono::steady_clock::now() + 10s;
      while (!is_ready() && std::chrono::steady_clock::now() < end) {
        app_->run_pending();
        clock_.advance_to_next_deadline();
        std::this_thread::yield();
      }
      if (!is_ready()) {
        ADD_FAILURE() << "the paste did not end, nor after its test time was moved on";
        std::fflush(stdout);
        std::abort();
      }
    }
    paste.join();
    if (step_) step_();
    EXPECT_TRUE(ended) << "the paste did not end";
    return future.get();
  }
  Answer paste(std::string text) {
    return drive([&] { return paste_transcript(*app_, text); });
  }

  std::vector<platform::KeyboardInput> injected_keys() {
    std::vector<platform::KeyboardInput> out;
    for (const auto& in : desktop_->keyboard().injected())
      if ((in.flags & platform::KEYEVENTF_UNICODE) == 0) out.push_back(in);
    return out;
  }

  // Open to the tests' tables.
 public:
  SteppedClock clock_;
  base::ManualClock pill_clock_;
  std::unique_ptr<platform::SimulatedDesktop> desktop_;
  platform::WindowHandle notepad_ = 0;
  std::unique_ptr<shell::App> app_;
  std::function<void()> step_;
  std::atomic<int> paste_errors_{0};
};

}  // namespace vimse::paste_tx::testing
