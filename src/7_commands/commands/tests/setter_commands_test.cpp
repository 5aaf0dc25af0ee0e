// The settings setters through the bridge: per setter the value sent, the value stored, the
// warning and the event; the live effects; what decoding refuses; the script path's checks; and
// a setter that loses nothing of another writer's changes.
#include <sys/stat.h>

#include <fstream>

#include "commands_fixture.hpp"
#include "1_ground/logging/logging.hpp"
#include "base/log.hpp"
#include "8_startup/startup/setup_step.hpp"

namespace vimse::commands {
namespace {

// Only entries logged under this target are compared, so a warning from other code does not make a
// row fail.
constexpr std::string_view kTarget = "vimse_app_lib::shortcut";

class Setters : public testing::CommandsFixture {
 protected:
  std::vector<std::string> warnings(const base::log::ScopedCapture& capture) {
    std::vector<std::string> out;
    // The cast is there because the sink is reached through a constant capture. The entries are
    // only read.
    for (const auto& e : const_cast<base::log::ScopedCapture&>(capture).sink().entries())
      if (e.target == kTarget && e.level == base::log::Level::Warn) out.push_back(e.message);
    return out;
  }
};

TEST_F(Setters, EachSetterStoresItsFieldWithItsWarningAndEvent) {
  // A row may stop after the stored value. The remaining members are then empty, and the loop
  // takes that as a demand: no warning, no event and no effect.
  struct Row {
    std::string command;
    std::string payload;
    std::string field;
    // The value as JSON text, so strings carry their quotes and a float sent as 2 is expected as
    // 2.0.
    std::string stored;
    std::string warning;                 // empty: none
    std::vector<std::string> events;     // "name payload"
    std::vector<std::string> effects;    // window theme, autostart, pill placement
  };
  // Choices sent as plain text fall back to a default with a warning when the spelling is not
  // exact: a capital letter or a trailing space is enough. Overlay position none becomes bottom
  // without a warning. Numbers are not limited to a range, so volume 2 and threshold -3 are kept.
  // The largest 64-bit value, 18446744073709551615, must survive digit for digit, which a pass
  // through a double would not allow. Lists keep duplicates and empty texts.
  const std::vector<Row> rows = {
      {"change_shortcut_activation_setting", R"({"activation":"toggle"})", "shortcut_activation", R"("toggle")"},
      {"change_hold_threshold_ms_setting", R"({"ms":0})", "hold_threshold_ms", "0"},
      {"change_hold_threshold_ms_setting", R"({"ms":18446744073709551615})", "hold_threshold_ms", "18446744073709551615"},
      {"change_audio_feedback_setting", R"({"enabled":false})", "audio_feedback", "false"},
      {"change_audio_feedback_volume_setting", R"({"volume":2})", "audio_feedback_volume", "2.0"},
      {"change_audio_feedback_volume_setting", R"({"volume":-0.25})", "audio_feedback_volume", "-0.25"},
      {"change_sound_theme_setting", R"({"theme":"pop"})", "sound_theme", R"("pop")"},
      {"change_sound_theme_setting", R"({"theme":"Pop"})", "sound_theme", R"("marimba")",
       "Invalid sound theme 'Pop', defaulting to marimba"},
      {"change_theme_setting", R"({"theme":"dark"})", "theme", R"("dark")", "", {R"(theme-changed "dark")"},
       {R"(theme "dark")"}},
      {"change_theme_setting", R"({"theme":"Dark"})", "theme", R"("system")", "Invalid theme 'Dark', defaulting to system",
       {R"(theme-changed "system")"}, {R"(theme "system")"}},
      {"change_start_hidden_setting", R"({"enabled":true})", "start_hidden", "true", "",
       {R"(settings-changed {"setting":"start_hidden","value":true})"}},
      {"change_autostart_setting", R"({"enabled":true})", "autostart_enabled", "true", "",
       {R"(settings-changed {"setting":"autostart_enabled","value":true})"}, {"autostart true"}},
      {"change_translate_to_english_setting", R"({"enabled":true})", "translate_to_english", "true"},
      {"change_selected_language_setting", R"({"language":" Sv-x "})", "selected_language", R"(" Sv-x ")"},
      {"change_spoken_languages_setting", R"({"languages":["en","en",""]})", "spoken_languages", R"(["en","en",""])"},
      {"change_spoken_languages_setting", R"({"languages":[]})", "spoken_languages", "[]"},
      {"change_overlay_position_setting", R"({"position":"top"})", "overlay_position", R"("top")", "", {},
       {"reposition"}},
      {"change_overlay_position_setting", R"({"position":"none"})", "overlay_position", R"("bottom")", "", {},
       {"reposition"}},
      {"change_overlay_position_setting", R"({"position":"Top"})", "overlay_position", R"("bottom")",
       "Invalid overlay position 'Top', defaulting to bottom", {}, {"reposition"}},
      {"change_overlay_style_setting", R"({"style":"none"})", "overlay_style", R"("none")", "", {}, {"reposition"}},
      {"change_overlay_style_setting", R"({"style":"pill"})", "overlay_style", R"("minimal")",
       "Invalid overlay style 'pill', defaulting to minimal", {}, {"reposition"}},
      {"change_debug_mode_setting", R"({"enabled":false})", "debug_mode", "false", "",
       {R"(settings-changed {"setting":"debug_mode","value":false})"}},
      {"change_word_correction_threshold_setting", R"({"threshold":1.5})", "word_correction_threshold", "1.5"},
      {"change_word_correction_threshold_setting", R"({"threshold":-3})", "word_correction_threshold", "-3.0"},
      {"change_extra_recording_buffer_setting", R"({"ms":250})", "extra_recording_buffer_ms", "250"},
      {"change_paste_delay_ms_setting", R"({"ms":5})", "paste_delay_ms", "5"},
      {"change_paste_delay_after_ms_setting", R"({"ms":7})", "paste_delay_after_ms", "7"},
      {"change_reliable_paste_setting", R"({"enabled":false})", "reliable_paste", "false"},
      {"change_paste_method_setting", R"({"method":"shift_insert"})", "paste_method", R"("shift_insert")"},
      // The settings page offers it, and shows the script's field once it is chosen.
      {"change_paste_method_setting", R"({"method":"external_script"})", "paste_method", R"("external_script")"},
      {"change_paste_method_setting", R"({"method":"External_script"})", "paste_method", R"("ctrl_v")",
       "Invalid paste method 'External_script', defaulting to ctrl_v"},
      {"change_typing_tool_setting", R"({"tool":"xdotool"})", "typing_tool", R"("xdotool")"},
      {"change_typing_tool_setting", R"({"tool":"xdotool "})", "typing_tool", R"("auto")",
       "Invalid typing tool 'xdotool ', defaulting to auto"},
      {"change_clipboard_handling_setting", R"({"handling":"copy_to_clipboard"})", "clipboard_handling",
       R"("copy_to_clipboard")"},
      {"change_clipboard_handling_setting", R"({"handling":"none"})", "clipboard_handling", R"("dont_modify")",
       "Invalid clipboard handling 'none', defaulting to dont_modify"},
      {"change_auto_submit_setting", R"({"enabled":true})", "auto_submit", "true"},
      {"change_auto_submit_key_setting", R"({"key":"ctrl_enter"})", "auto_submit_key", R"("ctrl_enter")"},
      {"change_auto_submit_key_setting", R"({"key":"shift_enter"})", "auto_submit_key", R"("enter")",
       "Invalid auto submit key 'shift_enter', defaulting to enter"},
      {"change_experimental_enabled_setting", R"({"enabled":true})", "experimental_enabled", "true"},
      {"update_custom_words", R"({"words":["Kvisla","kvisla"]})", "custom_words", R"(["Kvisla","kvisla"])"},
      {"update_custom_words", R"({"words":[]})", "custom_words", "[]"},
      {"change_mute_while_recording_setting", R"({"enabled":true})", "mute_while_recording", "true"},
      {"change_append_trailing_space_setting", R"({"enabled":true})", "append_trailing_space", "true"},
      {"change_lazy_stream_close_setting", R"({"enabled":true})", "lazy_stream_close", "true"},
      {"change_vad_enabled_setting", R"({"enabled":false})", "vad_enabled", "false"},
      {"change_long_form_chunking_setting", R"({"enabled":false})", "long_form_chunking", "false"},
      {"change_filler_word_removal_enabled_setting", R"({"enabled":false})", "filler_word_removal_enabled", "false"},
      {"change_chinese_script_setting", R"({"script":"traditional"})", "chinese_script", R"("traditional_tw")"},
      {"change_chinese_script_setting", R"({"script":"simplified"})", "chinese_script", R"("simplified")"},
  };
  for (const auto& row : rows) {
    const std::string what = row.command + " " + row.payload;
    // A new capture for each row, so a warning from an earlier row cannot count for this one.
    base::log::ScopedCapture capture;
    // Events and effects left from before are thrown away first, since both lists are compared
    // whole below.
    take_events();
    effects_->take();
    // Rows with an unknown choice resolve too. The caller learns of the fallback from the stored
    // value or the log, not from the answer.
    EXPECT_EQ(call(row.command, row.payload), resolved("null")) << what;
    EXPECT_EQ(stored(row.field), row.stored) << what;
    const auto warned = warnings(capture);
    if (row.warning.empty()) EXPECT_TRUE(warned.empty()) << what;
    else EXPECT_EQ(warned, std::vector<std::string>{row.warning}) << what;
    // The whole list is compared, so an extra event, a repeated one or another order fails as
    // well.
    EXPECT_EQ(take_events(), row.events) << what;
    EXPECT_EQ(effects_->take(), row.effects) << what;
  }
  // The tool argument is not needed and does no harm. The answer offers auto alone, although the
  // setter above accepted xdotool.
  EXPECT_EQ(call("get_available_typing_tools", R"({"tool":"xdotool"})"), resolved(R"(["auto"])"));
}

TEST_F(Setters, DecodingRefusesWrongValuesBeforeAnythingIsStored) {
  struct Row {
    std::string command;
    std::string key;
    std::string value;
    std::string field;
    std::string reason;
  };
  // The expected reason comes from the JSON reader itself, given the same type and value. The test
  // thus checks how the bridge wraps the reason and does not depend on the reader's wording. The
  // value must be one the type refuses, as there is no error to read otherwise.
  const auto refused_as = [](auto tag, std::string_view value) {
    using T = typename decltype(tag)::type;
    return base::json::read<T>(MUST(base::json::parse(value))).error().to_string();
  };
  // Each of these empty types carries the type to decode, so that it can be passed to the lambda
  // as an ordinary argument.
  struct U64 { using type = std::uint64_t; };
  struct F32 { using type = float; };
  struct Bool { using type = bool; };
  struct Script { using type = ChineseScript; };
  struct Activation { using type = ShortcutActivation; };
  struct Text { using type = std::string; };
  // These types are checked while the arguments are decoded, so a wrong spelling is an error here.
  // The theme is decoded as plain text: an unknown name falls back in the test above, and only a
  // value that is not text, such as 3, is refused.
  const std::vector<Row> rows = {
      {"change_hold_threshold_ms_setting", "ms", "-1", "hold_threshold_ms", refused_as(U64{}, "-1")},
      {"change_hold_threshold_ms_setting", "ms", "1.5", "hold_threshold_ms", refused_as(U64{}, "1.5")},
      {"change_audio_feedback_volume_setting", "volume", "\"0.5\"", "audio_feedback_volume", refused_as(F32{}, "\"0.5\"")},
      {"change_audio_feedback_setting", "enabled", "\"true\"", "audio_feedback", refused_as(Bool{}, "\"true\"")},
      {"change_chinese_script_setting", "script", "\"Traditional\"", "chinese_script",
       refused_as(Script{}, "\"Traditional\"")},
      {"change_shortcut_activation_setting", "activation", "\"Toggle\"", "shortcut_activation",
       refused_as(Activation{}, "\"Toggle\"")},
      {"change_theme_setting", "theme", "3", "theme", refused_as(Text{}, "3")},
  };
  for (const auto& row : rows) {
    // Taken anew for each row, because the refused call must leave whatever value the field had.
    const std::string before = stored(row.field);
    take_events();
    // The value goes in as raw JSON and brings its own quotes where it is text. The first row
    // sends {"ms":-1}; the doubled braces are how fmt writes a single one.
    const auto reply = call(row.command, fmt::format(R"({{"{}":{}}})", row.key, row.value));
    EXPECT_EQ(reply, rejected(fmt::format("invalid args `{}` for command `{}`: {}", row.key, row.command, row.reason)))
        << row.command << " " << row.value;
    EXPECT_EQ(stored(row.field), before) << row.command;
    EXPECT_TRUE(take_events().empty()) << row.command;
  }
  // An argument that is left out is refused too, not read as false, and it announces nothing.
  EXPECT_EQ(call("change_start_hidden_setting", "{}"), rejected(missing("enabled", "change_start_hidden_setting")));
  EXPECT_TRUE(take_events().empty());
}

TEST_F(Setters, TheDebugAndPillFlagsFollowTheirSettings) {
  ASSERT_TRUE(call("change_debug_mode_setting", R"({"enabled":true})").ok);
  // Checked right after the call: the flag follows the setting at once, without a restart. It is
  // switched both on and off, so the value it had before the test does not matter.
  EXPECT_TRUE(logging::page_log_enabled());
  ASSERT_TRUE(call("change_debug_mode_setting", R"({"enabled":false})").ok);
  EXPECT_FALSE(logging::page_log_enabled());
  ASSERT_TRUE(call("change_overlay_style_setting", R"({"style":"none"})").ok);
  // Style none takes the overlay out of use, and the next call with another style brings it back.
  EXPECT_FALSE(overlay_in_use());
  ASSERT_TRUE(call("change_overlay_style_setting", R"({"style":"live"})").ok);
  EXPECT_TRUE(overlay_in_use());
  // The stored value again: still stored, still announced.
  take_events();
  ASSERT_TRUE(call("change_debug_mode_setting", R"({"enabled":false})").ok);
  EXPECT_EQ(take_events(), std::vector<std::string>{R"(settings-changed {"setting":"debug_mode","value":false})"});
}

TEST_F(Setters, PostProcessingRegistersItsShortcutAndIgnoresTheAnswer) {
  // Set before the first call, so that the registration fails while the setter must still resolve.
  shortcuts_->registration_answer = base::err(std::string("taken"));
  // (The store keeps post-processing off on every read in this build; the setter's part is the
  // update and the shortcut.)
  ASSERT_EQ(call("change_post_process_enabled_setting", R"({"enabled":true})"), resolved("null"));
  ASSERT_EQ(call("change_post_process_enabled_setting", R"({"enabled":false})"), resolved("null"));
  // Turning the setting off unregisters the shortcut even though registering it was answered with
  // an error.
  EXPECT_EQ(shortcuts_->take(),
            (std::vector<std::string>{"register transcribe_with_post_process", "unregister transcribe_with_post_process"}));
  // A record without that binding cannot be read: the store merges the default bindings in.
}

// The script is a regular, executable file of the user's, kept by the path the user gave: none of
// a process's own files (/proc/self/mem would be stored as one process's), no device, folder or
// FIFO, and no file that cannot run; each refusal says why in the user's words. A portable user's
// script beside the program is the user's own.
TEST_F(Setters, TheScriptPathNamesARegularExecutableFileAsTheUserNamedIt) {
  // Two separate folders: one for the user's own files and one that plays the program's folder.
  base::testing::ScratchDir mine("script");
  base::testing::ScratchDir program("program");
  // Set before the rows run, so that the script in this folder is judged as one beside the
  // program.
  program_dir_ = program.path();
  // Writing the file does not make it executable, so the permission is given afterwards.
  const auto executable = [](const std::filesystem::path& file) {
    std::ofstream(file) << "#!/bin/sh\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
  };
  const auto script = executable(mine / "paste script.sh");
  const auto beside_program = executable(program / "lim-inn.sh");
  const auto plain = mine / "notat.txt";
  // Same content as the real script but no execute permission, so that the permission alone can be
  // the reason for the refusal.
  std::ofstream(plain) << "#!/bin/sh\n";
  const auto fifo = mine / "kanal";
  // Asserted because a FIFO that was not made would be refused as not found, and the row would
  // then test something else.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(script, mine / "lenke.sh");
  // Executable and regular like the accepted ones, so that only its place in the data folder can
  // be what refuses it.
  const auto in_data = executable(dir_ / "skript.sh");
  const std::string quoted = base::json::quote(script.string());
  struct Row {
    std::string path;  // JSON
    // An accepted row always has a text here, even when the path is cleared, as that is stored as
    // null. Empty can therefore stand for a refusal.
    std::string stored;  // empty: refused with `refusal`
    std::string_view refusal = {};
  };
  // The order matters: the script is set a second time after null, so that the empty text has a
  // path to clear. A bare file name is not found, although a script with that name exists in the
  // user's folder. Text added after a path counts as part of the file name, not as a command. The
  // entries under /proc and the device get the system file answer, not one about their kind.
  const std::vector<Row> rows = {
      {quoted, quoted},
      {"null", "null"},
      {quoted, quoted},
      {"\"\"", "null"},
      {base::json::quote(beside_program.string()), base::json::quote(beside_program.string())},
      // A link is kept as the user named it, not where it leads now.
      {base::json::quote((mine / "lenke.sh").string()), base::json::quote((mine / "lenke.sh").string())},
      {base::json::quote("paste script.sh"), "", kPickedNotFound},
      {base::json::quote((mine / "missing.sh").string()), "", kPickedNotFound},
      {base::json::quote(script.string() + "; rm -rf ~"), "", kPickedNotFound},
      {base::json::quote(mine.path().string()), "", kPickedNotAFile},
      {base::json::quote(fifo.string()), "", kPickedNotAFile},
      {base::json::quote(plain.string()), "", kPickedNotExecutable},
      {base::json::quote(in_data.string()), "", kPickedInDataFolder},
      {base::json::quote("/proc/self/mem"), "", kPickedSystemFile},
      {base::json::quote("/proc/self/environ"), "", kPickedSystemFile},
      {base::json::quote("/dev/zero"), "", kPickedSystemFile},
      {base::json::quote("/bin/sh"), base::json::quote("/bin/sh")},
  };
  for (const auto& row : rows) {
    // The setting carries over from row to row, so a refused row is compared with what the row
    // before it left.
    const std::string before = stored("external_script_path");
    const auto reply = call("change_external_script_path_setting", fmt::format(R"({{"path":{}}})", row.path));
    if (row.stored.empty()) EXPECT_EQ(reply, rejected(row.refusal)) << row.path;
    else EXPECT_EQ(reply, resolved("null")) << row.path;
    EXPECT_EQ(stored("external_script_path"), row.stored.empty() ? before : row.stored) << row.path;
  }
}

TEST_F(Setters, ASetterAndAnotherWriterLoseNothingOfEachOther) {
  // Enough rounds on both sides for the two writers to have many chances to overlap.
  constexpr int kRounds = 500;
  // A task of the runtime, as the asynchronous commands and background work write.
  auto writer = runtime_->spawn([&] {
    for (int i = 0; i < kRounds; ++i) {
      // The word is added inside the update, to the settings as they are at that moment. Reading a
      // copy and storing it later would write back an old paste delay and could drop words.
      settings_->update([&](AppSettings& s) {
        s.custom_words.push_back(std::to_string(i));
        return true;
      });
    }
  });
  // Counts from 1, so that the last value sent is 500 and equals the number of rounds.
  for (int i = 1; i <= kRounds; ++i) {
    ASSERT_EQ(call("change_paste_delay_ms_setting", fmt::format(R"({{"ms":{}}})", i)), resolved("null"));
  }
  // Must come before the settings are read, or words could still be on their way. It also ends the
  // task before the local values it refers to go out of scope.
  ASSERT_TRUE(std::move(writer).wait());
  const AppSettings s = settings_->read();
  EXPECT_EQ(s.paste_delay_ms, static_cast<std::uint64_t>(kRounds));
  // The writer adds 0 to 499, so 500 entries with 499 at the end mean that no setter call wrote
  // over an added word.
  ASSERT_EQ(s.custom_words.size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(s.custom_words.back(), std::to_string(kRounds - 1));
}

// A setter whose store file cannot be written fails with the reason, where it answered
// {"ok":null} and the change was gone after a restart.
TEST_F(Setters, ASetterWhoseFileCannotBeWrittenFails) {
  // Shows that the setter works while the file can be written, so that the failures below come
  // from the file.
  ASSERT_EQ(call("change_start_hidden_setting", R"({"enabled":true})"), resolved("null"));
  // A folder with something in it takes the file's name. It can neither be opened for writing nor
  // be replaced by renaming a file over it, and this holds even for root, whom permission bits
  // would not stop.
  std::filesystem::remove(dir_ / "settings_store.json");
  std::filesystem::create_directories(dir_ / "settings_store.json" / "x");
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"change_start_hidden_setting", R"({"enabled":false})"},
           {"change_app_language_setting", R"({"language":"en"})"},
           {"set_kvisl_settings", R"({"patch":{"pille":{"hoyre":true}}})"}}) {
    const auto reply = call(command, args);
    EXPECT_FALSE(reply.ok) << command;
    // Only the start of the message is compared, since the reason after it depends on how the
    // write failed.
    EXPECT_NE(reply.json.find("Innstillingene ble ikke lagret: "), std::string::npos) << command << ": " << reply.json;
  }
  // The folder has content, so a plain remove would fail. It is cleared away before the fixture's
  // own clean-up.
  std::filesystem::remove_all(dir_ / "settings_store.json");
}

}  // namespace
}  // namespace vimse::commands
