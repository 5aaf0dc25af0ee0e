#pragma once
// What the tests of the own hook's back end share: an application over a scratch settings store
// with the framework's shortcut service and a coordinator queue the test reads, the simulated
// desktop with a test clock for the keys manager, and the steps that let the manager's loop turn
// in test time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "shell/application.hpp"
#include "2_tools/auto_rett/auto_rett.hpp"
#include "platform/keyboard_hook.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/shortcut/tests/shortcut_app.hpp"
#include "5_desktop/shortcut/vimse_keys.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"

namespace vimse::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KeysFixture : public ::testing::Test {
 protected:
  // Runs `f` on another thread while the test clock moves, so that the manager's waits end; the
  // clock moves only while `f` has not returned.
  template <class F>
  auto drive(F f, base::Nanos step = 5ms) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      drive_on_thread(std::move(f), step);
    } else {
      std::optional<R> result;
      drive_on_thread([&] { result.emplace(f()); }, step);
      return std::move(*result);
    }
  }

  // One thread state for every call of `drive`: a state per lambda costs the tests' build more
  // than the tests themselves.
  void drive_on_thread(std::function<void()> f, base::Nanos step) {
    auto done = std::async(std::launch::async, std::move(f));
    while (done.wait_for(1ms) != std::future_status::ready) clock_.advance(step);
    done.get();
  }

  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kvisla-keys");
    store_ = scratch_settings(dir_, [](AppSettings& s) {
      s.keyboard_implementation = KeyboardImplementation::VimseKeys;
      s.shortcut_activation = ShortcutActivation::PushToTalk;
    });
    app_ = shortcut_app(store_, shortcuts_, queue_, invoke_handler());
    set_vimse_keys_clock(&clock_);
    keys_listener_running = false;
    ::kvisl::auto_rett::typed_key_count = 0;
  }

  void TearDown() override {
    shutdown_manager();
    set_vimse_keys_clock(nullptr);
    app_.reset();
    store_.reset();
    // The settings' delayed save lands before the folder goes, not in a folder made again after.
    (void)vimse::testing::remove_scratch_data(dir_);
  }

  // What serves the pages' calls; none by default.
  virtual shell::InvokeHandler invoke_handler() { return {}; }

  // Ends the manager thread (its hooks must not outlive the test's desktop).
  void shutdown_manager() {
    auto state = app_ ? vimse_keys_state(*app_) : nullptr;
    if (!state) return;
    join_recording_threads(*state);
    (void)state->command_sender.lock()->send(KeysCommand{KeysCommand::Kind::Shutdown, {}, {}, {}});
    state->wakeup->ring();
    // The manager may be waiting for key events in test time.
    if (state->manager_thread.joinable()) drive([&] { state->manager_thread.join(); });
  }

  // Every key-recording thread ended and joined: a running recording's flag is cleared first.
  static void join_recording_threads(VimseKeysState& state) {
    std::vector<base::Thread> threads;
    {
      auto session = state.recording_session.lock();
      if (session->running) session->running->store(false);
      threads = std::move(session->threads);
    }
    for (auto& t : threads) t.join();
  }

  base::Result<void, std::string> register_binding(const std::string& id, const std::string& keys) {
    auto state = vimse_keys_state(*app_);
    ShortcutBinding binding{id, id, "", keys, keys};
    return drive([&] { return register_via_manager(*state, binding); });
  }

  // Every key event the listener has reported by now has been matched and dispatched: two
  // answered commands, since a command may be answered before the events of its pass.
  void settle() {
    for (int i = 0; i < 2; ++i) {
      ShortcutBinding none{"settle", "", "", "", ""};
      (void)drive([&] { return unregister_via_manager(*app_, none); });
    }
  }

  void start_keys() {
    auto started = drive([this] { return init_vimse_keys_shortcuts(*app_); });
    ASSERT_TRUE(started) << started.error();
    drive([this] { keyboard_->wait_for_hook_threads(); });
  }

  // The coordinator commands sent so far, in order, as "Input transcribe pressed", ...
  std::vector<std::string> coordinator() {
    std::vector<std::string> out;
    while (auto c = queue_.try_recv()) {
      if (const auto* input = std::get_if<CoordinatorInput>(&c->command))
        out.push_back(fmt::format("Input {} {}", input->binding_id, input->pressed ? "pressed" : "released"));
      else if (const auto* held = std::get_if<CoordinatorKeyWhileHeld>(&c->command))
        out.push_back(fmt::format("KeyWhileHeld mis_press={}", held->mis_press));
      else
        out.push_back(std::string(coordinator_command_name(c->command)));
    }
    return out;
  }

  fs::path dir_;
  base::log::ScopedCapture log_;
  std::shared_ptr<platform::SimulatedKeyboard> keyboard_ = std::make_shared<platform::SimulatedKeyboard>();
  platform::ScopedKeyboardHookSystem installed_{keyboard_};
  base::ManualClock clock_;
  std::shared_ptr<SettingsStore> store_;
  std::shared_ptr<shell::GlobalShortcuts> shortcuts_ = std::make_shared<shell::GlobalShortcuts>();
  std::unique_ptr<shell::App> app_;
  base::Receiver<StampedCommand> queue_;
};

}  // namespace vimse::testing
