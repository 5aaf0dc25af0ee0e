// The fresh settings record: the values that differ from a stored record's missing-key values,
// the three default bindings, and the Chinese script chosen from the system's languages.
#include <gtest/gtest.h>

#include "1_ground/settings/settings_defaults.hpp"
#include "1_ground/settings/settings_json.hpp"

namespace vimse {
namespace {

// The language list is passed in, so the result does not depend on the machine's own languages;
// "nb-NO" decides no Chinese script.
TEST(SettingsDefaults, FreshRecordHasBindingsPromptAndNoProvider) {
  const AppSettings fresh = get_default_settings(std::vector<std::string>{"nb-NO"});
  // ASSERT ends the test on a wrong count, before the at() lookups below, which throw on a missing
  // key.
  ASSERT_EQ(fresh.bindings.size(), 3u);
  const ShortcutBinding& transcribe = fresh.bindings.at("transcribe");
  EXPECT_EQ(transcribe.name, "Transcribe");
  EXPECT_EQ(transcribe.description, "Converts your speech into text.");
  EXPECT_EQ(transcribe.default_binding, "ctrl+super");
  EXPECT_EQ(transcribe.current_binding, "ctrl+super");
  const ShortcutBinding& post = fresh.bindings.at("transcribe_with_post_process");
  EXPECT_EQ(post.name, "Transcribe with Post-Processing");
  EXPECT_EQ(post.description, "Converts your speech into text and applies AI post-processing.");
  EXPECT_EQ(post.current_binding, "ctrl+shift+space");
  const ShortcutBinding& cancel = fresh.bindings.at("cancel");
  EXPECT_EQ(cancel.description, "Cancels the current recording.");
  EXPECT_EQ(cancel.current_binding, "escape");

  ASSERT_EQ(fresh.post_process_prompts.size(), 1u);
  EXPECT_EQ(fresh.post_process_prompts[0].id, "default_improve_transcriptions");
  EXPECT_EQ(fresh.post_process_prompts[0].prompt.size(), 934u);
  EXPECT_TRUE(fresh.post_process_providers.empty());
  EXPECT_TRUE(fresh.post_process_api_keys.empty());
  EXPECT_TRUE(fresh.post_process_models.empty());
  EXPECT_FALSE(fresh.post_process_selected_prompt_id);
  // The provider id is set although the provider list is empty, so code that reads the id must not
  // assume a matching entry exists.
  EXPECT_EQ(fresh.post_process_provider_id, "apple_intelligence");
  EXPECT_EQ(fresh.whats_new_last_seen_version, running_version());
  EXPECT_EQ(fresh.chinese_script, ChineseScript::AsTranscribed);

  // Every call builds its own record; two are equal.
  EXPECT_EQ(fresh, get_default_settings(std::vector<std::string>{"nb-NO"}));
  // Apart from the bindings and the script, the fresh record is what an empty stored object reads as.
  AppSettings empty = settings_from_value(base::json::Value::object()).value();
  // Only the bindings are copied over. The script needs no such step, since "nb-NO" gives
  // AsTranscribed, the same value the empty object reads as.
  empty.bindings = fresh.bindings;
  EXPECT_EQ(empty, fresh);
}

TEST(SettingsDefaults, ChineseScriptFollowsTheFirstDecidingLanguage) {
  struct Case {
    std::vector<std::string> languages;
    ChineseScript script;
  };
  // A script subtag outweighs the region: "zh-Hans-HK" is Simplified although "zh-Hant-HK" gives
  // TraditionalHk. Letter case and the underscore do not matter, as "ZH_mo" shows. A language that
  // is not Chinese decides nothing and the search goes on: for {"en-US", "zh-TW"} the first entry
  // is passed over and the second gives TraditionalTw. If no entry decides, or the list is empty,
  // the script stays AsTranscribed.
  const Case cases[] = {
      {{"zh-Hant-HK"}, ChineseScript::TraditionalHk},
      {{"zh-TW"}, ChineseScript::TraditionalTw},
      {{"zh-Hant"}, ChineseScript::TraditionalTw},
      {{"zh-Hans-HK"}, ChineseScript::Simplified},
      {{"zh"}, ChineseScript::Simplified},
      {{"zh-CN"}, ChineseScript::Simplified},
      {{"ZH_mo"}, ChineseScript::TraditionalHk},
      {{"yue"}, ChineseScript::TraditionalHk},
      {{"yue-Hant-TW"}, ChineseScript::TraditionalTw},
      {{"yue-Hans"}, ChineseScript::Simplified},
      {{"en-US", "zh-TW"}, ChineseScript::TraditionalTw},
      {{"en-US", "nb-NO"}, ChineseScript::AsTranscribed},
      {{}, ChineseScript::AsTranscribed},
  };
  for (const auto& c : cases) {
    // The failure message names the last language of the case; the empty case is tested first
    // because back() on an empty vector is undefined.
    EXPECT_EQ(get_default_settings(c.languages).chinese_script, c.script)
        << (c.languages.empty() ? "<none>" : c.languages.back());
  }
}

}  // namespace
}  // namespace vimse
