// The settings record's two JSON forms: goldens of a fresh record, round trips of a full record,
// missing and unknown keys, the array form, and how the API keys stay out of both forms.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "json_text.hpp"
#include "1_ground/settings/settings_json.hpp"

namespace vimse {
namespace {

namespace json = base::json;

using testing::parse;

// KV_SOURCE_DIR must be defined by the build as the root of the source tree. A golden that can't
// be opened gives an empty string, so the comparison fails and shows an empty expected text.
std::string read_golden(const std::string& name) {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/src/1_ground/settings/tests/data/" + name);
  std::stringstream text;
  text << in.rdbuf();
  // Line ends at the end of the file are cut below, because the written forms have none and an
  // editor may add one.
  std::string s = text.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Every field away from its missing-key value, so a field that a form loses shows.
AppSettings full_record() {
  // A field left at its default here would pass the round trips even if a form dropped it, because
  // a missing key gives the default back. A new field therefore needs a line of its own here, with
  // a value that differs from the default.
  AppSettings s;
  s.settings_schema_version = 7;
  // The last two members differ here and are equal in the next binding, so a form that swapped
  // them would show in this one.
  s.bindings["transcribe"] = {"transcribe", "Transcribe", "Converts your speech into text.", "ctrl+super", "alt+d"};
  s.bindings["cancel"] = {"cancel", "Cancel", "Cancels the current recording.", "escape", "escape"};
  s.shortcut_activation = ShortcutActivation::HoldOrToggle;
  // The largest 64-bit unsigned value, which a detour through a signed integer or a double would
  // not keep.
  s.hold_threshold_ms = 18446744073709551615ull;
  s.double_tap_window_ms = 333;
  s.audio_feedback = false;
  // 0.7 has no exact float, so the two forms write different digits for it, and both must read
  // back to this same float.
  s.audio_feedback_volume = 0.7f;
  s.sound_theme = SoundTheme::Marimba;
  s.start_hidden = true;
  s.autostart_enabled = true;
  s.update_checks_enabled = false;
  s.show_whats_new_on_update = false;
  s.whats_new_last_seen_version = "0.2.0";
  s.selected_model = "small-nb";
  s.onboarding_completed = true;
  s.always_on_microphone = true;
  // The quotes, the line break and the letters outside ASCII put string escaping and UTF-8 to the
  // test.
  s.selected_microphone = "USB \"Studio\" Mic\n\u00e6\u00f8\u00e5";
  // The top of the u16 range; 65536 is among the refused values further down.
  s.selected_channel = 65535;
  s.clamshell_microphone = "Dock mic";
  // An empty string is not the same as an absent device, so it must not come back as nullopt.
  s.selected_output_device = "";
  s.translate_to_english = true;
  s.selected_language = "auto";
  s.spoken_languages = {"nb", "en", "sv"};
  s.overlay_position = OverlayPosition::Top;
  s.debug_mode = true;
  s.log_level = LogLevel::Trace;
  s.custom_words = {"Kvisla", "Brattelidan"};
  s.model_unload_timeout = ModelUnloadTimeout::Sec15;
  // The sum is 0.30000000000000004 as a double, so a writer that rounds to fewer than 17 digits
  // loses the equality.
  s.word_correction_threshold = 0.1 + 0.2;
  s.history_limit = 0;
  s.recording_retention_period = RecordingRetentionPeriod::Months3;
  s.paste_method = PasteMethod::ExternalScript;
  s.clipboard_handling = ClipboardHandling::CopyToClipboard;
  s.auto_submit = true;
  s.auto_submit_key = AutoSubmitKey::CmdEnter;
  s.post_process_enabled = true;
  s.post_process_provider_id = "custom";
  // Between them the two providers cover both values of each boolean, a set and an absent models
  // endpoint, and both API formats.
  s.post_process_providers = {
      {"openai", "OpenAI", "https://api.example.test/v1", false, "/models", true, PostProcessApiFormat::Openai},
      {"custom", "Custom", "http://127.0.0.1:9/v1", true, std::nullopt, false, PostProcessApiFormat::Anthropic},
  };
  // The two key values share a prefix that the pages test searches for in its output. Keep that
  // prefix when changing them, or the search there proves nothing.
  s.post_process_api_keys = {{"openai", "sk-secret-1"}, {"custom", "sk-secret-2"}};
  // The second id belongs to no provider in the list and must be kept all the same.
  s.post_process_models = {{"openai", "gpt-x"}, {"unlisted", "m"}};
  // Both prompts have the id "p1", and the second has an empty text: the list is kept as written,
  // with no merging by id.
  s.post_process_prompts = {{"p1", "One", "Fix ${output}"}, {"p1", "Duplicate id", ""}};
  s.post_process_selected_prompt_id = "p1";
  s.mute_while_recording = true;
  s.append_trailing_space = true;
  s.app_language = "en";
  s.theme = Theme::Dark;
  s.experimental_enabled = true;
  s.lazy_stream_close = true;
  s.keyboard_implementation = KeyboardImplementation::GlobalShortcut;
  s.show_tray_icon = false;
  s.paste_delay_ms = 1;
  s.paste_delay_after_ms = 2;
  s.reliable_paste = false;
  s.typing_tool = TypingTool::Xdotool;
  s.external_script_path = "/usr/local/bin/paste.sh";
  s.filler_word_removal_enabled = false;
  // A list that is set but empty is written as [], while an absent one is written as null.
  s.custom_filler_words = std::vector<std::string>{};
  s.chinese_script = ChineseScript::TraditionalHk;
  s.transcribe_accelerator = TranscribeAcceleratorSetting::Gpu;
  s.transcribe_gpu_device = "vulkan:0000:01:00.0";
  s.extra_recording_buffer_ms = 250;
  s.vad_enabled = false;
  s.vad_backend = VadBackend::Earshot;
  s.long_form_chunking = false;
  s.overlay_style = OverlayStyle::Minimal;
  s.kvisl.engine.model_choice = kvisl::ModelChoice::Accurate;
  s.kvisl.engine.tier = kvisl::ModelTier::Medium;
  // The largest 32-bit unsigned value, one below the 4294967296 that a u32 field refuses.
  s.kvisl.engine.speed_test_p50_ms = 4294967295u;
  s.kvisl.text.default_level = kvisl::TextLevel::L4;
  s.kvisl.text.per_category.meldinger.style = kvisl::TextStyle::HeltUformell;
  s.kvisl.privacy.history_retention = kvisl::HistoryRetention::DontKeep;
  s.kvisl.diag.consent_date = "2024-05-01";
  s.kvisl.polish.enabled = false;
  s.kvisl.polish.chain = kvisl::Chain::Helhet;
  s.kvisl.pille.valgt = true;
  s.kvisl.sky.adresse = "https://sky.example.test";
  return s;
}

TEST(SettingsGolden, FreshRecordInBothForms) {
  const AppSettings fresh;
  // The two goldens hold the same record, but differ in key order and in how the float is written.
  // A changed default shows in both, so both files must be updated together.
  EXPECT_EQ(settings_to_pages_json(fresh), read_golden("settings_fresh_pages.json"));
  EXPECT_EQ(json::to_string(settings_to_value(fresh)), read_golden("settings_fresh_stored.json"));
}

TEST(SettingsGolden, DefaultPromptIsTheEighteenLineText) {
  const auto prompts = default_post_process_prompts();
  // The checks below index the first prompt, so the test must stop here if the list is empty.
  ASSERT_EQ(prompts.size(), 1u);
  const std::string& text = prompts[0].prompt;
  EXPECT_EQ(text.size(), 934u);  // bytes; 918 characters with the arrows and the dash
  // Seventeen line breaks make eighteen lines because the text does not end with one.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17);
  // The 23 bytes are 12 for the tag, 9 for the placeholder and one for each of the two line
  // breaks.
  EXPECT_EQ(text.substr(0, 23), "<transcript>\n${output}\n");
  // The last 31 bytes are two line breaks, which leave a blank line, and a sentence of 29.
  EXPECT_EQ(text.substr(text.size() - 31), "\n\nReturn only the cleaned text.");
}

TEST(SettingsRoundTrip, StoredFormKeepsEveryFieldButTheKeys) {
  const AppSettings full = full_record();
  const json::Value tree = settings_to_value(full);
  ASSERT_TRUE(tree.is_object());
  // Counts top-level members: the whole `kvisl` part is one of them, and the emptied API key map
  // is still one. A new top-level field changes this number and the counts in the ArrayForm test.
  EXPECT_EQ(tree.size(), 66u);

  AppSettings expected = full;
  // The stored form writes the key map empty, so the ids are lost along with the values.
  expected.post_process_api_keys.clear();
  auto back = settings_from_value(tree);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, expected);

  // Through text too, as the store file holds it.
  auto from_text = settings_from_str(json::to_string_pretty(tree));
  // This path adds printing and parsing, so the extreme integers, the floats and the escaped
  // strings have to survive as text as well.
  ASSERT_TRUE(from_text) << from_text.error().to_string();
  EXPECT_EQ(*from_text, expected);
}

TEST(SettingsRoundTrip, PagesFormKeepsEveryFieldAndOnlyTheKeyIds) {
  const AppSettings full = full_record();
  const std::string text = settings_to_pages_json(full);

  AppSettings expected = full;
  // Unlike the stored form, the pages form names the ids of the keys that are set, each with an
  // empty string in place of its value.
  expected.post_process_api_keys = {{"openai", ""}, {"custom", ""}};
  // The same reader takes both forms, since it finds the members of an object by name and not by
  // order.
  auto back = settings_from_str(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, expected);
  // The comparison above sees only what was read back; this one searches the raw text, so a key
  // value written under some unknown name would be found too.
  EXPECT_EQ(text.find("sk-secret"), std::string::npos);
}

TEST(SettingsSecrets, KeysInClearAreReadButNeverWritten) {
  // An older store file with keys in clear: the record holds them until the store moves them.
  auto read = settings_from_value(parse(R"({"post_process_api_keys":{"openai":"sk-old"}})"));
  ASSERT_TRUE(read) << read.error().to_string();
  // Reading does not drop the keys, so the value is in memory here and the checks below have
  // something that could leak.
  EXPECT_EQ(read->post_process_api_keys.at("openai"), "sk-old");

  const json::Value tree = settings_to_value(*read);
  // The member stays in the stored form as an empty object and is not left out.
  EXPECT_EQ(*tree.find("post_process_api_keys"), json::Value::object());
  EXPECT_EQ(json::to_string(tree).find("sk-old"), std::string::npos);
  const std::string pages = settings_to_pages_json(*read);
  EXPECT_NE(pages.find(R"("post_process_api_keys":{"openai":""})"), std::string::npos);
  EXPECT_EQ(pages.find("sk-old"), std::string::npos);

  // The pages learn which keys are set: an empty key is not set.
  read->post_process_api_keys["groq"] = "";
  // The closing brace right after "openai" is what shows that "groq" is absent. A listed "groq"
  // would sort first in the map and break the match at the opening brace.
  EXPECT_NE(settings_to_pages_json(*read).find(R"("post_process_api_keys":{"openai":""})"), std::string::npos);
}

TEST(SettingsForms, KeyOrderAndFloatWidth) {
  AppSettings s;
  s.audio_feedback_volume = 0.7f;
  const std::string stored = json::to_string(settings_to_value(s));
  const std::string pages = settings_to_pages_json(s);

  // Stored: byte order, so the underscore sorts before the letters.
  const auto always = stored.find("\"always_on_microphone\"");
  const auto app = stored.find("\"app_language\"");
  const auto append = stored.find("\"append_trailing_space\"");
  // The names "app_language" and "append_trailing_space" first differ at their fourth character,
  // where the underscore (0x5F) comes before "e" (0x65).
  EXPECT_LT(always, app);
  EXPECT_LT(app, append);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(stored.rfind("{\"always_on_microphone\"", 0), 0u);
  // The float is widened to a double before it is written, which brings out the digits 0.7f really
  // holds. The comma in the pattern shows that no more digits follow.
  EXPECT_NE(stored.find("\"audio_feedback_volume\":0.699999988079071,"), std::string::npos);

  // Pages: declaration order, the f32 at its own width.
  EXPECT_EQ(pages.rfind("{\"settings_schema_version\":", 0), 0u);
  EXPECT_NE(pages.find(",\"kvisl\":{\"engine\":"), std::string::npos);
  // Printed at float width, the shortest text that gives 0.7f back is 0.7.
  EXPECT_NE(pages.find("\"audio_feedback_volume\":0.7,"), std::string::npos);
}

TEST(SettingsForms, AbsentAndEmptyValuesAreWritten) {
  AppSettings s;
  // A fresh record carries the default prompt, so the list has to be emptied to show how an empty
  // one is written.
  s.post_process_prompts.clear();
  std::string pages = settings_to_pages_json(s);
  EXPECT_NE(pages.find("\"post_process_prompts\":[]"), std::string::npos);
  // An absent optional keeps its key with the value null, so the pages find the key whether or not
  // a value is set.
  EXPECT_NE(pages.find("\"selected_microphone\":null"), std::string::npos);
  EXPECT_NE(pages.find("\"selected_channel\":null"), std::string::npos);
  EXPECT_NE(pages.find("\"custom_filler_words\":null"), std::string::npos);

  s.selected_channel = 3;
  s.custom_filler_words = std::vector<std::string>{};
  s.post_process_providers = {{"p", "P", "https://x.test", false, std::nullopt, false, PostProcessApiFormat::Openai}};
  pages = settings_to_pages_json(s);
  // The comma keeps the pattern from matching a longer number such as 30.
  EXPECT_NE(pages.find("\"selected_channel\":3,"), std::string::npos);
  // Compare the null above: a set but empty list and an absent one stay distinct in the text.
  EXPECT_NE(pages.find("\"custom_filler_words\":[],"), std::string::npos);
  // The seven members stand in the order in which the array form of a provider is read.
  EXPECT_NE(pages.find(R"("post_process_providers":[{"id":"p","label":"P","base_url":"https://x.test",)"
                       R"("allow_base_url_edit":false,"models_endpoint":null,"supports_structured_output":false,)"
                       R"("api_format":"openai"}])"),
            std::string::npos);
}

TEST(SettingsForms, NonFiniteFloatsAreWrittenAsNullWhichDoesNotReadBack) {
  // One pass puts infinity in the float field, the other puts NaN in the double field, so both
  // widths are covered.
  for (bool volume : {true, false}) {
    AppSettings s;
    if (volume) {
      s.audio_feedback_volume = std::numeric_limits<float>::infinity();
    } else {
      s.word_correction_threshold = std::nan("");
    }
    const json::Value tree = settings_to_value(s);
    const char* key = volume ? "audio_feedback_volume" : "word_correction_threshold";
    EXPECT_TRUE(tree.find(key)->is_null()) << key;
    // A null is not a missing key: without the key the field would take its default, but null is
    // refused as a number, and the whole record fails with it.
    EXPECT_FALSE(settings_from_value(tree)) << key;
    EXPECT_NE(settings_to_pages_json(s).find(std::string("\"") + key + "\":null"), std::string::npos);
  }
}

TEST(SettingsRead, MissingKeysTakeTheirMissingKeyValues) {
  auto empty = settings_from_value(parse("{}"));
  ASSERT_TRUE(empty) << empty.error().to_string();
  // The values for missing keys and those of a default-constructed record must stay the same. The
  // checks that follow pin a few of them by value, since this equality would hold even if both
  // changed together.
  EXPECT_EQ(*empty, AppSettings{});
  EXPECT_TRUE(empty->bindings.empty());
  EXPECT_EQ(empty->chinese_script, ChineseScript::AsTranscribed);
  EXPECT_EQ(empty->post_process_prompts, default_post_process_prompts());
  EXPECT_EQ(empty->whats_new_last_seen_version, "0.3.14");

  // Only one member deep inside `kvisl` is given, so its siblings at each level must keep their
  // defaults.
  auto partial = settings_from_value(parse(R"({"selected_model":"m","kvisl":{"gesture":{"max_dictation_min":30}}})"));
  ASSERT_TRUE(partial) << partial.error().to_string();
  AppSettings expected;
  expected.selected_model = "m";
  expected.kvisl.gesture.max_dictation_min = 30;
  EXPECT_EQ(*partial, expected);
}

TEST(SettingsRead, UnknownKeysAreSkippedAndGoneOnWrite) {
  // Unknown keys appear at the top, in `kvisl`, in two of its parts and in a provider. One of them
  // holds a nested value that must be skipped as a whole.
  auto read = settings_from_value(parse(
      R"({"push_to_talk":true,"future_field":{"deep":[1,2,{"x":null}]},"selected_model":"m",)"
      R"("kvisl":{"nytt":1,"pille":{"ukjent":true,"hoyre":true},"text":{"numbers_as_words":true}},)"
      R"("post_process_providers":[{"id":"a","label":"A","base_url":"u","comment":"x"}]})"));
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->selected_model, "m");
  // The known key stands after an unknown one in the same object, so skipping must go on with the
  // next member.
  EXPECT_TRUE(read->kvisl.pille.hoyre);
  const std::string stored = json::to_string(settings_to_value(*read));
  for (const char* gone : {"push_to_talk", "future_field", "nytt", "ukjent", "numbers_as_words", "comment"}) {
    // The quoted name would match a value as well as a key. "push_to_talk" is also a spelling of
    // ShortcutActivation, so the check relies on the record not having that activation.
    EXPECT_EQ(stored.find(std::string("\"") + gone + "\""), std::string::npos) << gone;
  }
}

TEST(SettingsRead, LegacySpellingsReadAndAreWrittenAnew) {
  auto read = settings_from_value(parse(R"({"overlay_position":"none","chinese_script":"traditional","log_level":4})"));
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->overlay_position, OverlayPosition::Bottom);
  EXPECT_EQ(read->chinese_script, ChineseScript::TraditionalTw);
  // The number 4 counts from one, so it is the fourth level, Warn; below it is written as the word
  // and not as the number.
  EXPECT_EQ(read->log_level, LogLevel::Warn);
  const json::Value tree = settings_to_value(*read);
  EXPECT_EQ(*tree.find("overlay_position"), json::Value("bottom"));
  EXPECT_EQ(*tree.find("chinese_script"), json::Value("traditional_tw"));
  EXPECT_EQ(*tree.find("log_level"), json::Value("warn"));
}

TEST(SettingsRead, ValuesThatReadTheirOwnWay) {
  auto read = settings_from_value(parse(
      R"({"audio_feedback_volume":1,"word_correction_threshold":2,"selected_microphone":null,)"
      R"("selected_channel":null,"paste_method":{"shift_insert":null},"log_level":"INFO",)"
      R"("transcribe_gpu_device":3,"post_process_providers":[["a","A","u"]]})"));
  ASSERT_TRUE(read) << read.error().to_string();
  // A whole number is accepted for a float field, although a fraction is refused for an integer
  // field.
  EXPECT_EQ(read->audio_feedback_volume, 1.0f);
  EXPECT_EQ(read->word_correction_threshold, 2.0);
  EXPECT_FALSE(read->selected_microphone);
  EXPECT_FALSE(read->selected_channel);
  EXPECT_EQ(read->paste_method, PasteMethod::ShiftInsert);
  EXPECT_EQ(read->log_level, LogLevel::Info);
  // A stored number reads as no device here too, without failing the record.
  EXPECT_FALSE(read->transcribe_gpu_device);
  ASSERT_EQ(read->post_process_providers.size(), 1u);
  // The array gives the first three of seven members, and the other four take their defaults. Two
  // elements would be too few, as the refused values show.
  EXPECT_EQ(read->post_process_providers[0],
            (PostProcessProvider{"a", "A", "u", false, std::nullopt, false, PostProcessApiFormat::Openai}));
}

TEST(SettingsRead, ArrayForm) {
  // The whole record as an array of its 66 fields reads like the object.
  const AppSettings full = full_record();
  json::Array fields;
  // The array form is read in declaration order, so the fields must come from the pages form. The
  // stored tree is in byte order and would put values in the wrong fields.
  const json::Value pages = parse(settings_to_pages_json(full));
  for (const auto& member : pages.as_object()) fields.push_back(member.value);
  ASSERT_EQ(fields.size(), 66u);
  auto from_array = settings_from_value(json::Value(fields));
  ASSERT_TRUE(from_array) << from_array.error().to_string();
  AppSettings expected = full;
  // The fields come from the pages text, in which the key values are already blank.
  expected.post_process_api_keys = {{"openai", ""}, {"custom", ""}};
  EXPECT_EQ(*from_array, expected);

  // Ten elements: the rest at their missing-key values.
  json::Array first_ten(fields.begin(), fields.begin() + 10);
  auto short_read = settings_from_value(json::Value(first_ten));
  ASSERT_TRUE(short_read) << short_read.error().to_string();
  // This is the tenth field, the last one the short array holds. The full record sets the
  // eleventh, update_checks_enabled, away from its default, so finding the default there shows
  // where reading stopped.
  EXPECT_EQ(short_read->autostart_enabled, full.autostart_enabled);
  EXPECT_EQ(short_read->update_checks_enabled, AppSettings{}.update_checks_enabled);
  // `kvisl` is the last field, so it stands for the whole of the missing tail.
  EXPECT_EQ(short_read->kvisl, kvisl::KvislSettings{});

  // 67 elements: too many.
  fields.push_back(json::Value(nullptr));
  auto too_long = settings_from_value(json::Value(fields));
  ASSERT_FALSE(too_long);
  // The added element is a null that belongs to no field; the count alone is reason to refuse it,
  // and the text names the length received.
  EXPECT_EQ(too_long.error().message, "invalid length 67, expected fewer elements in array");
}

// Every refused value, with the reader's exact text. Each case is one stored object.
TEST(SettingsRead, BadValuesAndTheirTexts) {
  // `stored` must be well-formed JSON, because `parse` insists on that; what is refused is its
  // content.
  struct Case {
    const char* stored;
    const char* message;
  };
  // A whole number outside an integer field's range gives "invalid value", and the wrong kind of
  // value gives "invalid type": for the u16 channel, 65536 is the first and "2" the second. A
  // negative log level counts as a wrong type, while 0 and 6 are wrong values. Unknown variants
  // list the accepted names, aliases included, which is why `none` follows `top` and `bottom`. Two
  // names are joined by "or", and more follow "one of".
  const Case cases[] = {
      {R"(5)", "invalid type: integer `5`, expected struct AppSettings"},
      {R"("settings")", "invalid type: string \"settings\", expected struct AppSettings"},
      {R"({"settings_schema_version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"settings_schema_version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"settings_schema_version":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"hold_threshold_ms":-5})", "invalid value: integer `-5`, expected u64"},
      {R"({"paste_delay_ms":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"selected_channel":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"selected_channel":"2"})", "invalid type: string \"2\", expected u16"},
      {R"({"selected_language":null})", "invalid type: null, expected a string"},
      {R"({"audio_feedback":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"audio_feedback_volume":null})", "invalid type: null, expected f32"},
      {R"({"spoken_languages":"nb"})", "invalid type: string \"nb\", expected a sequence"},
      {R"({"custom_words":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"log_level":0})", "invalid value: integer `0`, expected 1-5"},
      {R"({"log_level":6})", "invalid value: integer `6`, expected 1-5"},
      {R"({"log_level":-1})", "invalid type: integer `-1`, expected a string or integer representing log level"},
      {R"({"log_level":3.0})", "invalid type: floating point `3.0`, expected a string or integer representing log level"},
      {R"({"log_level":{"warn":null}})", "invalid type: map, expected a string or integer representing log level"},
      {R"({"log_level":"Verbose"})",
       "unknown variant `Verbose`, expected one of `trace`, `debug`, `info`, `warn`, `error`"},
      {R"({"shortcut_activation":"Toggle"})",
       "unknown variant `Toggle`, expected one of `toggle`, `push_to_talk`, `hold_or_toggle`, `hold_or_double_tap`"},
      {R"({"model_unload_timeout":"min_2"})",
       "unknown variant `min_2`, expected one of `never`, `immediately`, `min2`, `min5`, `min10`, `min15`, `hour1`, "
       "`sec15`"},
      {R"({"recording_retention_period":"days_3"})",
       "unknown variant `days_3`, expected one of `never`, `preserve_limit`, `days3`, `weeks2`, `months3`"},
      {R"({"overlay_position":"left"})", "unknown variant `left`, expected one of `top`, `bottom`, `none`"},
      {R"({"chinese_script":"Traditional"})",
       "unknown variant `Traditional`, expected one of `as_transcribed`, `simplified`, `traditional`, "
       "`traditional_tw`, `traditional_hk`"},
      {R"({"keyboard_implementation":"tauri"})",
       "unknown variant `tauri`, expected `global_shortcut` or `vimse_keys`"},
      {R"({"vad_backend":"webrtc"})", "unknown variant `webrtc`, expected one of `silero`, `builtin`, `earshot`"},
      {R"({"transcribe_accelerator":{"gpu":true}})", "invalid type: boolean `true`, expected unit"},
      {R"({"transcribe_accelerator":{}})", "invalid value: map, expected map with a single key"},
      {R"({"transcribe_accelerator":{"cpu":null,"gpu":null}})", "invalid value: map, expected map with a single key"},
      {R"({"paste_method":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"paste_method":{"ctrl_v":false}})", "invalid type: boolean `false`, expected unit"},
      {R"({"transcribe_gpu_device":true})", "transcribe GPU device must be a string, integer, or null"},
      {R"({"transcribe_gpu_device":["0"]})", "transcribe GPU device must be a string, integer, or null"},
      {R"({"transcribe_gpu_device":{}})", "transcribe GPU device must be a string, integer, or null"},
      {R"({"bindings":{"t":{"id":"t","name":"T","default_binding":"a","current_binding":"a"}}})",
       "missing field `description`"},
      {R"({"bindings":{"t":["t","T","d","a"]}})", "invalid length 4, expected struct ShortcutBinding with 5 elements"},
      {R"({"bindings":{"t":null}})", "invalid type: null, expected struct ShortcutBinding"},
      {R"({"post_process_providers":null})", "invalid type: null, expected a sequence"},
      {R"({"post_process_providers":[{"id":"a","label":"A"}]})", "missing field `base_url`"},
      {R"({"post_process_providers":[{"id":"a","label":null,"base_url":"u"}]})",
       "invalid type: null, expected a string"},
      {R"({"post_process_providers":[{"id":"a","label":"A","base_url":"u","allow_base_url_edit":"true"}]})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"post_process_providers":[{"id":"a","label":"A","base_url":"u","api_format":"Anthropic"}]})",
       "unknown variant `Anthropic`, expected `openai` or `anthropic`"},
      {R"({"post_process_providers":[["a","A"]]})",
       "invalid length 2, expected struct PostProcessProvider with 7 elements"},
      {R"({"post_process_providers":[["a","A","u",false,null,false,"openai",1]]})",
       "invalid length 8, expected fewer elements in array"},
      {R"({"post_process_providers":[7]})", "invalid type: integer `7`, expected struct PostProcessProvider"},
      {R"({"post_process_prompts":[{"id":"p","name":"P"}]})", "missing field `prompt`"},
      {R"({"post_process_prompts":[["p","P"]]})", "invalid length 2, expected struct LLMPrompt with 3 elements"},
      {R"({"post_process_prompts":["p"]})", "invalid type: string \"p\", expected struct LLMPrompt"},
      {R"({"post_process_api_keys":{"openai":null}})", "invalid type: null, expected a string"},
      {R"({"post_process_api_keys":{"openai":3}})", "invalid type: integer `3`, expected a string"},
      {R"({"post_process_models":[]})", "invalid type: sequence, expected a map"},
      {R"({"kvisl":5})", "invalid type: integer `5`, expected struct KvislSettings"},
      {R"({"kvisl":{"engine":{"tier":"large"}}})", "unknown variant `large`, expected `small` or `medium`"},
  };
  for (const Case& c : cases) {
    auto read = settings_from_value(parse(c.stored));
    // The error can be looked at only if the read failed, so a value that is wrongly accepted ends
    // the test at that case.
    ASSERT_FALSE(read) << c.stored;
    // The texts are compared in full, so a change of wording in the reader has to be made here
    // too.
    EXPECT_EQ(read.error().message, c.message) << c.stored;
    EXPECT_TRUE(read.error().is_data()) << c.stored;
  }
}

TEST(SettingsRead, ErrorsFromTextCarryPositions) {
  auto read = settings_from_str(R"({"log_level":6})");
  ASSERT_FALSE(read);
  // Reading from text adds the place to the message. Columns count from one: the brace is 1, the
  // quoted key takes 2 to 12, the colon is 13 and the digit is 14.
  EXPECT_EQ(read.error().to_string(), "invalid value: integer `6`, expected 1-5 at line 1 column 14");
}

}  // namespace
}  // namespace vimse
