// The product settings record: defaults, lenient reading of blocks, and its two written forms.
#include <gtest/gtest.h>

#include "1_ground/product_settings/settings_json.hpp"

namespace kvisl::settings_test {
namespace {

namespace json = base::json;

// Parsing is finished here, so an error from read_settings comes from reading the record and not
// from JSON syntax.
json::Value settings_value(std::string_view text) { return MUST(json::parse(text)); }

base::Result<KvislSettings, json::Error> read_settings(std::string_view text) { return kvisl_settings_from_value(settings_value(text)); }

TEST(KvislSettings, DefaultRecord) {
  // A changed default has to show up here: the tests that compare against KvislSettings{} would
  // follow it and still pass.
  const KvislSettings d;
  EXPECT_EQ(d.engine.model_choice, ModelChoice::Auto);
  EXPECT_FALSE(d.engine.tier);
  EXPECT_FALSE(d.engine.speed_test_p50_ms);
  EXPECT_TRUE(d.engine.pair_marks);
  // Braces fill the fields by position, so swapping two fields of the same type in a struct
  // changes what these lines check without a compile error.
  EXPECT_EQ(d.gesture, (GestureSettings{true, true, 5, 20, true}));
  EXPECT_EQ(d.privacy, (PrivacySettings{HistoryRetention::Days7, AudioRetention::Off, false}));
  EXPECT_EQ(d.diag, (DiagSettings{false, std::nullopt}));
  EXPECT_EQ(d.polish, (PolishSettings{std::nullopt, 600, std::nullopt}));
  EXPECT_EQ(d.mote, (MoteSettings{false, false, true}));
  EXPECT_EQ(d.pille, (PilleSettings{true, false, false}));
  EXPECT_EQ(d.sky, (SkySettings{std::nullopt, std::nullopt}));
  EXPECT_EQ(d.text, TextSettings{});

  for (const char* empty : {"{}", "[]"}) {
    auto r = read_settings(empty);
    ASSERT_TRUE(r) << empty << ": " << r.error().to_string();
    EXPECT_EQ(*r, d) << empty;
  }
}

TEST(KvislSettings, WrittenFormsOfTheDefaultRecord) {
  const std::string text = kvisl_settings_to_json(KvislSettings{});
  // rfind with position 0 can match only at the start, so this is a prefix check: engine is the
  // first block, and unset optionals are written as null instead of being left out.
  EXPECT_EQ(text.rfind(R"({"engine":{"model_choice":"auto","tier":null,"speed_test_p50_ms":null,"pair_marks":true},)", 0),
            0u);
  EXPECT_NE(text.find(R"("processing_mode":"local","polish":{"enabled":null,"budget_ms":600,"chain":null},)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("diag":{"save_latency":false,"consent_date":null})"), std::string::npos);
  // The two closing braces end the block and then the record, which makes sky the last block
  // written.
  EXPECT_NE(text.find(R"("sky":{"paa":null,"adresse":null}})"), std::string::npos);

  // The tree form orders its keys by name, unlike the text form: diag comes before engine, and
  // consent_date before save_latency, where the text above has save_latency first.
  const std::string stored = json::to_string(kvisl_settings_to_value(KvislSettings{}));
  EXPECT_EQ(stored.rfind(R"({"diag":{"consent_date":null,"save_latency":false},"engine":)", 0), 0u);
  EXPECT_NE(stored.find(R"("pille":{"alltid":true,"hoyre":false,"valgt":false},"polish":)"), std::string::npos);
}

// Every value set here differs from its default, so a field that a writer or reader drops comes
// back as the default and breaks the round trip. A new field needs a non-default value here to be
// covered.
KvislSettings full_record() {
  KvislSettings s;
  s.engine = {ModelChoice::Fast, ModelTier::Small, 1234, false};
  s.gesture = {false, false, 0, 4294967295u, false};
  s.text.default_style = TextStyle::Formell;
  s.text.message_layout.meldinger = true;
  s.privacy = {HistoryRetention::Hours24, AudioRetention::Days3, true};
  s.diag = {true, "not a date"};
  s.polish = {true, 0, Chain::Stykkevis};
  s.mote = {true, true, false};
  s.pille = {false, true, true};
  s.sky = {false, ""};
  return s;
}

TEST(KvislSettings, RoundTripInBothForms) {
  const KvislSettings full = full_record();
  auto from_tree = kvisl_settings_from_value(kvisl_settings_to_value(full));
  ASSERT_TRUE(from_tree) << from_tree.error().to_string();
  EXPECT_EQ(*from_tree, full);
  auto from_text = kvisl_settings_from_str(kvisl_settings_to_json(full));
  ASSERT_TRUE(from_text) << from_text.error().to_string();
  EXPECT_EQ(*from_text, full);
}

TEST(KvislSettings, PartialBlocksAndArrays) {
  // An array fills a block by position, so ["fast"] sets model_choice and leaves the other engine
  // fields at their defaults. {"days30":null} is the object form of an enum name, consent_date is
  // kept as plain text without a date check, and the unknown keys engine_old and ukjent are
  // skipped.
  auto r = read_settings(R"({"gesture":{"max_dictation_min":30},"engine":["fast"],"polish":{"budget_ms":0},)"
                R"("privacy":{"history_retention":{"days30":null}},"diag":{"consent_date":"ikke en dato"},)"
                R"("engine_old":1,"pille":{"ukjent":1}})");
  ASSERT_TRUE(r) << r.error().to_string();
  KvislSettings expected;
  expected.gesture.max_dictation_min = 30;
  expected.engine.model_choice = ModelChoice::Fast;
  expected.polish.budget_ms = 0;
  expected.privacy.history_retention = HistoryRetention::Days30;
  expected.diag.consent_date = "ikke en dato";
  EXPECT_EQ(*r, expected);

  // null is a valid none for optional fields; for plain ones such as pair_marks or budget_ms it is
  // an error, as the table of bad values shows.
  auto nulls = read_settings(R"({"engine":{"tier":null,"speed_test_p50_ms":null},"polish":{"enabled":null,"chain":null}})");
  ASSERT_TRUE(nulls) << nulls.error().to_string();
  EXPECT_EQ(*nulls, KvislSettings{});
}

TEST(KvislSettings, ProcessingModeReadsAnythingAsLocal) {
  // The stored value does not matter, whatever its JSON type: even null and nested objects must
  // read as Local and must not fail the whole record.
  for (const char* value : {R"("local")", R"("cloud")", "7", "{}", "null", "[1,2]", R"({"x":{"y":true}})"}) {
    auto r = read_settings(std::string(R"({"processing_mode":)") + value + "}");
    ASSERT_TRUE(r) << value << ": " << r.error().to_string();
    EXPECT_EQ(r->processing_mode, ProcessingMode::Local);
  }
}

TEST(KvislSettings, TextRetentionReadsBothSpellingsAndWritesTheShortOne) {
  const std::pair<const char*, HistoryRetention> cases[] = {
      {"hours24", HistoryRetention::Hours24}, {"hours_24", HistoryRetention::Hours24},
      {"days7", HistoryRetention::Days7},     {"days_7", HistoryRetention::Days7},
      {"days30", HistoryRetention::Days30},   {"days_30", HistoryRetention::Days30},
  };
  for (const auto& [stored, value] : cases) {
    auto r = read_settings(std::string(R"({"privacy":{"history_retention":")") + stored + "\"}}");
    ASSERT_TRUE(r) << stored << ": " << r.error().to_string();
    EXPECT_EQ(r->privacy.history_retention, value) << stored;
    // Writing uses the spelling without the underscore, so a stored days_7 reads as Days7 and goes
    // out as days7. dont_keep cannot join this table, since the name listed for it has an
    // underscore and would fail this check.
    EXPECT_EQ(json::enum_name(value).find('_'), std::string_view::npos) << stored;
  }
}

TEST(KvislSettings, BadValuesAndTheirTexts) {
  struct Case {
    const char* stored;
    const char* message;
  };
  // The messages follow the cause: a wrong JSON type is an invalid type, a whole number outside 0
  // to 4294967295 an invalid value, and a name outside the list an unknown variant. 600.0 is
  // refused although it is whole, because it is written as a float, and 5e0 is reported as 5.0. In
  // the last row the empty text array is accepted and the key with a leading space is skipped, so
  // the error comes from behold_lyd.
  const Case cases[] = {
      {R"(true)", "invalid type: boolean `true`, expected struct KvislSettings"},
      {R"({"engine":"fast"})", "invalid type: string \"fast\", expected struct EngineSettings"},
      {R"({"gesture":5})", "invalid type: integer `5`, expected struct GestureSettings"},
      {R"({"privacy":null})", "invalid type: null, expected struct PrivacySettings"},
      {R"({"diag":false})", "invalid type: boolean `false`, expected struct DiagSettings"},
      {R"({"polish":"x"})", "invalid type: string \"x\", expected struct PolishSettings"},
      {R"({"mote":1.5})", "invalid type: floating point `1.5`, expected struct MoteSettings"},
      {R"({"pille":"x"})", "invalid type: string \"x\", expected struct PilleSettings"},
      {R"({"sky":0})", "invalid type: integer `0`, expected struct SkySettings"},
      {R"({"polish":{"budget_ms":600.0}})", "invalid type: floating point `600.0`, expected u32"},
      {R"({"polish":{"budget_ms":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"polish":{"budget_ms":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"polish":{"budget_ms":null}})", "invalid type: null, expected u32"},
      {R"({"gesture":{"no_speech_cancel_s":5e0}})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"engine":{"pair_marks":null}})", "invalid type: null, expected a boolean"},
      {R"({"engine":{"tier":"large"}})", "unknown variant `large`, expected `small` or `medium`"},
      {R"({"engine":{"model_choice":"Fast"}})", "unknown variant `Fast`, expected one of `auto`, `fast`, `accurate`"},
      {R"({"engine":["auto",null,null,true,1]})", "invalid length 5, expected fewer elements in array"},
      {R"({"privacy":{"history_retention":"Days30"}})",
       "unknown variant `Days30`, expected one of `hours24`, `hours_24`, `days7`, `days_7`, `days30`, `days_30`, `dont_keep`"},
      {R"({"privacy":{"audio_retention":{"days3":1}}})", "invalid type: integer `1`, expected unit"},
      {R"({"polish":{"chain":"hel"}})", "unknown variant `hel`, expected `helhet` or `stykkevis`"},
      {R"({"diag":{"consent_date":20240501}})", "invalid type: integer `20240501`, expected a string"},
      {R"({"sky":{"paa":"true"}})", "invalid type: string \"true\", expected a boolean"},
      {R"({"text":[]," engine":1,"mote":{"behold_lyd":0}})", "invalid type: integer `0`, expected a boolean"},
  };
  for (const Case& c : cases) {
    auto r = read_settings(c.stored);
    ASSERT_FALSE(r) << c.stored;
    EXPECT_EQ(r.error().message, c.message) << c.stored;
  }
}

}  // namespace
}  // namespace kvisl::settings_test
