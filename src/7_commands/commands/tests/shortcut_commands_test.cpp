// The shortcut module's commands through the bridge: how their arguments decode and what they
// answer when the own hook was never set up.
#include "commands_fixture.hpp"

namespace vimse::commands {
namespace {

// Sends commands as JSON and checks the exact reply, along with the stored detector where a setter
// is involved. The fixture adds nothing to its base, and no test here sets up key recording.
class ShortcutCommands : public testing::CommandsFixture {};

// The legacy name builtin is stored as Earshot. An unknown name and a missing argument get
// different messages, and after both the detector is still the Silero stored before them.
TEST_F(ShortcutCommands, TheDetectorNameDecodesWithItsLegacySpelling) {
  EXPECT_EQ(call("change_vad_backend_setting", R"({"backend":"builtin"})"), resolved("null"));
  EXPECT_EQ(settings_->read().vad_backend, VadBackend::Earshot);
  EXPECT_EQ(call("change_vad_backend_setting", R"({"backend":"silero"})"), resolved("null"));
  EXPECT_EQ(settings_->read().vad_backend, VadBackend::Silero);
  EXPECT_EQ(call("change_vad_backend_setting", R"({"backend":"webrtc"})"),
            rejected(refused<VadBackend>("backend", "change_vad_backend_setting", R"("webrtc")")));
  EXPECT_EQ(call("change_vad_backend_setting", "{}"), rejected(missing("backend", "change_vad_backend_setting")));
  EXPECT_EQ(settings_->read().vad_backend, VadBackend::Silero);
}

TEST_F(ShortcutCommands, KeyRecordingNeedsTheOwnHook) {
  EXPECT_EQ(call("start_vimse_keys_recording", R"({"bindingId":"transcribe"})"),
            rejected("VimseKeysState not initialized"));
  EXPECT_EQ(call("stop_vimse_keys_recording"), rejected("VimseKeysState not initialized"));
  // The same stop command now gets another answer: the choice of implementation is checked before
  // the state of the hook, which is still not set up.
  settings_->update([](AppSettings& s) {
    s.keyboard_implementation = KeyboardImplementation::GlobalShortcut;
    return true;
  });
  EXPECT_EQ(call("stop_vimse_keys_recording"), rejected("vimse-keys is not the active keyboard implementation"));
  EXPECT_EQ(call("change_post_process_base_url_setting", R"({"providerId":"custom","baseUrl":"http://example.com"})"),
            rejected("Provider 'custom' not found"));
}

}  // namespace
}  // namespace vimse::commands
