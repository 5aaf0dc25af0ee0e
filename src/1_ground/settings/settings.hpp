#pragma once
// The application settings record: every setting of the desktop application outside the product
// layer, with the product layer's record as its last field. Plain values without locks; each
// reader takes a copy. A default-constructed record holds every field's missing-key value, the
// value a stored record that lacks the key reads as. The JSON forms are in settings_json.hpp.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/product_settings/settings.hpp"
#include "1_ground/settings/settings_enums.hpp"

namespace vimse {

// The current schema version of the stored record.
inline constexpr std::uint32_t kSettingsSchemaVersion = 2;

struct ShortcutBinding {
  std::string id;
  std::string name;
  std::string description;
  std::string default_binding;  // the chord a reset restores, e.g. "ctrl+shift+space"
  std::string current_binding;

  friend bool operator==(const ShortcutBinding&, const ShortcutBinding&) = default;
};

// One post-processing endpoint. Only the custom provider lets the user change the format.
struct PostProcessProvider {
  std::string id;
  std::string label;
  std::string base_url;
  bool allow_base_url_edit = false;
  std::optional<std::string> models_endpoint;
  bool supports_structured_output = false;
  PostProcessApiFormat api_format = PostProcessApiFormat::Openai;

  friend bool operator==(const PostProcessProvider&, const PostProcessProvider&) = default;
};

struct LLMPrompt {
  std::string id;
  std::string name;
  std::string prompt;  // every "${output}" stands for the transcript

  friend bool operator==(const LLMPrompt&, const LLMPrompt&) = default;
};

// API key per provider id. The values are secrets: they live in memory for the post-processing
// client and in the credential store, and no JSON form of this map ever carries them (the writer
// gives the ids of the providers whose key is set, with empty values). A stored map that still holds values reads them, so
// an older store file keeps its keys until the next write moves them.
struct SecretMap : std::map<std::string, std::string> {
  using std::map<std::string, std::string>::map;
  friend bool operator==(const SecretMap&, const SecretMap&) = default;
};

// The speech engine's compute device: a stable selector (the backend's device id, or its name
// where it has none), never a position in this process's device list. None: automatic choice.
// A distinct type because the stored value has a reader of its own (a stored number reads as none).
struct TranscribeGpuDevice : std::optional<std::string> {
  using std::optional<std::string>::optional;
  using std::optional<std::string>::operator=;
  friend bool operator==(const TranscribeGpuDevice&, const TranscribeGpuDevice&) = default;
};

// The one post-processing prompt a record starts with.
std::vector<LLMPrompt> default_post_process_prompts();

// The running product version: a record made by this build has seen this version's notes.
std::string running_version();

struct AppSettings {
  std::uint32_t settings_schema_version = kSettingsSchemaVersion;
  std::map<std::string, ShortcutBinding> bindings;  // keyed by the binding's id
  ShortcutActivation shortcut_activation = ShortcutActivation::HoldOrDoubleTap;
  std::uint64_t hold_threshold_ms = 500;
  std::uint64_t double_tap_window_ms = 500;
  bool audio_feedback = true;
  float audio_feedback_volume = 0.4f;
  SoundTheme sound_theme = SoundTheme::Myk;
  bool start_hidden = false;
  bool autostart_enabled = false;
  bool update_checks_enabled = true;
  bool show_whats_new_on_update = true;
  std::string whats_new_last_seen_version = running_version();
  std::string selected_model;  // empty: none chosen
  bool onboarding_completed = false;
  bool always_on_microphone = false;
  std::optional<std::string> selected_microphone;
  std::optional<std::uint16_t> selected_channel;  // none: all channels averaged
  std::optional<std::string> clamshell_microphone;
  std::optional<std::string> selected_output_device;
  bool translate_to_english = false;
  std::string selected_language = "no";
  std::vector<std::string> spoken_languages;
  OverlayPosition overlay_position = OverlayPosition::Bottom;
  bool debug_mode = false;
  LogLevel log_level = LogLevel::Warn;
  std::vector<std::string> custom_words;
  ModelUnloadTimeout model_unload_timeout = ModelUnloadTimeout::Never;
  double word_correction_threshold = 0.18;
  std::uint64_t history_limit = 5;
  RecordingRetentionPeriod recording_retention_period = RecordingRetentionPeriod::PreserveLimit;
  PasteMethod paste_method = PasteMethod::CtrlV;
  ClipboardHandling clipboard_handling = ClipboardHandling::DontModify;
  bool auto_submit = false;
  AutoSubmitKey auto_submit_key = AutoSubmitKey::Enter;
  bool post_process_enabled = false;
  std::string post_process_provider_id = "apple_intelligence";
  std::vector<PostProcessProvider> post_process_providers;
  SecretMap post_process_api_keys;
  std::map<std::string, std::string> post_process_models;  // provider id -> model name
  std::vector<LLMPrompt> post_process_prompts = default_post_process_prompts();
  std::optional<std::string> post_process_selected_prompt_id;
  bool mute_while_recording = false;
  bool append_trailing_space = false;
  std::string app_language = "nb";
  Theme theme = Theme::System;
  bool experimental_enabled = false;
  bool lazy_stream_close = false;
  KeyboardImplementation keyboard_implementation = KeyboardImplementation::VimseKeys;
  bool show_tray_icon = true;
  std::uint64_t paste_delay_ms = 60;
  std::uint64_t paste_delay_after_ms = 60;
  bool reliable_paste = true;
  TypingTool typing_tool = TypingTool::Auto;
  std::optional<std::string> external_script_path;
  bool filler_word_removal_enabled = true;
  std::optional<std::vector<std::string>> custom_filler_words;
  ChineseScript chinese_script = ChineseScript::AsTranscribed;
  TranscribeAcceleratorSetting transcribe_accelerator = TranscribeAcceleratorSetting::Auto;
  TranscribeGpuDevice transcribe_gpu_device;
  std::uint64_t extra_recording_buffer_ms = 0;
  bool vad_enabled = true;
  VadBackend vad_backend = VadBackend::Silero;
  bool long_form_chunking = true;
  OverlayStyle overlay_style = OverlayStyle::Live;
  kvisl::KvislSettings kvisl;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

}  // namespace vimse
