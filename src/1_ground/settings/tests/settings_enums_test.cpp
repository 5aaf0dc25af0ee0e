// The settings enumerations' spellings, and the readers of the sub-record fields.
#include <gtest/gtest.h>

#include "json_text.hpp"
#include "1_ground/settings/settings_json.hpp"

namespace vimse {
namespace {

namespace json = base::json;

using testing::parse;

// Every variant in ordinal order with its written spelling; writing then reading gives it back,
// from the string and from the one-member object alike.
template <class E>
void expect_spellings(std::initializer_list<std::string_view> names) {
  // The position in the list stands for the ordinal, so `names` must follow the declaration order
  // of E: for OverlayPosition "top" is checked against 0 and "bottom" against 1. A variant put in
  // the middle of an enumeration shifts the ones after it.
  std::uint8_t ordinal = 0;
  for (std::string_view name : names) {
    const E value = static_cast<E>(ordinal++);
    const json::Value written = json::write(value);
    EXPECT_EQ(written, json::Value(name)) << name;
    auto back = json::from_value<E>(written);
    // A failed ASSERT leaves this helper, not the calling test, so the remaining enumerations are
    // still checked.
    ASSERT_TRUE(back) << name << ": " << back.error().to_string();
    EXPECT_EQ(*back, value) << name;
    // The object form has the spelling as its one key and null as the value, such as {"top":null}.
    json::Value object = json::Value::object();
    object.set(std::string(name), json::Value(nullptr));
    auto from_object = json::from_value<E>(object);
    // A plain `if` compiles both branches for each E, which works because from_value<E> and ==
    // exist for LogLevel too.
    if (std::is_same_v<E, LogLevel>) {
      EXPECT_FALSE(from_object) << name;  // the log level has no object form
    } else {
      ASSERT_TRUE(from_object) << name;
      EXPECT_EQ(*from_object, value) << name;
    }
  }
}

TEST(SettingsEnums, SpellingsInOrdinalOrder) {
  expect_spellings<ShortcutActivation>({"toggle", "push_to_talk", "hold_or_toggle", "hold_or_double_tap"});
  expect_spellings<SoundTheme>({"marimba", "pop", "custom", "myk"});
  expect_spellings<OverlayPosition>({"top", "bottom"});
  expect_spellings<LogLevel>({"trace", "debug", "info", "warn", "error"});
  // The names follow declaration order, not length of time, so "sec15" stands last with ordinal 7.
  expect_spellings<ModelUnloadTimeout>({"never", "immediately", "min2", "min5", "min10", "min15", "hour1", "sec15"});
  expect_spellings<RecordingRetentionPeriod>({"never", "preserve_limit", "days3", "weeks2", "months3"});
  expect_spellings<PasteMethod>({"ctrl_v", "direct", "none", "shift_insert", "ctrl_shift_v", "external_script"});
  expect_spellings<ClipboardHandling>({"dont_modify", "copy_to_clipboard"});
  expect_spellings<AutoSubmitKey>({"enter", "ctrl_enter", "cmd_enter"});
  expect_spellings<PostProcessApiFormat>({"openai", "anthropic"});
  expect_spellings<Theme>({"system", "light", "dark"});
  expect_spellings<KeyboardImplementation>({"global_shortcut", "vimse_keys"});
  expect_spellings<TypingTool>({"auto", "wtype", "kwtype", "dotool", "ydotool", "xdotool"});
  expect_spellings<ChineseScript>({"as_transcribed", "simplified", "traditional_tw", "traditional_hk"});
  expect_spellings<TranscribeAcceleratorSetting>({"auto", "cpu", "gpu"});
  expect_spellings<VadBackend>({"silero", "earshot"});
  expect_spellings<OverlayStyle>({"none", "minimal", "live"});
}

TEST(SettingsEnums, LegacyAliasesReadInEveryForm) {
  // "none" can't stand in the spelling list above, since it reads as Bottom and Bottom is written
  // "bottom". OverlayStyle has a "none" too, but there it is a variant of its own.
  EXPECT_EQ(MUST(json::from_value<OverlayPosition>(parse(R"("none")"))), OverlayPosition::Bottom);
  EXPECT_EQ(MUST(json::from_value<OverlayPosition>(parse(R"({"none":null})"))), OverlayPosition::Bottom);
  EXPECT_EQ(MUST(json::from_value<ChineseScript>(parse(R"("traditional")"))), ChineseScript::TraditionalTw);
  EXPECT_EQ(MUST(json::from_value<ChineseScript>(parse(R"({"traditional":null})"))), ChineseScript::TraditionalTw);
}

TEST(SettingsEnums, LogLevelReadsAnyCaseAndOneToFive) {
  for (const char* text : {"info", "INFO", "Info", "iNfO"}) {
    EXPECT_EQ(MUST(log_level_from_str(text)), LogLevel::Info) << text;
  }
  // The numbers count from one and the ordinals from zero, hence n - 1: 1 is Trace and 5 is Error.
  for (std::uint64_t n = 1; n <= 5; ++n) {
    EXPECT_EQ(MUST(json::from_value<LogLevel>(json::Value(n))), static_cast<LogLevel>(n - 1)) << n;
  }
  // Reported as received, capitals included.
  auto unknown = log_level_from_str("WARNING");
  ASSERT_FALSE(unknown);
  // Matching ignores case, yet the message must quote the text before lower-casing. The word is
  // refused because "warning" is no alias of "warn".
  EXPECT_EQ(unknown.error().message,
            "unknown variant `WARNING`, expected one of `trace`, `debug`, `info`, `warn`, `error`");
  // Lower-casing is not trimming, and no other case-fold applies.
  EXPECT_FALSE(log_level_from_str(" info"));
  EXPECT_FALSE(log_level_from_str("\u0130nfo"));
}

TEST(SettingsEnums, OtherEnumerationsAreCaseSensitive) {
  EXPECT_FALSE(json::from_value<ShortcutActivation>(parse(R"("Toggle")")));
  // The alias "traditional" is as strict about case as the current spellings, and the next line
  // holds the object form's key to the same rule.
  EXPECT_FALSE(json::from_value<ChineseScript>(parse(R"("Traditional")")));
  EXPECT_FALSE(json::from_value<PostProcessApiFormat>(parse(R"({"Anthropic":null})")));
  EXPECT_FALSE(json::from_value<Theme>(parse(R"(" dark")")));
}

TEST(SettingsSubReaders, ProvidersPromptsAndMaps) {
  EXPECT_TRUE(MUST(read_post_process_providers(parse("[]"))).empty());
  EXPECT_FALSE(read_post_process_providers(parse("null")));
  EXPECT_FALSE(read_post_process_providers(parse("{}")));

  // Stored order kept, duplicates kept, null and missing endpoints alike, the empty string kept.
  auto providers = read_post_process_providers(parse(
      R"([{"id":"a","label":"A","base_url":"u","models_endpoint":null},)"
      R"({"id":"a","label":"B","base_url":"v","models_endpoint":""},)"
      R"({"api_format":{"anthropic":null},"base_url":"w","label":"C","id":"c","supports_structured_output":true}])"));
  ASSERT_TRUE(providers) << providers.error().to_string();
  ASSERT_EQ(providers->size(), 3u);
  // The first two elements share the id "a", and both labels must survive: the reader does not
  // merge elements by id.
  EXPECT_EQ((*providers)[0].label, "A");
  EXPECT_FALSE((*providers)[0].models_endpoint);
  // An empty string is a set value, so it must not collapse into nullopt as null does.
  EXPECT_EQ((*providers)[1].models_endpoint, std::optional<std::string>(""));
  // The third element has its keys in another order and its format in object form, so this also
  // shows that members are found by name.
  EXPECT_EQ((*providers)[2].api_format, PostProcessApiFormat::Anthropic);
  EXPECT_TRUE((*providers)[2].supports_structured_output);

  // One bad element fails the whole list.
  EXPECT_FALSE(read_post_process_providers(parse(R"([{"id":"a","label":"A","base_url":"u"},{"id":"b"}])")));
  // The first prompt is complete, but the second lacks `prompt`, and no partial list comes back.
  EXPECT_FALSE(read_llm_prompts(parse(R"([{"id":"p","name":"P","prompt":"x"},{"id":"q","name":"Q"}])")));
  // A prompt may also be an array, read by position as id, name and prompt.
  EXPECT_EQ(MUST(read_llm_prompts(parse(R"([["p","P","x"]])"))), (std::vector<LLMPrompt>{{"p", "P", "x"}}));

  EXPECT_TRUE(MUST(read_string_map(parse("{}"))).empty());
  // Ids are not checked against a known list, and an empty value is kept. The comparison is
  // between maps, so the order in the text plays no part.
  EXPECT_EQ(MUST(read_string_map(parse(R"({"unlisted":"m","b":""})"))),
            (std::map<std::string, std::string>{{"unlisted", "m"}, {"b", ""}}));
  EXPECT_FALSE(read_string_map(parse("null")));
  EXPECT_FALSE(read_string_map(parse(R"({"a":"x","b":null})")));
}

TEST(SettingsSubReaders, TranscribeGpuDevice) {
  struct Case {
    const char* stored;
    std::optional<std::string> device;
  };
  const Case reads[] = {
      {"null", std::nullopt}, {"0", std::nullopt},         {"3", std::nullopt}, {"-2", std::nullopt},
      {"1.5", std::nullopt},  {"1e3", std::nullopt},       {R"("")", ""},       {R"("vulkan:absent")", "vulkan:absent"},
  };
  for (const Case& c : reads) {
    // A number of whatever sign or form reads as no device, while a string is kept as it stands,
    // even when empty.
    auto device = read_transcribe_gpu_device(parse(c.stored));
    ASSERT_TRUE(device) << c.stored;
    // The cast makes this a comparison of plain optionals, in which nullopt and "" differ.
    EXPECT_EQ(static_cast<const std::optional<std::string>&>(*device), c.device) << c.stored;
  }
  for (const char* bad : {"true", R"(["0"])", "{}"}) {
    auto device = read_transcribe_gpu_device(parse(bad));
    ASSERT_FALSE(device) << bad;
    // The text is the same for a boolean, an array and an object, and does not quote what was
    // received.
    EXPECT_EQ(device.error().message, "transcribe GPU device must be a string, integer, or null") << bad;
  }
}

}  // namespace
}  // namespace vimse
