/*
 * Brings a settings record up to date after it was read from an older store and, separately, cuts
 * post-processing down to one provider. The migrations compare two views: the record, whose gaps
 * are already filled, and the raw stored tree, which still shows absent keys and old spellings.
 * Their order matters, because onboarding decides whether spoken languages are derived, and those
 * steer the choice of traditional script. Both jobs edit the record in place and return whether
 * something applied.
 */
#include "1_ground/settings/settings_migrations.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "1_ground/env/system_languages.hpp"
#include "1_ground/settings/language_suggestion.hpp"

namespace vimse {
namespace {

using base::json::Value;

// The stored member, or nothing when the stored value is not an object or lacks it.
const Value* stored_member(const Value& stored, std::string_view key) {
  return stored.is_object() ? stored.find(key) : nullptr;
}

// A key stored as null counts as present.
bool lacks(const Value& stored, std::string_view key) { return stored_member(stored, key) == nullptr; }

bool stored_string_is(const Value& stored, std::string_view key, std::string_view text) {
  const Value* v = stored_member(stored, key);
  return v && v->is_string() && v->as_string() == text;
}

// A store written before the pill's `valgt` existed shows the resting pill.
bool pill_choice_missing(const Value& stored) {
  const Value* kvisl = stored_member(stored, "kvisl");
  if (!kvisl || !kvisl->is_object()) return true;
  const Value* pille = kvisl->find("pille");
  if (!pille || !pille->is_object()) return true;
  return pille->find("valgt") == nullptr;
}

// A record from before the schema version: absent, 0, or not a non-negative integer.
bool schema_version_is_legacy(const Value& stored) {
  const Value* v = stored_member(stored, "settings_schema_version");
  if (!v) return true;
  if (v->kind() != Value::Kind::UInt) return true;
  return v->as_u64() == 0;
}

bool stored_version_is(const Value& stored, std::uint64_t version) {
  const Value* v = stored_member(stored, "settings_schema_version");
  return v && v->kind() == Value::Kind::UInt && v->as_u64() == version;
}

// With the legacy test and the test for version 1, this sorts stores into groups that do not
// overlap: absent, odd or 0; exactly 1; 2 and up.
bool stored_version_at_least(const Value& stored, std::uint64_t version) {
  const Value* v = stored_member(stored, "settings_schema_version");
  return v && v->kind() == Value::Kind::UInt && v->as_u64() >= version;
}

// A device stored as a position in the old device list (1 and up; 0 was the automatic choice).
bool legacy_device_index(const Value& stored) {
  const Value* v = stored_member(stored, "transcribe_gpu_device");
  return v && v->kind() == Value::Kind::UInt && v->as_u64() >= 1 &&
         v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

std::vector<std::string> derive_spoken_languages(const AppSettings& settings, const Value& stored,
                                                 const std::vector<std::string>& system_languages) {
  std::vector<std::string> candidates;
  if (settings.selected_language != "auto") candidates.push_back(settings.selected_language);
  const Value* script = stored_member(stored, "chinese_script");
  // A stored script choice hints at Chinese even when the selected language does not. The raw tree
  // is asked because the record holds a filled-in script when the key is absent.
  if (!chinese_script_for_tag(settings.selected_language) && script && script->is_string() &&
      script->as_string() != "as_transcribed") {
    candidates.emplace_back("zh");
  }
  candidates.push_back(settings.app_language);
  candidates.insert(candidates.end(), system_languages.begin(), system_languages.end());

  std::vector<std::string> codes;
  for (const auto& candidate : candidates) {
    // Candidates stand in order of priority and the first three usable codes win. From de, fr, it,
    // es, if all are supported, es is dropped and "en" is added below, giving four codes, the
    // largest possible result.
    if (codes.size() == 3) break;
    std::string code = normalize_language_code(candidate);
    if (is_supported_language(code) && std::find(codes.begin(), codes.end(), code) == codes.end()) {
      codes.push_back(std::move(code));
    }
  }
  if (std::find(codes.begin(), codes.end(), "en") == codes.end()) codes.emplace_back("en");
  return codes;
}

ChineseScript traditional_script(const AppSettings& settings, const std::vector<std::string>& system_languages) {
  const auto& spoken = settings.spoken_languages;
  if (std::find(spoken.begin(), spoken.end(), "yue") != spoken.end()) return ChineseScript::TraditionalHk;
  for (const auto& tag : system_languages) {
    auto script = chinese_script_for_tag(tag);
    // An empty optional equals neither value, so the dereference is reached with a script present.
    // Simplified tags are passed over.
    if (script == ChineseScript::TraditionalTw || script == ChineseScript::TraditionalHk) return *script;
  }
  return ChineseScript::TraditionalTw;
}

}  // namespace

// stored must be the tree this record was read from. Running again with an old tree repeats the
// steps and would, for one, clear whats_new_last_seen_version once more.
bool apply_settings_migrations(AppSettings& settings, const Value& stored,
                               const std::vector<std::string>& system_languages) {
  bool fired = false;

  if (pill_choice_missing(stored)) {
    settings.kvisl.pille.alltid = true;
    settings.kvisl.pille.valgt = false;
    fired = true;
  }
  if (lacks(stored, "onboarding_completed")) {
    settings.onboarding_completed = !settings.selected_model.empty();
    fired = true;
  }
  if (lacks(stored, "whats_new_last_seen_version")) {
    // An upgraded user sees what is new.
    settings.whats_new_last_seen_version.clear();
    fired = true;
  }
  if (lacks(stored, "shortcut_activation")) {
    const Value* push_to_talk = stored_member(stored, "push_to_talk");
    // Without a stored bool the filled-in activation stays and the step does not count as fired.
    if (push_to_talk && push_to_talk->is_bool()) {
      settings.shortcut_activation =
          push_to_talk->as_bool() ? ShortcutActivation::PushToTalk : ShortcutActivation::Toggle;
      fired = true;
    }
  }
  // Tests the value, not the key, and runs before the script step rewrites selected_language, so
  // the derivation sees the tag as stored.
  if (settings.onboarding_completed && settings.spoken_languages.empty()) {
    settings.spoken_languages = derive_spoken_languages(settings, stored, system_languages);
    fired = true;
  }
  if (lacks(stored, "chinese_script")) {
    if (settings.selected_language == "zh-Hans") {
      settings.chinese_script = ChineseScript::Simplified;
      settings.selected_language = "zh";
    } else if (settings.selected_language == "zh-Hant") {
      settings.chinese_script = ChineseScript::TraditionalTw;
      settings.selected_language = "zh";
    } else {
      // Set outright, because the filled-in default may follow the OS locale and would change the
      // output of an existing user.
      settings.chinese_script = ChineseScript::AsTranscribed;
    }
    fired = true;
  }
  if (stored_string_is(stored, "chinese_script", "traditional")) {
    settings.chinese_script = traditional_script(settings, system_languages);
    fired = true;
  }

  bool version_step = false;
  if (schema_version_is_legacy(stored)) {
    // A stored device 2 with "cpu" ends at Auto; device 0 with "cpu" stays at Cpu.
    if (legacy_device_index(stored)) settings.transcribe_accelerator = TranscribeAcceleratorSetting::Auto;
    version_step = true;
  }
  if (version_step || stored_version_is(stored, 1)) {
    settings.transcribe_gpu_device = TranscribeGpuDevice{};
    settings.settings_schema_version = kSettingsSchemaVersion;
    if (settings.transcribe_accelerator == TranscribeAcceleratorSetting::Gpu) {
      settings.transcribe_accelerator = TranscribeAcceleratorSetting::Auto;
    }
    fired = true;
  }
  if (stored_version_at_least(stored, 2) && settings.transcribe_accelerator == TranscribeAcceleratorSetting::Gpu &&
      !settings.transcribe_gpu_device) {
    // A GPU choice without a device to name cannot be honoured.
    settings.transcribe_accelerator = TranscribeAcceleratorSetting::Auto;
    fired = true;
  }

  if (lacks(stored, "overlay_style")) {
    // Asks the raw tree, as the reader has already turned "none" into Bottom.
    settings.overlay_style =
        stored_string_is(stored, "overlay_position", "none") ? OverlayStyle::None : OverlayStyle::Live;
    fired = true;
  }
  return fired;
}

bool apply_settings_migrations(AppSettings& settings, const Value& stored) {
  return apply_settings_migrations(settings, stored, system_languages().languages);
}

// removed_ids may be null. Ids are appended without clearing the list, and one found among both
// providers and keys is noted once. A missing kept provider is not added.
bool keep_post_processing_off(AppSettings& settings, std::vector<std::string>* removed_ids) {
  bool removed = false;
  const auto note = [&](const std::string& id) {
    removed = true;
    if (removed_ids && std::find(removed_ids->begin(), removed_ids->end(), id) == removed_ids->end()) {
      removed_ids->push_back(id);
    }
  };

  auto& providers = settings.post_process_providers;
  for (auto it = providers.begin(); it != providers.end();) {
    if (it->id != kKeptPostProcessProvider) {
      // Noted before the erase, which destroys the string that the reference points to.
      note(it->id);
      it = providers.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = settings.post_process_api_keys.begin(); it != settings.post_process_api_keys.end();) {
    if (it->first != kKeptPostProcessProvider) {
      note(it->first);
      it = settings.post_process_api_keys.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = settings.post_process_models.begin(); it != settings.post_process_models.end();) {
    if (it->first != kKeptPostProcessProvider) {
      // Ids found just among the models count as a change but are not reported.
      removed = true;
      it = settings.post_process_models.erase(it);
    } else {
      ++it;
    }
  }

  // Must be computed before the two assignments below, which overwrite the values it compares.
  const bool changed =
      removed || settings.post_process_enabled || settings.post_process_provider_id != kKeptPostProcessProvider;
  settings.post_process_enabled = false;
  settings.post_process_provider_id = std::string(kKeptPostProcessProvider);
  return changed;
}

}  // namespace vimse
