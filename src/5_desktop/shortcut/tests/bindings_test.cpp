// Bringing the back ends up, checking a binding for a back end, changing, resetting, suspending
// and resuming bindings, the set-up commands and the settings beside the shortcuts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "7_commands/commands/shortcut_init.hpp"
#include "keys_fixture.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "1_ground/settings/settings_defaults.hpp"
#include "1_ground/settings/user_errors.hpp"
#include "5_desktop/shortcut/backends.hpp"
#include "5_desktop/shortcut/global_shortcut.hpp"
#include "5_desktop/shortcut/shortcut_service.hpp"
#include "5_desktop/shortcut/shortcut_settings_commands.hpp"
#include "5_desktop/shortcut/shortcuts_ready.hpp"
#include "shell/store.hpp"
#include "base/testing/no_file_grows.hpp"

namespace vimse {
namespace {

using namespace std::chrono_literals;
using platform::VK_LCONTROL;
using platform::VK_LWIN;
using platform::VK_SPACE;

class Bindings : public testing::KeysFixture {
 protected:
  void use(KeyboardImplementation implementation, bool post_process = false) {
    store_->update([&](AppSettings& s) {
      s.keyboard_implementation = implementation;
      s.post_process_enabled = post_process;
      return true;
    });
  }
  void bind(const std::string& id, const std::string& keys) {
    store_->update([&](AppSettings& s) {
      ShortcutBinding b = default_bindings().count(id) ? default_bindings().at(id) : ShortcutBinding{id, id, "", keys, keys};
      b.current_binding = keys;
      s.bindings[id] = b;
      return true;
    });
  }
  // The settings file as it stands once every pending save is written.
  std::string file_bytes() {
    shell::process_stores().flush_all();
    std::ifstream in(dir_ / "settings_store.json", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::string user_text(std::string_view raw) { return shortcut_error_text(raw, store_->read()); }
  void press_release(std::uint16_t a, std::uint16_t b) {
    keyboard_->press(a);
    keyboard_->press(b, 0, b == VK_LWIN);
    keyboard_->release(b, 0, b == VK_LWIN);
    keyboard_->release(a);
    settle();
  }
  auto change(std::string id, std::string keys) {
    return drive([&] { return apply_binding_change(*app_, id, keys); });
  }
};

TEST(BindingValidation, TextsForEachBackEnd) {
  struct Case {
    std::string text;
    bool vimse_keys;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"   ", true, "Shortcut cannot be empty"},
      {"ctrl+alt", true, std::nullopt},
      {"fn", true, std::nullopt},
      {"ctrl+foo", true, "Invalid shortcut for VimseKeys: Unknown key: foo"},
      {"a+b", true, "Invalid shortcut for VimseKeys: Invalid hotkey format: Multiple keys specified: already have a key, found 'b'"},
      {"ctrl+space", false, std::nullopt},
      {"   ", false, "Shortcut cannot be empty"},
  };
  for (const Case& c : cases) {
    auto got = validate_binding_for_implementation(c.text, c.vimse_keys);
    EXPECT_EQ(got ? std::nullopt : std::optional<std::string>(got.error()), c.error) << c.text;
  }
  EXPECT_FALSE(validate_binding_for_implementation("ctrl+super", false)) << "the default needs a main key there";
  EXPECT_FALSE(validate_binding_for_implementation("fn+space", false));
}

TEST_F(Bindings, InitialisationSkipsCancelAndADisabledPostProcessingBinding) {
  use(KeyboardImplementation::GlobalShortcut, false);
  bind("transcribe", "ctrl+shift+d");
  bind("mote_demp", "ctrl+shift+m");
  EXPECT_TRUE(init_global_shortcuts(*app_).empty());
  EXPECT_EQ(shortcuts_->registered(), std::vector<std::string>{shell::render_shortcut(*shell::parse_shortcut("ctrl+shift+d"))});
  shortcuts_->unregister_all();

  // The own hook: the same skips; a taken key is logged and the set-up still succeeds.
  use(KeyboardImplementation::VimseKeys, false);
  bind("transcribe", "ctrl+shift+d");
  start_keys();
  EXPECT_TRUE(log_.contains("Registered vimse-keys shortcut: transcribe -> ctrl+shift+d"));
  EXPECT_FALSE(log_.contains("Registered vimse-keys shortcut: cancel"));
  EXPECT_FALSE(log_.contains("Registered vimse-keys shortcut: transcribe_with_post_process"));
  EXPECT_FALSE(log_.contains("Registered vimse-keys shortcut: mote_demp"));
  EXPECT_TRUE(log_.contains("vimse-keys shortcuts initialized"));
}

TEST_F(Bindings, ChangesAreRegisteredFirstAndStoredOnlyOnSuccess) {
  use(KeyboardImplementation::VimseKeys, false);
  bind("transcribe", "ctrl+super");
  bind("cancel", "escape");
  start_keys();
  const std::string before = file_bytes();

  struct Refused {
    std::string id;
    std::string keys;
    std::string raw_error;
  };
  const std::vector<Refused> refused = {
      {"transcribe", "   ", "Binding cannot be empty"},
      {"transcribe", "ctrl+foo", "Invalid shortcut for VimseKeys: Unknown key: foo"},
      // A cancel text that the back end cannot carry is refused before it is stored.
      {"cancel", "ctrl+foo", "Invalid shortcut for VimseKeys: Unknown key: foo"},
  };
  for (const Refused& r : refused) {
    auto got = change(r.id, r.keys);
    ASSERT_FALSE(got) << r.keys;
    EXPECT_EQ(got.error(), user_text(r.raw_error));
    EXPECT_EQ(file_bytes(), before) << r.keys;
  }
  auto unknown = change("nope", "f5");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, (BindingResponse{false, std::nullopt, "Binding with id 'nope' not found in defaults"}));
  auto reset_unknown = drive([&] { return reset_binding_to_default(*app_, "nope"); });
  ASSERT_FALSE(reset_unknown);
  EXPECT_EQ(reset_unknown.error(), "Binding with id 'nope' not found");
  EXPECT_EQ(file_bytes(), before);
  // The old keys still work after the refusals.
  press_release(VK_LCONTROL, VK_LWIN);
  EXPECT_EQ(coordinator(), (std::vector<std::string>{"Input transcribe pressed", "Input transcribe released"}));

  // A cancel key is stored without being registered.
  auto cancel = change("cancel", "f5");
  ASSERT_TRUE(cancel);
  EXPECT_EQ(store_->read().bindings.at("cancel").current_binding, "f5");

  // The blanks around a key combination are kept.
  auto spaced = change("transcribe", " ctrl+space ");
  ASSERT_TRUE(spaced);
  EXPECT_TRUE(spaced->success);
  EXPECT_EQ(store_->read().bindings.at("transcribe").current_binding, " ctrl+space ");
  press_release(VK_LCONTROL, VK_SPACE);
  EXPECT_EQ(coordinator(), (std::vector<std::string>{"Input transcribe pressed", "Input transcribe released"}));
  press_release(VK_LCONTROL, VK_LWIN);
  EXPECT_TRUE(coordinator().empty()) << "the old keys were given up";

  // A key already in use is refused and the old keys registered again.
  bind("transcribe_with_post_process", "f7");
  auto taken = change("transcribe_with_post_process", "ctrl+space");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(),
            user_text("Failed to register shortcut: Failed to register hotkey: ctrl+space is already used by transcribe"));

  // A reset gives the default keys back.
  auto reset = drive([&] { return reset_binding_to_default(*app_, "transcribe"); });
  ASSERT_TRUE(reset);
  EXPECT_EQ(store_->read().bindings.at("transcribe").current_binding, default_bindings().at("transcribe").default_binding);
}

TEST_F(Bindings, ResumeLeavesTheDisabledPostProcessingBindingOut) {
  use(KeyboardImplementation::GlobalShortcut, false);
  bind("transcribe", "ctrl+shift+d");
  bind("transcribe_with_post_process", "ctrl+shift+p");
  (void)init_global_shortcuts(*app_);
  ASSERT_TRUE(register_global_shortcut(*app_, store_->read().bindings.at("transcribe_with_post_process")));
  suspend_all_shortcuts(*app_);
  EXPECT_TRUE(shortcuts_->registered().empty()) << "suspend also unregisters the disabled binding";
  resume_all_shortcuts(*app_);
  EXPECT_EQ(shortcuts_->registered(), std::vector<std::string>{shell::render_shortcut(*shell::parse_shortcut("ctrl+shift+d"))});
}

TEST_F(Bindings, InitializeShortcutsTwiceRegistersOnceAndAHookThatCannotStartFallsBack) {
  use(KeyboardImplementation::GlobalShortcut, false);
  bind("transcribe", "ctrl+shift+d");
  ASSERT_TRUE(commands::initialize_shortcuts(*app_));
  ASSERT_TRUE(commands::initialize_shortcuts(*app_));
  EXPECT_TRUE(log_.contains("Shortcuts already initialized"));
  EXPECT_EQ(shortcuts_->registered().size(), 1u);
  EXPECT_EQ(vimse_keys_state(*app_), nullptr) << "the own hook is not started for the framework's service";
  ASSERT_TRUE(commands::initialize_input_simulation(*app_));
  auto first = app_->try_state<InputSimulatorState>();
  ASSERT_TRUE(commands::initialize_input_simulation(*app_));
  EXPECT_EQ(app_->try_state<InputSimulatorState>()->simulator, first->simulator);
}

TEST_F(Bindings, AHookThatCannotStartFallsBackToTheFrameworkServiceAndStoresIt) {
  use(KeyboardImplementation::VimseKeys, false);
  bind("transcribe", "ctrl+shift+d");
  keyboard_->fail_thread_creation(std::make_error_code(std::errc::resource_unavailable_try_again));
  ASSERT_TRUE(commands::initialize_shortcuts(*app_));
  EXPECT_TRUE(app_->try_state<ShortcutsInitialized>());
  EXPECT_EQ(store_->read().keyboard_implementation, KeyboardImplementation::GlobalShortcut);
  EXPECT_NE(file_bytes().find(R"("keyboard_implementation": "global_shortcut")"), std::string::npos);
  EXPECT_EQ(shortcuts_->registered().size(), 1u);
  EXPECT_TRUE(log_.contains("Failed to initialize vimse-keys shortcuts: failed to spawn thread"));
}

TEST_F(Bindings, InjectedPasteChordCarriesTheTagAndFiresNothing) {
  use(KeyboardImplementation::VimseKeys, false);
  bind("transcribe", "ctrl+v");
  start_keys();
  ASSERT_TRUE(commands::initialize_input_simulation(*app_));
  auto state = app_->try_state<InputSimulatorState>();
  {
    auto simulator = state->simulator->lock();
    ASSERT_TRUE((*simulator)->key(platform::Key::Control, platform::Direction::Press));
    ASSERT_TRUE((*simulator)->raw('V', platform::Direction::Click));
    ASSERT_TRUE((*simulator)->key(platform::Key::Control, platform::Direction::Release));
  }
  settle();
  const auto injected = keyboard_->injected();
  ASSERT_EQ(injected.size(), 4u);
  for (const auto& in : injected) EXPECT_EQ(in.extra_info, 0x4B56534Cu) << "\"KVSL\"";
  EXPECT_TRUE(coordinator().empty());
}

class KeyboardSwitch : public Bindings {};

TEST_F(KeyboardSwitch, TheSameImplementationOrAnUnknownTextWhileTheServiceIsStoredChangesNothing) {
  use(KeyboardImplementation::GlobalShortcut, false);
  std::vector<std::string> heard;
  app_->listen("settings-changed", [&](std::string_view json) { heard.emplace_back(json); });
  for (std::string_view text : {"global_shortcut", "nonsense"}) {
    auto got = change_keyboard_implementation(*app_, text);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, ImplementationChangeResult{});
  }
  EXPECT_TRUE(heard.empty());
}

TEST_F(KeyboardSwitch, ToTheServiceResetsWhatItCannotCarryAndListsWhatFailed) {
  use(KeyboardImplementation::VimseKeys, true);
  bind("transcribe", "ctrl+super");
  bind("transcribe_with_post_process", "fn+space");
  start_keys();
  std::vector<std::string> heard;
  app_->listen("settings-changed", [&](std::string_view json) { heard.emplace_back(json); });
  auto got = drive([&] { return change_keyboard_implementation(*app_, "nonsense"); });
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->success);
  // With post-processing off its binding is neither checked nor registered.
  EXPECT_EQ(got->reset_bindings, std::vector<std::string>{"transcribe"});
  // The default dictation key «ctrl+super» cannot be carried either: the page learns it.
  EXPECT_EQ(got->failed_bindings, std::vector<std::string>{"transcribe"});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NE(heard[0].find(R"("value":"global_shortcut")"), std::string::npos) << heard[0];
  EXPECT_NE(heard[0].find(R"("failed_bindings":["transcribe"])"), std::string::npos) << heard[0];
  const AppSettings after = store_->read();
  EXPECT_EQ(after.keyboard_implementation, KeyboardImplementation::GlobalShortcut);
  EXPECT_EQ(after.bindings.at("transcribe_with_post_process").current_binding, "fn+space");
  EXPECT_TRUE(shortcuts_->registered().empty());
  // The own hook no longer has the dictation key.
  press_release(VK_LCONTROL, VK_LWIN);
  EXPECT_TRUE(coordinator().empty());
}

TEST_F(KeyboardSwitch, ToTheOwnHookStartsItWithTheBindings) {
  use(KeyboardImplementation::GlobalShortcut, false);
  bind("transcribe", "ctrl+shift+d");
  (void)init_global_shortcuts(*app_);
  auto got = drive([&] { return change_keyboard_implementation(*app_, "vimse_keys"); });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, ImplementationChangeResult{});
  EXPECT_TRUE(shortcuts_->registered().empty());
  EXPECT_NE(vimse_keys_state(*app_), nullptr);
  drive([this] { keyboard_->wait_for_hook_threads(); });
  settle();
  keyboard_->press(VK_LCONTROL);
  keyboard_->press(platform::VK_LSHIFT);
  keyboard_->press('D');
  settle();
  EXPECT_EQ(coordinator(), std::vector<std::string>{"Input transcribe pressed"});
}

TEST_F(Bindings, TheDetectorCannotChangeDuringATake) {
  audio::RecordingManagerEnv env;
  env.settings = store_.get();
  auto manager = audio::new_audio_recording_manager(env, {});
  app_->manage(std::shared_ptr<audio::AudioRecordingManager>(manager));
  manager->take_state.lock()->kind = audio::TakeState::Kind::Recording;
  base::Runtime runtime(base::RuntimeOptions{.workers = 1});
  auto refused = runtime.spawn(change_vad_backend(*app_, VadBackend::Earshot));
  auto answer = std::move(refused).wait();
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error(), "Failed to update VAD backend: Cannot change the VAD backend while recording");
  EXPECT_EQ(store_->read().vad_backend, VadBackend::Silero);
  manager->take_state.lock()->kind = audio::TakeState::Kind::Idle;
  runtime.shutdown();
  // The legacy spelling of the built-in detector reads as earshot.
  EXPECT_EQ(base::json::enum_from_name<VadBackend>("builtin"), VadBackend::Earshot);
}

TEST(PostProcessAddress, OnlyHttpsOrLoopbackHttpWithoutCredentials) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://llm.example.com/v1", true}, {"http://127.0.0.1:8080/v1", true}, {"http://localhost:1234", true},
      {"http://[::1]:8080", true},          {"http://example.com", false},      {"https://user:pw@example.com", false},
      {"ftp://example.com", false},         {"example.com/v1", false},          {"https://", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_post_process_address(url), allowed) << url;
  EXPECT_TRUE(is_allowed_post_process_address("")) << "an empty address means no provider";
}

// The keys are registered and held for this run; the page is told that a restart loses them.
TEST_F(Bindings, AChangeResetOrSwitchWhoseFileCannotBeWrittenSaysSo) {
  use(KeyboardImplementation::GlobalShortcut, false);
  bind("transcribe", "ctrl+shift+d");
  (void)store_->update([](AppSettings& s) {
    s.bindings.at("transcribe").default_binding = "ctrl+shift+d";  // one the framework's service takes
    return true;
  });
  ASSERT_TRUE(commands::initialize_shortcuts(*app_));
  const std::string before = file_bytes();
  const base::testing::NoFileGrows full;
  auto changed = change("transcribe", "ctrl+shift+e");
  ASSERT_FALSE(changed);
  EXPECT_TRUE(changed.error().starts_with("Innstillingene ble ikke lagret: ")) << changed.error();
  auto reset = drive([&] { return reset_binding_to_default(*app_, "transcribe"); });
  ASSERT_FALSE(reset);
  EXPECT_TRUE(reset.error().starts_with("Innstillingene ble ikke lagret: ")) << reset.error();
  // The switch to the own hook is made for this run and said to be unsaved.
  auto switched = drive([&] { return change_keyboard_implementation(*app_, "vimse_keys"); });
  ASSERT_FALSE(switched);
  EXPECT_TRUE(switched.error().starts_with("Innstillingene ble ikke lagret: ")) << switched.error();
  EXPECT_NE(vimse_keys_state(*app_), nullptr);
  drive([this] { keyboard_->wait_for_hook_threads(); });
  EXPECT_EQ(file_bytes(), before);
}

TEST_F(Bindings, ARefusedAddressLeavesTheSettingsFileAlone) {
  const std::string before = file_bytes();
  // The product keeps only its own post-processing provider at every load, so the editable one
  // is not found; the address is refused all the same and nothing is written.
  for (std::string url : {"http://example.com", "https://llm.example.com/v1"}) {
    auto got = change_post_process_base_url(*app_, "custom", url);
    ASSERT_FALSE(got) << url;
    EXPECT_EQ(got.error(), "Provider 'custom' not found");
  }
  EXPECT_EQ(file_bytes(), before);
}

}  // namespace
}  // namespace vimse
