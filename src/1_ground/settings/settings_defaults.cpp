/*
 * Builds the fresh settings record from the initialisers of AppSettings plus computed bindings and
 * Chinese script; the overload without arguments supplies the system's languages to the one that
 * takes a list.
 */
#include "1_ground/settings/settings_defaults.hpp"

#include "1_ground/env/system_languages.hpp"
#include "1_ground/settings/language_suggestion.hpp"

namespace vimse {

std::map<std::string, ShortcutBinding> default_bindings() {
  // Filled by position: id, name, description, default chord, current chord.
  const ShortcutBinding bindings[] = {
      {"transcribe", "Transcribe", "Converts your speech into text.", "ctrl+super", "ctrl+super"},
      {"transcribe_with_post_process", "Transcribe with Post-Processing",
       "Converts your speech into text and applies AI post-processing.", "ctrl+shift+space", "ctrl+shift+space"},
      {"cancel", "Cancel", "Cancels the current recording.", "escape", "escape"},
  };
  std::map<std::string, ShortcutBinding> map;
  // emplace keeps the first entry for a key, so the ids must differ.
  for (const auto& binding : bindings) map.emplace(binding.id, binding);
  return map;
}

ChineseScript chinese_script_for_languages(const std::vector<std::string>& languages) {
  for (const auto& tag : languages) {
    // Tags that imply no script are passed over: nb-NO followed by zh-TW gives TraditionalTw.
    if (auto script = chinese_script_for_tag(tag)) return *script;
  }
  return ChineseScript::AsTranscribed;
}

AppSettings get_default_settings(const std::vector<std::string>& system_languages) {
  // The record's own initialisers are the missing-key values; only two fresh values differ.
  AppSettings settings;
  settings.bindings = default_bindings();
  settings.chinese_script = chinese_script_for_languages(system_languages);
  return settings;
}

AppSettings get_default_settings() { return get_default_settings(system_languages().languages); }

}  // namespace vimse
