#pragma once
// The JSON forms of the application settings, declared once.
//
// Reading: a record is an object (members matched by exact key, unknown members skipped, missing
// members at their missing-key values) or an array of its fields in declaration order; the first
// value that fails ends the read with one error and no partial record. Enumerations are their
// exact names, a legacy alias, or an object with one member whose value is null.
//
// Writing, two forms with the same members and values:
// - the stored value tree (settings_to_value): every object's keys in ascending byte order and the
//   f32 volume widened to the f64 it converts to (0.4 -> 0.4000000059604645);
// - the pages' text (settings_to_pages_json): compact, keys in declaration order, the f32 volume
//   in its shortest f32 form (0.7).
// Neither form carries an API key: the store holds an empty object and the pages get the ids of
// the providers whose key is set, with empty values. Non-finite floats are written as null, which the reader refuses.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "kvisl/product_settings/settings_json.hpp"
#include "settings/settings.hpp"

namespace base::json {

template <>
struct EnumDesc<vimse::ShortcutActivation> {
  using E = vimse::ShortcutActivation;
  static constexpr std::string_view name = "ShortcutActivation";
  static constexpr std::string_view location = "src/settings:175:69";
  static constexpr std::array variants = {
      variant(E::Toggle, "toggle"),
      variant(E::PushToTalk, "push_to_talk"),
      variant(E::HoldOrToggle, "hold_or_toggle"),
      variant(E::HoldOrDoubleTap, "hold_or_double_tap"),
  };
};

template <>
struct EnumDesc<vimse::SoundTheme> {
  using E = vimse::SoundTheme;
  static constexpr std::string_view name = "SoundTheme";
  static constexpr std::array variants = {
      variant(E::Marimba, "marimba"),
      variant(E::Pop, "pop"),
      variant(E::Custom, "custom"),
      variant(E::Myk, "myk"),
  };
};

template <>
struct EnumDesc<vimse::OverlayPosition> {
  using E = vimse::OverlayPosition;
  static constexpr std::string_view name = "OverlayPosition";
  static constexpr std::array variants = {
      variant(E::Top, "top"),
      variant(E::Bottom, "bottom", {"none"}),
  };
};

// The names; reading is the codec below (any case, or the integers 1 to 5).
template <>
struct EnumDesc<vimse::LogLevel> {
  using E = vimse::LogLevel;
  static constexpr std::string_view name = "LogLevel";
  static constexpr std::array variants = {
      variant(E::Trace, "trace"), variant(E::Debug, "debug"), variant(E::Info, "info"),
      variant(E::Warn, "warn"),   variant(E::Error, "error"),
  };
};

template <>
struct Codec<vimse::LogLevel> {
  static constexpr std::string_view expecting = "a string or integer representing log level";
  static Result<vimse::LogLevel, Error> read(const Value& v, const Reader& r);
  static Value write(vimse::LogLevel level);
};

template <>
struct EnumDesc<vimse::ModelUnloadTimeout> {
  using E = vimse::ModelUnloadTimeout;
  static constexpr std::string_view name = "ModelUnloadTimeout";
  static constexpr std::array variants = {
      variant(E::Never, "never"), variant(E::Immediately, "immediately"),
      variant(E::Min2, "min2"),   variant(E::Min5, "min5"),
      variant(E::Min10, "min10"), variant(E::Min15, "min15"),
      variant(E::Hour1, "hour1"), variant(E::Sec15, "sec15"),
  };
};

template <>
struct EnumDesc<vimse::RecordingRetentionPeriod> {
  using E = vimse::RecordingRetentionPeriod;
  static constexpr std::string_view name = "RecordingRetentionPeriod";
  static constexpr std::array variants = {
      variant(E::Never, "never"), variant(E::PreserveLimit, "preserve_limit"), variant(E::Days3, "days3"),
      variant(E::Weeks2, "weeks2"), variant(E::Months3, "months3"),
  };
};

template <>
struct EnumDesc<vimse::PasteMethod> {
  using E = vimse::PasteMethod;
  static constexpr std::string_view name = "PasteMethod";
  static constexpr std::array variants = {
      variant(E::CtrlV, "ctrl_v"),           variant(E::Direct, "direct"),
      variant(E::None, "none"),              variant(E::ShiftInsert, "shift_insert"),
      variant(E::CtrlShiftV, "ctrl_shift_v"), variant(E::ExternalScript, "external_script"),
  };
};

template <>
struct EnumDesc<vimse::ClipboardHandling> {
  using E = vimse::ClipboardHandling;
  static constexpr std::string_view name = "ClipboardHandling";
  static constexpr std::array variants = {
      variant(E::DontModify, "dont_modify"),
      variant(E::CopyToClipboard, "copy_to_clipboard"),
  };
};

template <>
struct EnumDesc<vimse::AutoSubmitKey> {
  using E = vimse::AutoSubmitKey;
  static constexpr std::string_view name = "AutoSubmitKey";
  static constexpr std::array variants = {
      variant(E::Enter, "enter"),
      variant(E::CtrlEnter, "ctrl_enter"),
      variant(E::CmdEnter, "cmd_enter"),
  };
};

template <>
struct EnumDesc<vimse::PostProcessApiFormat> {
  using E = vimse::PostProcessApiFormat;
  static constexpr std::string_view name = "PostProcessApiFormat";
  static constexpr std::string_view location = "src/settings:99:78";
  static constexpr std::array variants = {
      variant(E::Openai, "openai"),
      variant(E::Anthropic, "anthropic"),
  };
};

template <>
struct EnumDesc<vimse::Theme> {
  using E = vimse::Theme;
  static constexpr std::string_view name = "Theme";
  static constexpr std::array variants = {
      variant(E::System, "system"),
      variant(E::Light, "light"),
      variant(E::Dark, "dark"),
  };
};

template <>
struct EnumDesc<vimse::KeyboardImplementation> {
  using E = vimse::KeyboardImplementation;
  static constexpr std::string_view name = "KeyboardImplementation";
  static constexpr std::array variants = {
      variant(E::GlobalShortcut, "global_shortcut"),
      variant(E::VimseKeys, "vimse_keys"),
  };
};

template <>
struct EnumDesc<vimse::TypingTool> {
  using E = vimse::TypingTool;
  static constexpr std::string_view name = "TypingTool";
  static constexpr std::array variants = {
      variant(E::Auto, "auto"),     variant(E::Wtype, "wtype"),     variant(E::Kwtype, "kwtype"),
      variant(E::Dotool, "dotool"), variant(E::Ydotool, "ydotool"), variant(E::Xdotool, "xdotool"),
  };
};

template <>
struct EnumDesc<vimse::ChineseScript> {
  using E = vimse::ChineseScript;
  static constexpr std::string_view name = "ChineseScript";
  static constexpr std::string_view location = "src/settings:204:69";
  static constexpr std::array variants = {
      variant(E::AsTranscribed, "as_transcribed"),
      variant(E::Simplified, "simplified"),
      variant(E::TraditionalTw, "traditional_tw", {"traditional"}),
      variant(E::TraditionalHk, "traditional_hk"),
  };
};

template <>
struct EnumDesc<vimse::TranscribeAcceleratorSetting> {
  using E = vimse::TranscribeAcceleratorSetting;
  static constexpr std::string_view name = "TranscribeAcceleratorSetting";
  static constexpr std::array variants = {
      variant(E::Auto, "auto"),
      variant(E::Cpu, "cpu"),
      variant(E::Gpu, "gpu"),
  };
};

template <>
struct EnumDesc<vimse::VadBackend> {
  using E = vimse::VadBackend;
  static constexpr std::string_view name = "VadBackend";
  static constexpr std::array variants = {
      variant(E::Silero, "silero"),
      variant(E::Earshot, "earshot", {"builtin"}),  // the legacy spelling is read too
  };
};

template <>
struct EnumDesc<vimse::OverlayStyle> {
  using E = vimse::OverlayStyle;
  static constexpr std::string_view name = "OverlayStyle";
  static constexpr std::array variants = {
      variant(E::None, "none"),
      variant(E::Minimal, "minimal"),
      variant(E::Live, "live"),
  };
};

// A stored number reads as none (automatic choice); see read_transcribe_gpu_device.
template <>
struct Codec<vimse::TranscribeGpuDevice> {
  static constexpr std::string_view expecting = "a string, integer, or null";
  static Result<vimse::TranscribeGpuDevice, Error> read(const Value& v, const Reader& r);
  static Value write(const vimse::TranscribeGpuDevice& device);
};

// Reads an object of strings; writes the ids of the providers whose key is set, each with an
// empty value, never a key.
template <>
struct Codec<vimse::SecretMap> {
  static constexpr std::string_view expecting = "a map";
  static Result<vimse::SecretMap, Error> read(const Value& v, const Reader& r);
  static Value write(const vimse::SecretMap& keys);
};

template <>
struct RecordDesc<vimse::ShortcutBinding> {
  using T = vimse::ShortcutBinding;
  static constexpr std::string_view name = "ShortcutBinding";
  static constexpr std::string_view location = "src/settings:81:48";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("name", &T::name), field("description", &T::description),
      field("default_binding", &T::default_binding), field("current_binding", &T::current_binding));
};

template <>
struct RecordDesc<vimse::PostProcessProvider> {
  using T = vimse::PostProcessProvider;
  static constexpr std::string_view name = "PostProcessProvider";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("label", &T::label), field("base_url", &T::base_url),
      field("allow_base_url_edit", &T::allow_base_url_edit, Presence::Default),
      field("models_endpoint", &T::models_endpoint, Presence::Default),
      field("supports_structured_output", &T::supports_structured_output, Presence::Default),
      field("api_format", &T::api_format, Presence::Default));
};

template <>
struct RecordDesc<vimse::LLMPrompt> {
  using T = vimse::LLMPrompt;
  static constexpr std::string_view name = "LLMPrompt";
  static constexpr std::string_view location = "src/settings:90:48";
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("name", &T::name), field("prompt", &T::prompt));
};

template <>
struct RecordDesc<vimse::AppSettings> {
  using T = vimse::AppSettings;
  static constexpr std::string_view name = "AppSettings";
  static constexpr bool default_all = true;
  static constexpr auto fields = std::make_tuple(
      field("settings_schema_version", &T::settings_schema_version),
      field("bindings", &T::bindings),
      field("shortcut_activation", &T::shortcut_activation),
      field("hold_threshold_ms", &T::hold_threshold_ms),
      field("double_tap_window_ms", &T::double_tap_window_ms),
      field("audio_feedback", &T::audio_feedback),
      field("audio_feedback_volume", &T::audio_feedback_volume),
      field("sound_theme", &T::sound_theme),
      field("start_hidden", &T::start_hidden),
      field("autostart_enabled", &T::autostart_enabled),
      field("update_checks_enabled", &T::update_checks_enabled),
      field("show_whats_new_on_update", &T::show_whats_new_on_update),
      field("whats_new_last_seen_version", &T::whats_new_last_seen_version),
      field("selected_model", &T::selected_model),
      field("onboarding_completed", &T::onboarding_completed),
      field("always_on_microphone", &T::always_on_microphone),
      field("selected_microphone", &T::selected_microphone),
      field("selected_channel", &T::selected_channel),
      field("clamshell_microphone", &T::clamshell_microphone),
      field("selected_output_device", &T::selected_output_device),
      field("translate_to_english", &T::translate_to_english),
      field("selected_language", &T::selected_language),
      field("spoken_languages", &T::spoken_languages),
      field("overlay_position", &T::overlay_position),
      field("debug_mode", &T::debug_mode),
      field("log_level", &T::log_level),
      field("custom_words", &T::custom_words),
      field("model_unload_timeout", &T::model_unload_timeout),
      field("word_correction_threshold", &T::word_correction_threshold),
      field("history_limit", &T::history_limit),
      field("recording_retention_period", &T::recording_retention_period),
      field("paste_method", &T::paste_method),
      field("clipboard_handling", &T::clipboard_handling),
      field("auto_submit", &T::auto_submit),
      field("auto_submit_key", &T::auto_submit_key),
      field("post_process_enabled", &T::post_process_enabled),
      field("post_process_provider_id", &T::post_process_provider_id),
      field("post_process_providers", &T::post_process_providers),
      field("post_process_api_keys", &T::post_process_api_keys),
      field("post_process_models", &T::post_process_models),
      field("post_process_prompts", &T::post_process_prompts),
      field("post_process_selected_prompt_id", &T::post_process_selected_prompt_id),
      field("mute_while_recording", &T::mute_while_recording),
      field("append_trailing_space", &T::append_trailing_space),
      field("app_language", &T::app_language),
      field("theme", &T::theme),
      field("experimental_enabled", &T::experimental_enabled),
      field("lazy_stream_close", &T::lazy_stream_close),
      field("keyboard_implementation", &T::keyboard_implementation),
      field("show_tray_icon", &T::show_tray_icon),
      field("paste_delay_ms", &T::paste_delay_ms),
      field("paste_delay_after_ms", &T::paste_delay_after_ms),
      field("reliable_paste", &T::reliable_paste),
      field("typing_tool", &T::typing_tool),
      field("external_script_path", &T::external_script_path),
      field("filler_word_removal_enabled", &T::filler_word_removal_enabled),
      field("custom_filler_words", &T::custom_filler_words),
      field("chinese_script", &T::chinese_script),
      field("transcribe_accelerator", &T::transcribe_accelerator),
      field("transcribe_gpu_device", &T::transcribe_gpu_device),
      field("extra_recording_buffer_ms", &T::extra_recording_buffer_ms),
      field("vad_enabled", &T::vad_enabled),
      field("vad_backend", &T::vad_backend),
      field("long_form_chunking", &T::long_form_chunking),
      field("overlay_style", &T::overlay_style),
      field("kvisl", &T::kvisl));
};

}  // namespace base::json

namespace vimse {

// The whole record from a stored value tree (no positions) or from text (with positions).
base::Result<AppSettings, base::json::Error> settings_from_value(const base::json::Value& value);
base::Result<AppSettings, base::json::Error> settings_from_str(std::string_view text);

// The stored form: an object with all 66 keys, keys in byte order at every level, the volume
// widened to f64, `post_process_api_keys` an empty object. It cannot fail.
base::json::Value settings_to_value(const AppSettings& settings);

// The pages' form: compact text, the 66 keys in declaration order (first
// `settings_schema_version`, last `kvisl`), `post_process_api_keys` with empty values.
std::string settings_to_pages_json(const AppSettings& settings);

// The readers of the sub-record fields; each gives the whole value or one error.
base::Result<std::vector<PostProcessProvider>, base::json::Error> read_post_process_providers(
    const base::json::Value& value);
base::Result<std::vector<LLMPrompt>, base::json::Error> read_llm_prompts(const base::json::Value& value);
base::Result<std::map<std::string, std::string>, base::json::Error> read_string_map(const base::json::Value& value);

// null and every number give none, a string itself; anything else is
// "transcribe GPU device must be a string, integer, or null".
base::Result<TranscribeGpuDevice, base::json::Error> read_transcribe_gpu_device(const base::json::Value& value);

// A log level from a plain string, in any case.
base::Result<LogLevel, base::json::Error> log_level_from_str(std::string_view text);

}  // namespace vimse
