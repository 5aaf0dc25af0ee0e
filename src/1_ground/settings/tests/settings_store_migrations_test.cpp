// The one-time migrations of a stored settings record, judged on the stored JSON, and the rule
// that keeps post-processing off.
#include <gtest/gtest.h>

#include <functional>

#include "1_ground/env/system_languages.hpp"
#include "1_ground/settings/settings_defaults.hpp"
#include "1_ground/settings/settings_json.hpp"
#include "1_ground/settings/settings_migrations.hpp"

namespace vimse {
namespace {

namespace json = base::json;

// What one stored record became: the settings after the rules ran on them, and what
// apply_settings_migrations returned for the record as a whole.
struct Migrated {
  AppSettings settings;
  bool fired = false;
};

// Takes a stored text the way a load would: parse, read into typed settings, then run the rules on
// those settings in place. The rules also get the parsed JSON, so a case can turn on which keys
// the text holds, as "neither" and "no pill choice stored" do.
Migrated migrate(std::string_view stored_text, const std::vector<std::string>& languages = {"nb-NO"}) {
  const json::Value stored = MUST(json::parse(stored_text));
  auto read = settings_from_value(stored);
  // The streamed message is evaluated only when the expectation fails, so error() is not asked of
  // a successful read.
  EXPECT_TRUE(read) << stored_text << ": " << read.error().to_string();
  // A failed read is already reported above; default settings stand in so that the result is not
  // dereferenced without a value and the remaining cases still run.
  Migrated out{read ? *read : AppSettings{}};
  out.fired = apply_settings_migrations(out.settings, stored, languages);
  return out;
}

// A stored record as this build writes it: no rule has anything to do.
std::string current_record_text() {
  AppSettings s = get_default_settings(std::vector<std::string>{});
  // Onboarding is done and languages are chosen, so the derivation checked in
  // SpokenLanguagesAreDerivedOnceOnboarded has nothing to fill in.
  s.onboarding_completed = true;
  s.spoken_languages = {"nb", "en"};
  return json::to_string(settings_to_value(s));
}

// Each row is a small record holding just the keys its rule looks at; everything else is left out.
// A row's check compares the fields that rule may touch and says nothing about the others.
TEST(SettingsMigrations, RulesTable) {
  struct Case {
    const char* name;
    const char* stored;
    // The system languages, in order. The "traditional" rows depend on them: "zh-HK" after "en-US"
    // and "zh-Hans" gives TraditionalHk, "en-US" alone gives TraditionalTw, and a spoken "yue"
    // gives TraditionalHk even though the system says "zh-TW".
    std::vector<std::string> languages;
    std::function<void(const AppSettings&)> check;
  };
  const Case cases[] = {
      {"legacy device index", R"({"transcribe_gpu_device": 1, "transcribe_accelerator": "cpu"})", {},
       [](const AppSettings& s) {
         // The device is a number here and no schema version is stored. Even the accelerator "cpu"
         // goes back to Auto, the device is dropped, and the record is raised to version 2.
         EXPECT_EQ(s.transcribe_accelerator, TranscribeAcceleratorSetting::Auto);
         EXPECT_FALSE(s.transcribe_gpu_device);
         EXPECT_EQ(s.settings_schema_version, 2u);
       }},
      {"version 1 drops the device and gpu", R"({"settings_schema_version": 1, "transcribe_accelerator": "gpu",
         "transcribe_gpu_device": "dev-1"})", {},
       [](const AppSettings& s) {
         // A text device id does not save a version 1 record: accelerator and device are both
         // reset. The same two values under version 2 are kept, see "version 2 gpu with device".
         EXPECT_EQ(s.transcribe_accelerator, TranscribeAcceleratorSetting::Auto);
         EXPECT_FALSE(s.transcribe_gpu_device);
         EXPECT_EQ(s.settings_schema_version, 2u);
       }},
      {"version 2 gpu without device", R"({"settings_schema_version": 2, "transcribe_accelerator": "gpu",
         "transcribe_gpu_device": null})", {},
       [](const AppSettings& s) { EXPECT_EQ(s.transcribe_accelerator, TranscribeAcceleratorSetting::Auto); }},
      {"version 2 gpu with device", R"({"settings_schema_version": 2, "transcribe_accelerator": "gpu",
         "transcribe_gpu_device": "dev-1"})", {},
       [](const AppSettings& s) {
         // With version 2 the pair is left alone because a device is named. In the row before, the
         // device is null, and the accelerator falls back to Auto.
         EXPECT_EQ(s.transcribe_accelerator, TranscribeAcceleratorSetting::Gpu);
         EXPECT_EQ(s.transcribe_gpu_device, TranscribeGpuDevice{"dev-1"});
       }},
      {"push_to_talk true", R"({"push_to_talk": true})", {},
       [](const AppSettings& s) { EXPECT_EQ(s.shortcut_activation, ShortcutActivation::PushToTalk); }},
      {"push_to_talk false", R"({"push_to_talk": false})", {},
       [](const AppSettings& s) { EXPECT_EQ(s.shortcut_activation, ShortcutActivation::Toggle); }},
      {"push_to_talk beside an activation", R"({"push_to_talk": true, "shortcut_activation": "hold_or_toggle"})", {},
       [](const AppSettings& s) { EXPECT_EQ(s.shortcut_activation, ShortcutActivation::HoldOrToggle); }},
      {"neither", R"({})", {},
       [](const AppSettings& s) { EXPECT_EQ(s.shortcut_activation, ShortcutActivation::HoldOrDoubleTap); }},
      {"overlay position none", R"({"overlay_position": "none"})", {},
       [](const AppSettings& s) {
         // "none" as a position is read as a wish for no overlay: it moves to the style, and the
         // position becomes Bottom.
         EXPECT_EQ(s.overlay_style, OverlayStyle::None);
         EXPECT_EQ(s.overlay_position, OverlayPosition::Bottom);
       }},
      {"overlay position top", R"({"overlay_position": "top"})", {},
       [](const AppSettings& s) { EXPECT_EQ(s.overlay_style, OverlayStyle::Live); }},
      {"zh-Hant without a script", R"({"selected_language": "zh-Hant"})", {},
       [](const AppSettings& s) {
         // One stored tag is split in two: the script part goes to chinese_script, and the
         // language is cut to "zh".
         EXPECT_EQ(s.chinese_script, ChineseScript::TraditionalTw);
         EXPECT_EQ(s.selected_language, "zh");
       }},
      {"zh-Hans without a script", R"({"selected_language": "zh-Hans"})", {},
       [](const AppSettings& s) {
         EXPECT_EQ(s.chinese_script, ChineseScript::Simplified);
         EXPECT_EQ(s.selected_language, "zh");
       }},
      {"lower-case zh-hant does not match", R"({"selected_language": "zh-hant"})", {"zh-TW"},
       [](const AppSettings& s) {
         // The tag is matched with its exact case. "zh-hant" stays as stored, and "zh-TW" among
         // the system languages does not set a script by itself.
         EXPECT_EQ(s.chinese_script, ChineseScript::AsTranscribed);
         EXPECT_EQ(s.selected_language, "zh-hant");
       }},
      {"traditional with yue spoken", R"({"chinese_script": "traditional", "spoken_languages": ["yue"]})", {"zh-TW"},
       [](const AppSettings& s) { EXPECT_EQ(s.chinese_script, ChineseScript::TraditionalHk); }},
      {"traditional from the system languages", R"({"chinese_script": "traditional"})", {"en-US", "zh-Hans", "zh-HK"},
       [](const AppSettings& s) { EXPECT_EQ(s.chinese_script, ChineseScript::TraditionalHk); }},
      {"traditional with nothing deciding", R"({"chinese_script": "traditional"})", {"en-US"},
       [](const AppSettings& s) { EXPECT_EQ(s.chinese_script, ChineseScript::TraditionalTw); }},
      {"no pill choice stored", R"({"kvisl": {"pille": {"alltid": false, "hoyre": true}}})", {},
       [](const AppSettings& s) {
         // Without a stored "valgt" the stored "alltid": false is overruled to true, while "hoyre"
         // beside it survives. The next row stores "valgt": true, and there the same false stands.
         EXPECT_TRUE(s.kvisl.pille.alltid);
         EXPECT_FALSE(s.kvisl.pille.valgt);
         EXPECT_TRUE(s.kvisl.pille.hoyre);
       }},
      {"pill choice stored", R"({"kvisl": {"pille": {"alltid": false, "valgt": true}}})", {},
       [](const AppSettings& s) {
         EXPECT_FALSE(s.kvisl.pille.alltid);
         EXPECT_TRUE(s.kvisl.pille.valgt);
       }},
      {"onboarding from the model", R"({"selected_model": "small"})", {},
       [](const AppSettings& s) { EXPECT_TRUE(s.onboarding_completed); }},
      {"onboarding without a model", R"({"selected_model": ""})", {},
       [](const AppSettings& s) { EXPECT_FALSE(s.onboarding_completed); }},
      {"what is new is unseen", R"({"whats_new_last_seen_version": "0.1.0", "selected_model": ""})", {},
       [](const AppSettings& s) { EXPECT_EQ(s.whats_new_last_seen_version, "0.1.0"); }},
      {"what is new missing", R"({})", {},
       [](const AppSettings& s) { EXPECT_EQ(s.whats_new_last_seen_version, ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Migrated m = migrate(c.stored, c.languages);
    // This covers the record, not the row's own rule: "version 2 gpu with device" keeps both its
    // values and must still report a change.
    EXPECT_TRUE(m.fired);
    c.check(m.settings);
  }
}

// The order of the expected codes matters. The selected language comes first, then the app
// language, then "zh" for a chosen script, then the system languages; repeated and unsupported
// codes are dropped.
TEST(SettingsMigrations, SpokenLanguagesAreDerivedOnceOnboarded) {
  // The expected lists rest on these codes being supported. If one is not, the test stops here
  // instead of failing later with a misleading list.
  for (const char* code : {"nb", "sv", "de", "fr", "en", "zh"}) ASSERT_TRUE(is_supported_language(code)) << code;
  struct Case {
    const char* stored;
    std::vector<std::string> languages;
    std::vector<std::string> spoken;
  };
  // First row: "auto" names no language, "nb" comes from the app, "sv-SE" and "de-DE" give "sv"
  // and "de", "fr" would be the fourth and is cut, and "en" is added. Second row: "en" is already
  // there, so it is not added again. Last row: "xx-unknown" and "xx" are dropped, and "nb-NO" and
  // "nb" count once.
  const Case cases[] = {
      // At most three codes from the candidates, then "en".
      {R"({"onboarding_completed": true, "selected_language": "auto", "app_language": "nb"})",
       {"sv-SE", "de-DE", "fr-FR"},
       {"nb", "sv", "de", "en"}},
      {R"({"onboarding_completed": true, "selected_language": "en", "app_language": "nb"})",
       {"en-US", "nb-NO"},
       {"en", "nb"}},
      // A Chinese script chosen without a Chinese language speaks for "zh".
      {R"({"onboarding_completed": true, "selected_language": "no", "app_language": "nb",
          "chinese_script": "simplified"})",
       {"sv-SE"},
       {"nb", "zh", "sv", "en"}},
      {R"({"onboarding_completed": true, "selected_language": "xx-unknown", "app_language": "nb-NO"})",
       {"nb", "xx"},
       {"nb", "en"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(migrate(c.stored, c.languages).settings.spoken_languages, c.spoken);
  }
  // Not onboarded, or languages already chosen: nothing is derived.
  EXPECT_TRUE(migrate(R"({"onboarding_completed": false})").settings.spoken_languages.empty());
  // The system language "nb-NO", the default of migrate, is not merged into a list the user has
  // chosen.
  EXPECT_EQ(migrate(R"({"onboarding_completed": true, "spoken_languages": ["fr"]})").settings.spoken_languages,
            std::vector<std::string>{"fr"});
}

// Guards against a rule that fires again on each load of an up-to-date record.
TEST(SettingsMigrations, ACurrentRecordFiresNothing) {
  const std::string text = current_record_text();
  Migrated m = migrate(text);
  EXPECT_FALSE(m.fired);
  // Compared with a plain read of the same text, so a rule that changes a field without reporting
  // it is caught too.
  EXPECT_EQ(m.settings, settings_from_value(MUST(json::parse(text))).value());
}

TEST(KeepPostProcessingOff, KeepsOnlyTheBuiltInProviderAndReportsWhatWent) {
  AppSettings s = get_default_settings(std::vector<std::string>{});
  s.post_process_enabled = true;
  s.post_process_provider_id = "openai";
  s.post_process_providers = {{"openai", "OpenAI", "https://api.example"},
                              {"apple_intelligence", "Apple", "apple-intelligence://local"}};
  // "custom" has a key but no provider entry, which checks that the keys are filtered on their own
  // and not through the provider list.
  s.post_process_api_keys = {{"openai", "sk-1"}, {"apple_intelligence", "a-1"}, {"custom", "c-1"}};
  s.post_process_models = {{"openai", "gpt"}, {"apple_intelligence", "m"}};

  std::vector<std::string> removed;
  EXPECT_TRUE(keep_post_processing_off(s, &removed));
  EXPECT_FALSE(s.post_process_enabled);
  EXPECT_EQ(s.post_process_provider_id, "apple_intelligence");
  ASSERT_EQ(s.post_process_providers.size(), 1u);
  EXPECT_EQ(s.post_process_providers[0].id, "apple_intelligence");
  EXPECT_EQ(s.post_process_api_keys, (SecretMap{{"apple_intelligence", "a-1"}}));
  EXPECT_EQ(s.post_process_models, (std::map<std::string, std::string>{{"apple_intelligence", "m"}}));
  // "openai" lost its provider, key and model but is named once; "custom", known only by its key,
  // follows it.
  EXPECT_EQ(removed, (std::vector<std::string>{"openai", "custom"}));

  // Emptied so that whatever it holds afterwards comes from the second call, which must find
  // nothing left to do.
  removed.clear();
  EXPECT_FALSE(keep_post_processing_off(s, &removed));
  EXPECT_TRUE(removed.empty());

  // Default settings already obey the rule, and the list of removed ids may be left out. Turning
  // the switch on is by itself enough to count as a change.
  AppSettings fresh = get_default_settings(std::vector<std::string>{});
  EXPECT_FALSE(keep_post_processing_off(fresh));
  fresh.post_process_enabled = true;
  EXPECT_TRUE(keep_post_processing_off(fresh));
}

}  // namespace
}  // namespace vimse
