// The settings page's commands through the bridge: the record in the pages' form, the setters'
// stored values and events, the refusals that leave the file alone, the update-check lock, the
// log file's level, and a setter that loses nothing of another thread's writes.
#include <cstdlib>
#include <thread>

#include "commands_fixture.hpp"
#include "1_ground/logging/logging.hpp"
#include "1_ground/context/updater_guard.hpp"
#include "1_ground/settings/settings_defaults.hpp"
#include "5_desktop/tray/tray_state.hpp"

namespace vimse::commands {
namespace {

// Compared as the whole rejection text, so every cause of the lock, whether no verdict, a negative
// one or the environment flag, has to answer with exactly these words.
constexpr std::string_view kLocked = "Update checks are disabled by system configuration (VIMSE_DISABLE_UPDATER)";

using SettingsCommands = testing::CommandsFixture;

// Replies are compared as text rather than as parsed trees, so key order and number formatting are
// part of what is checked. The parsed tree serves only for the field count and the last key.
TEST_F(SettingsCommands, BothGettersAnswerThePagesTextByteForByte) {
  // Post-processing stays off in this product: the store keeps only the one provider that needs
  // no key elsewhere, so the stored key here is that provider's.
  settings_->update([](AppSettings& s) {
    // 0.7 has no exact float form: widened to double it is about 0.69999999, so finding 0.7
    // followed by a comma below shows that the writer prints the short form of the float.
    s.audio_feedback_volume = 0.7f;
    s.post_process_api_keys["apple_intelligence"] = "sk-secret";
    return true;
  });
  const auto current = call("get_app_settings");
  ASSERT_TRUE(current.ok);
  EXPECT_EQ(current.json, settings_to_pages_json(settings_->read()));
  EXPECT_TRUE(current.json.starts_with(R"({"settings_schema_version":)")) << current.json;
  EXPECT_NE(current.json.find(R"("audio_feedback_volume":0.7,)"), std::string::npos);
  // The provider stays in the map with its value blanked. The search for the key text on the next
  // line covers the whole reply, so the key may not turn up under another field either.
  EXPECT_NE(current.json.find(R"("post_process_api_keys":{"apple_intelligence":""})"), std::string::npos);
  EXPECT_EQ(current.json.find("sk-secret"), std::string::npos) << "no key reaches a page";
  // This record goes straight to the writer without passing through the store. Two providers go in
  // and only openai comes out, because one whose stored key is empty is dropped. An empty string
  // in the pages' form therefore means that a key is stored.
  AppSettings with_key = get_default_settings();
  with_key.post_process_api_keys["openai"] = "sk-secret";
  with_key.post_process_api_keys["anthropic"] = "";
  EXPECT_NE(settings_to_pages_json(with_key).find(R"("post_process_api_keys":{"openai":""})"), std::string::npos);
  const auto tree = MUST(base::json::parse(current.json));
  // A field added to or taken from the top level of the pages' form changes this count, and a new
  // one must go before kvisl, which stays last.
  ASSERT_EQ(tree.as_object().size(), 66u);
  EXPECT_EQ(tree.as_object().back().key, "kvisl");

  const std::string defaults = settings_to_pages_json(get_default_settings());
  EXPECT_EQ(call("get_default_settings"), resolved(defaults));
  // No setter reaches the defaults.
  for (const auto& [command, payload] : std::vector<std::pair<std::string, std::string>>{
           {"change_app_language_setting", R"({"language":"sv"})"},
           {"change_show_whats_new_on_update_setting", R"({"enabled":false})"},
           {"change_whats_new_last_seen_version_setting", R"({"version":"9.9.9"})"},
           {"change_show_tray_icon_setting", R"({"enabled":false})"},
           {"change_transcribe_accelerator_setting", R"({"accelerator":"cpu"})"},
           {"change_transcribe_gpu_device", R"({"device":"gpu-1"})"},
           {"set_log_level", R"({"level":1})"}}) {
    // Each setter has to succeed here, since a refused one would make the second comparison of the
    // defaults prove nothing.
    EXPECT_EQ(call(command, payload), resolved("null")) << command;
  }
  EXPECT_EQ(call("get_default_settings"), resolved(defaults));
}

TEST_F(SettingsCommands, SettersStoreTheirFieldAndTellThePages) {
  // The events are the exact list a call may emit. A row that leaves them out gets an empty vector
  // and so expects silence, as the language, tray icon, GPU and log level setters do.
  struct Row {
    std::string command;
    std::string payload;
    std::string field;
    std::string stored;
    std::vector<std::string> events;
  };
  // The first version row sends an em space as a JSON escape, so trimming has to cover more than
  // ASCII blanks, and a version of blanks alone is stored as empty. For the device a missing
  // argument counts as null. A log level may be a number or a name in any letter case: 4, "WARN"
  // and "warn" are the same level.
  const std::vector<Row> rows = {
      {"change_app_language_setting", R"({"language":"xx-Unknown"})", "app_language", R"("xx-Unknown")"},
      {"change_show_whats_new_on_update_setting", R"({"enabled":false})", "show_whats_new_on_update", "false",
       {R"(settings-changed {"setting":"show_whats_new_on_update","value":false})"}},
      {"change_whats_new_last_seen_version_setting", "{\"version\":\" \\u2003 1.4.2  \"}", "whats_new_last_seen_version",
       R"("1.4.2")", {R"(settings-changed {"setting":"whats_new_last_seen_version","value":"1.4.2"})"}},
      {"change_whats_new_last_seen_version_setting", R"({"version":"   "})", "whats_new_last_seen_version", R"("")",
       {R"(settings-changed {"setting":"whats_new_last_seen_version","value":""})"}},
      {"change_show_tray_icon_setting", R"({"enabled":false})", "show_tray_icon", "false"},
      // A GPU choice stands only with a device to name (the store turns it back into auto).
      {"change_transcribe_gpu_device", R"({"device":"vulkan:0"})", "transcribe_gpu_device", R"("vulkan:0")"},
      {"change_transcribe_accelerator_setting", R"({"accelerator":"gpu"})", "transcribe_accelerator", R"("gpu")"},
      {"change_transcribe_gpu_device", R"({"device":null})", "transcribe_gpu_device", "null"},
      {"change_transcribe_gpu_device", R"({"device":"x"})", "transcribe_gpu_device", R"("x")"},
      {"change_transcribe_gpu_device", "{}", "transcribe_gpu_device", "null"},
      {"set_log_level", R"({"level":4})", "log_level", R"("warn")"},
      {"set_log_level", R"({"level":"WARN"})", "log_level", R"("warn")"},
      {"set_log_level", R"({"level":"Debug"})", "log_level", R"("debug")"},
  };
  // The rows share one store with no reset between them, so their order matters: the gpu
  // accelerator is kept only because the row before it stored vulkan:0.
  for (const auto& row : rows) {
    EXPECT_EQ(call(row.command, row.payload), resolved("null")) << row.command << " " << row.payload;
    EXPECT_EQ(stored(row.field), row.stored) << row.command << " " << row.payload;
    // Taking the events after every row keeps one row's events out of the next comparison; the two
    // version rows in succession each expect a single event.
    EXPECT_EQ(take_events(), row.events) << row.command << " " << row.payload;
  }
  EXPECT_EQ(call("get_keyboard_implementation"), resolved(R"("vimse_keys")"));
  settings_->update([](AppSettings& s) {
    s.keyboard_implementation = KeyboardImplementation::GlobalShortcut;
    return true;
  });
  EXPECT_EQ(call("get_keyboard_implementation"), resolved(R"("global_shortcut")"));
}

TEST_F(SettingsCommands, RefusalsLeaveTheFileAndTheTrayAlone) {
  ASSERT_EQ(call("change_show_tray_icon_setting", R"({"enabled":true})"), resolved("null"));
  // The tray state is put in place after the accepted tray call above, so its request counter
  // starts at zero without that call. It must exist before tray_requests runs, which dereferences
  // the state it looks up.
  tray::manage_tray_state(*app_);
  const auto tray_requests = [&] { return (*app_->try_state<tray::ManagedTrayState>())->lock()->requests; };
  const std::string before = file_bytes();
  // Two failed reads would compare equal, so an empty snapshot has to stop the test before the
  // loop relies on it.
  ASSERT_FALSE(before.empty());
  struct Row {
    std::string command;
    std::string payload;
  };
  // Accelerator names are matched by exact case, unlike log level names, so "GPU" is refused where
  // "gpu" is stored. The levels 0 and 6 sit just outside 1 and 5, which the log file test below
  // sends successfully. A boolean is not taken as the number 1.
  for (const auto& row : std::vector<Row>{{"change_transcribe_accelerator_setting", R"({"accelerator":"GPU"})"},
                                          {"set_log_level", R"({"level":true})"},
                                          {"set_log_level", R"({"level":0})"},
                                          {"set_log_level", R"({"level":6})"},
                                          {"set_log_level", R"({"level":"verbose"})"},
                                          {"change_show_tray_icon_setting", R"({"enabled":"no"})"},
                                          {"change_app_language_setting", "{}"}}) {
    const auto reply = call(row.command, row.payload);
    EXPECT_FALSE(reply.ok) << row.command << " " << row.payload;
    EXPECT_EQ(file_bytes(), before) << row.command << " " << row.payload;
  }
  // The loop checks only that a call failed. These three repeats pin the full message, built from
  // the argument name, the command and the offending JSON value.
  EXPECT_EQ(call("set_log_level", R"({"level":0})"),
            rejected(refused<LogLevel>("level", "set_log_level", "0")));
  EXPECT_EQ(call("set_log_level", R"({"level":true})"),
            rejected(refused<LogLevel>("level", "set_log_level", "true")));
  EXPECT_EQ(call("change_transcribe_accelerator_setting", R"({"accelerator":"GPU"})"),
            rejected(refused<TranscribeAcceleratorSetting>("accelerator", "change_transcribe_accelerator_setting",
                                                           R"("GPU")")));
  // No events have been taken since the test began, so this one check covers the seven refused
  // rows and the three repeats.
  EXPECT_TRUE(take_events().empty());
  EXPECT_EQ(tray_requests(), 0u);
  // An accepted change moves the same counter from 0 to 1, which shows that the zero above comes
  // from the refusals and not from a counter that stands still.
  EXPECT_EQ(call("change_app_language_setting", R"({"language":"sv"})"), resolved("null"));
  EXPECT_EQ(tray_requests(), 1u) << "the tray menu follows the language";
  app_->run_pending();
}

// The verdict on the updater's configuration and the environment flag are process-wide and set
// once, so each cause runs in a fresh process of its own test (the parent may hold a verdict).
class UpdateLock : public SettingsCommands {
 protected:
  // In the child: 7 when the setter is refused, changes nothing and tells no page.
  [[noreturn]] void refused_in_child() {
    // The snapshot must come before the setter call. The setter is sent false while the stored
    // value is true, so a write that slipped through would show in both the bytes and the field.
    const std::string before = file_bytes();
    const bool locked = call("is_update_checks_locked") == resolved("true");
    const bool refused = call("change_update_checks_setting", R"({"enabled":false})") == rejected(kLocked);
    const bool untouched = file_bytes() == before && stored("update_checks_enabled") == "true";
    const bool quiet = take_events().empty();
    // A failed expectation inside the child would not reach the parent as a test failure, so the
    // four results are folded into the exit code. _Exit skips destructors and exit handlers, and 7
    // cannot be mistaken for the usual 0 or 1.
    std::_Exit(locked && refused && untouched && quiet ? 7 : 1);
  }
};

// A verdict that was never set locks the checks just as a negative one does.
TEST_F(UpdateLock, WithoutAVerdict) {
  // The threadsafe style runs the test binary again for the child instead of only forking, so the
  // child goes through the fixture's setup itself and starts with fresh process-wide state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(refused_in_child(), ::testing::ExitedWithCode(7), "");
}

// The verdict is set inside the death test statement, so it exists in the child alone and the
// parent's state is untouched.
TEST_F(UpdateLock, WithAVerdictThatItIsNotOurOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_updater_config_is_own(false);
        refused_in_child();
      },
      ::testing::ExitedWithCode(7), "");
}

// The flag wins over a verdict that would otherwise open the lock, and it is read loosely: " Yes "
// counts despite the capital and the blanks around it.
TEST_F(UpdateLock, WithTheEnvironmentFlagWhateverTheVerdict) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VIMSE_DISABLE_UPDATER", " Yes ", 1);
        set_updater_config_is_own(true);
        refused_in_child();
      },
      ::testing::ExitedWithCode(7), "");
}

// The counterpart of the three refusals: with our own verdict and no flag set here, the same call
// that was rejected above stores false and tells the pages once.
TEST_F(UpdateLock, OpenWithOurOwnVerdict) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_updater_config_is_own(true);
        const bool open = call("is_update_checks_locked") == resolved("false");
        const bool stored_off = call("change_update_checks_setting", R"({"enabled":false})") == resolved("null") &&
                                stored("update_checks_enabled") == "false";
        const bool told = take_events() ==
                          std::vector<std::string>{R"(settings-changed {"setting":"update_checks_enabled","value":false})"};
        std::_Exit(open && stored_off && told ? 7 : 1);
      },
      ::testing::ExitedWithCode(7), "");
}

// Without diagnostics the file never gets more detailed than Warn but may be quieter: debug gives
// Warn, while error gives Error. With diagnostics on it takes the level as sent, so 5 gives Error
// and 1 gives Trace.
TEST_F(SettingsCommands, TheLogFileFollowsTheLevelOnlyWithDiagnosticsOn) {
  struct Row {
    bool save_latency;
    std::string level;
    logging::LevelFilter file;
  };
  for (const auto& row : std::vector<Row>{{false, R"("debug")", logging::LevelFilter::Warn},
                                          {true, R"("debug")", logging::LevelFilter::Debug},
                                          {false, R"("error")", logging::LevelFilter::Error},
                                          {true, "5", logging::LevelFilter::Error},
                                          {true, "1", logging::LevelFilter::Trace}}) {
    // The flag has to be stored before the command runs, since the file level is worked out from
    // both. The first two rows send the same level and differ only in this flag.
    settings_->update([&](AppSettings& s) {
      s.kvisl.diag.save_latency = row.save_latency;
      return true;
    });
    // The level is raw JSON, so names carry their own quotes and numbers do not. Doubled braces
    // are literal ones to fmt, giving for example {"level":5}.
    EXPECT_EQ(call("set_log_level", fmt::format(R"({{"level":{}}})", row.level)), resolved("null"));
    EXPECT_EQ(logging::file_log_level(), row.file) << row.level << " " << row.save_latency;
  }
  // The file level belongs to the process, so the Trace left by the last row would otherwise carry
  // over into later tests.
  logging::set_file_log_level(logging::LevelFilter::Warn);
}

// Both threads change different fields of the same record. If the setter read the record and wrote
// it back in separate steps, a word added in between would vanish and the count would end below
// 500.
TEST_F(SettingsCommands, ASetterAndAnotherWriterLoseNothing) {
  constexpr int kRounds = 500;
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i)
      settings_->update([&](AppSettings& s) {
        s.custom_words.push_back(std::to_string(i));
        return true;
      });
  });
  for (int i = 0; i < kRounds; ++i)
    ASSERT_EQ(call("change_whats_new_last_seen_version_setting", fmt::format(R"({{"version":"1.{}"}})", i)),
              resolved("null"));
  other.join();
  const AppSettings s = settings_->read();
  // The last round is 499, so the version ends as 1.499. The words come from a single thread and
  // must therefore also be in counting order, without gaps or repeats.
  EXPECT_EQ(s.whats_new_last_seen_version, fmt::format("1.{}", kRounds - 1));
  ASSERT_EQ(s.custom_words.size(), static_cast<std::size_t>(kRounds));
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(s.custom_words[i], std::to_string(i));
}

}  // namespace
}  // namespace vimse::commands
