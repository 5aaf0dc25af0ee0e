// The binding, suspension and handler-answered commands through the bridge: what they hand the
// shortcut layer, the clipboard and the model manager, and the JSON they answer with.
#include <fstream>

#include "1_ground/clipboard/clipboard_text.hpp"
#include "commands_fixture.hpp"
#include "3_managers/model/cancel_download.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "1_ground/settings/settings_defaults.hpp"
#include "1_ground/settings/user_errors.hpp"

namespace vimse::commands {
namespace {

class Handler : public testing::CommandsFixture {};

TEST_F(Handler, BindingChangesGoToTheShortcutLayerAndItsAnswerIsThePages) {
  ShortcutBinding stored = default_bindings().at("transcribe");
  stored.current_binding = "ctrl+alt+k";
  shortcuts_->change_answer = BindingResponse{true, stored, std::nullopt};
  EXPECT_EQ(call("change_binding", R"({"id":"transcribe","binding":"ctrl+alt+k"})"),
            resolved(R"({"success":true,"binding":{"id":"transcribe","name":"Transcribe","description":)"
                     R"("Converts your speech into text.","default_binding":"ctrl+super","current_binding":)"
                     R"("ctrl+alt+k"},"error":null})"));
  // A response with `success` false is still a resolved reply; the page reads the failure from its
  // `error` member.
  shortcuts_->change_answer = BindingResponse{false, std::nullopt, "Binding with id 'x' not found in defaults"};
  EXPECT_EQ(call("change_binding", R"({"id":"x","binding":"a"})"),
            resolved(R"({"success":false,"binding":null,"error":"Binding with id 'x' not found in defaults"})"));
  // An error in place of a response is what turns into a rejection, with its text passed on
  // unchanged.
  shortcuts_->change_answer = base::err(std::string("Binding cannot be empty"));
  EXPECT_EQ(call("change_binding", R"({"id":"transcribe","binding":"  "})"), rejected("Binding cannot be empty"));
  // Refused changes are in the log too, and the keys arrive untrimmed: a binding of two blanks
  // gives "change transcribe" followed by three spaces.
  EXPECT_EQ(shortcuts_->take(),
            (std::vector<std::string>{"change transcribe ctrl+alt+k", "change x a", "change transcribe   "}));

  // A reset applies the stored default, also when the keys in force already are the default.
  shortcuts_->change_answer = BindingResponse{true, default_bindings().at("cancel"), std::nullopt};
  EXPECT_TRUE(call("reset_binding", R"({"id":"cancel"})").ok);
  // Ids are case-sensitive, and an unknown one is refused before the shortcut layer is asked, so
  // the log below holds only the reset of "cancel".
  EXPECT_EQ(call("reset_binding", R"({"id":"Cancel"})"), rejected("Binding with id 'Cancel' not found"));
  EXPECT_EQ(shortcuts_->take(), std::vector<std::string>{"change cancel escape"});
}

TEST_F(Handler, WithoutAKeyboardBackEndAChangeIsRefusedAndNothingIsStored) {
  // The fixture's app is replaced by one that has the same command table and settings but no
  // shortcut layer.
  app_.reset();
  shell::AppBuilder builder;
  builder.invoke_handler(
      [table = table_](shell::App& app, shell::InvokeRecord record) { return table->handle(app, std::move(record)); });
  shell::AppConfig config;
  config.serve_pages = false;
  app_ = std::move(*builder.build(std::move(config)));
  // The empty deleter leaves ownership with the fixture; without it the app would free settings
  // that the fixture still holds.
  app_->manage(std::shared_ptr<SettingsStore>(settings_.get(), [](SettingsStore*) {}));
  // The own hook is selected but was never set up: the new keys cannot be registered.
  const AppSettings before = settings_->read();
  // The expected error text below belongs to this implementation, so a different default should
  // stop the test here.
  ASSERT_EQ(before.keyboard_implementation, KeyboardImplementation::VimseKeys);
  EXPECT_EQ(call("change_binding", R"({"id":"transcribe","binding":"a"})"),
            rejected(shortcut_error_text("Failed to register shortcut: VimseKeysState not initialized", before)));
  // A failed registration must leave the stored bindings as they were, or the settings would name
  // keys that are not in force.
  EXPECT_EQ(settings_->read().bindings, before.bindings);
  EXPECT_EQ(call("suspend_all_bindings"), resolved("null"));
}

// A second suspend is passed on like the first, not dropped as a duplicate, and unexpected payload
// members do no harm.
TEST_F(Handler, SuspensionCommandsAlwaysSucceed) {
  EXPECT_EQ(call("suspend_all_bindings"), resolved("null"));
  EXPECT_EQ(call("suspend_all_bindings"), resolved("null"));
  EXPECT_EQ(call("resume_all_bindings", R"({"ignored":1})"), resolved("null"));
  EXPECT_EQ(shortcuts_->take(), (std::vector<std::string>{"suspend", "suspend", "resume"}));
}

TEST_F(Handler, LaptopAndCopy) {
  EXPECT_EQ(call("is_laptop", R"({"any":"thing"})"), resolved("false"));
  // The command takes no payload arguments, so even a raw byte body is never decoded.
  EXPECT_EQ(call("is_laptop", "\x01", shell::InvokeBody::Kind::Raw), resolved("false"));
  EXPECT_EQ(call("kvisl_copy", "{}"), rejected(missing("text", "kvisl_copy")));
  // A call refused for its missing argument has not touched the clipboard. Here `nullopt` means no
  // text at all, which differs from the empty text copied next.
  EXPECT_EQ(read_clipboard_text(), std::nullopt);
  EXPECT_EQ(call("kvisl_copy", R"({"text":""})"), resolved("null"));
  EXPECT_EQ(read_clipboard_text(), "");
  EXPECT_EQ(call("kvisl_copy", R"({"text":"Hei på deg"})"), resolved("null"));
  EXPECT_EQ(read_clipboard_text(), "Hei på deg");
}

TEST_F(Handler, RetiredModelsAreListedWhenAnEntryIsOnDisk) {
  manage_model_manager();
  EXPECT_EQ(call("get_retired_models"), resolved("[]"));
  // An empty folder is enough: the entry is found by its name, not by its contents.
  std::filesystem::create_directories(models_dir_ / "moonshine-base");
  std::ofstream(models_dir_ / "giga-am-v3.int8.onnx") << "x";  // the second of GigaAM's two entries
  std::ofstream(models_dir_ / "canary-1b-v2.partial") << "x";  // not an entry
  // One of GigaAM's two entries suffices to list it, and it is listed once. The sizes cannot be
  // measured from disk, since the folder is empty and the file holds one byte.
  EXPECT_EQ(call("get_retired_models"),
            resolved(R"([{"id":"moonshine-base","name":"Moonshine Base","size_mb":55,)"
                     R"("replacement_repo":"moonshine-base-gguf"},{"id":"gigaam-v3-e2e-ctc","name":"GigaAM v3",)"
                     R"("size_mb":151,"replacement_repo":"gigaam-v3-e2e-ctc-gguf"}])"));
}

TEST_F(Handler, TheLoadStatusBeforeAnyLoad) {
  TranscriptionManagerEnv env;
  env.settings = settings_.get();
  env.events = events_;
  env.engines.launch.program = dir_ / "no-worker";  // nothing is loaded, so no worker is started
  auto models = std::shared_ptr<model::ModelManager>(manager({}));
  app_->manage(new_transcription_manager(std::move(env), models));
  EXPECT_EQ(call("get_model_load_status"), resolved(R"({"is_loaded":false,"current_model":null})"));
}

TEST_F(Handler, CancellingADownloadTriggersItsTokenAndAlwaysTellsThePages) {
  manage_model_manager();
  // The first dereference gives the managed shared pointer, the second the manager. The app keeps
  // it alive, so the reference holds for the whole test.
  auto& models = **app_->try_state<std::shared_ptr<model::ModelManager>>();
  model::CancelToken token = model::CancelToken().child();
  // The map gets a copy, and copies share their state: triggering the one in the map shows on
  // `token`. The lock is a temporary released at the end of this statement, before the command
  // needs the same map.
  models.cancel_tokens().lock()->emplace("small", token);

  EXPECT_EQ(call("cancel_download", R"({"modelId":"small"})"), resolved("null"));
  EXPECT_TRUE(token.is_triggered());
  EXPECT_TRUE(models.cancel_tokens().lock()->contains("small")) << "the download's guard removes it";
  // An id with no running download is no error, and the pages still get their event for it.
  EXPECT_EQ(call("cancel_download", R"({"modelId":"none-running"})"), resolved("null"));
  std::vector<std::string> cancelled;
  // Other events may have been emitted as well, so only the cancellations are collected, in the
  // order they were sent. Each carries the id as a JSON string, quotes included.
  for (const auto& e : events_->emitted())
    if (e.event == model::kModelDownloadCancelledEvent) cancelled.push_back(e.json);
  EXPECT_EQ(cancelled, (std::vector<std::string>{"\"small\"", "\"none-running\""}));
  EXPECT_EQ(call("cancel_download", "{}"), rejected(missing("modelId", "cancel_download")));
}

TEST_F(Handler, TheMicrophonePermissionAnswersFromTheRegistration) {
  const auto reply = call("get_windows_microphone_permission_status");
  EXPECT_TRUE(reply.ok);
  // Only the start is compared, which leaves the value of `supported` and the members after it
  // free to differ between systems.
  EXPECT_TRUE(reply.json.starts_with(R"({"supported":)")) << reply.json;
}

}  // namespace
}  // namespace vimse::commands
