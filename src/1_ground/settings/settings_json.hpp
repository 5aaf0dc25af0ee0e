/*
 * Ties the settings types to the shared JSON layer by specialising its templates, so that reading,
 * both written forms and the type description for the pages draw on the same tables. An
 * enumeration gets a table of spellings and a record a table of fields; the log level, the GPU
 * device and the key map have codecs of their own, because a table cannot express what they accept
 * or write. Reading AppSettings passes through the tables of its member types in turn. Gaps are
 * filled during that read, which is why the migrations also take the raw stored tree.
 */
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

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "1_ground/product_settings/settings_json.hpp"
#include "1_ground/settings/settings.hpp"

namespace base::json {

// Enumerators and JSON spellings are paired by hand, so a new enumerator needs a row in variants
// as well as its place in the enumeration. Two of the four choices lean on a separate number in
// AppSettings: hold_or_toggle on hold_threshold_ms, hold_or_double_tap on double_tap_window_ms.
template <>
struct EnumDesc<vimse::ShortcutActivation> {
  using E = vimse::ShortcutActivation;
  static constexpr std::string_view name = "ShortcutActivation";
  static constexpr std::string_view location = "src/settings:175:69";
  // The leading space and any line breaks in such texts belong to the literal, so reflowing one
  // changes the described string and not just the look of the source.
  static constexpr std::string_view doc =
      " How the transcribe shortcut's key events drive a recording.";
  // Remarks are tied to a choice by its JSON spelling, not by the enumerator, so a renamed
  // spelling must be changed both here and in variants. The array's size is deduced from its
  // entries, so adding a remark needs no count to be updated.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("toggle", " Press to start, press again to stop."),
      vimse::bindings::member_doc("push_to_talk", " Hold to record, release to stop."),
      vimse::bindings::member_doc("hold_or_toggle", " Hold to record and release to stop, or tap to keep recording until the\n next press. Which one it was is decided by how long the key was held\n (`hold_threshold_ms`)."),
      vimse::bindings::member_doc("hold_or_double_tap", " Kvisl: hold to talk, double tap (within `double_tap_window_ms`) or\n fn+Space to lock hands-free, a short tap cancels (ARCHITECTURE §10.1).\n A short tap with no second press cancels silently (PRD G3).")};
  // Rows follow the enumeration's numbering: toggle is 0, hold_or_double_tap is 3. Since the
  // spelling is what gets stored, a choice's number can move without touching stored settings,
  // while a changed spelling would stop an old store from reading unless the old one stays as an
  // alias.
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
  static constexpr std::string_view location = "src/settings:288:69";
  // A spelling may go without a remark: marimba, pop and custom have none here, and enumerations
  // with no remarks leave the docs array out altogether.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("myk", " T37 «Myk»: a short, quiet tick (`resources/myk_*.wav`), the default\n for new installs. A stored theme is never changed.")};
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
  static constexpr std::string_view location = "src/settings:124:69";
  // The third argument lists spellings that are read but not written. A stored "none" becomes
  // Bottom and is saved as "bottom", so after the read the record no longer shows that the overlay
  // was hidden. The overlay_style migration therefore looks for "none" in the raw stored tree.
  // Without the alias such a store would fail to read.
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
  static constexpr std::string_view location = "src/settings:14:56";
  static constexpr std::array variants = {
      variant(E::Trace, "trace"), variant(E::Debug, "debug"), variant(E::Info, "info"),
      variant(E::Warn, "warn"),   variant(E::Error, "error"),
  };
};

// Reading cannot go through the plain table, which accepts exact spellings, because "WARN" and
// numbers have to pass as well. The accepted integers run from 1 to 5 but the enumerators from 0
// to 4, so a number must be mapped and not cast: a cast of 5 would name no level.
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
  static constexpr std::string_view location = "src/settings:148:69";
  // The order is not one of duration: sec15 stands last, after hour1, while never and immediately
  // come first and name no length. Convert these values case by case; a comparison such as "below
  // Min5" would take in Never (0) and leave out Sec15 (7).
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
  static constexpr std::string_view location = "src/settings:228:69";
  // never and preserve_limit name no length of time, so code that turns a period into an age needs
  // branches of its own for these two. The digits in days3, weeks2 and months3 are part of a
  // spelling matched as a whole, not a number that is parsed.
  static constexpr std::array variants = {
      variant(E::Never, "never"), variant(E::PreserveLimit, "preserve_limit"), variant(E::Days3, "days3"),
      variant(E::Weeks2, "weeks2"), variant(E::Months3, "months3"),
  };
};

template <>
struct EnumDesc<vimse::PasteMethod> {
  using E = vimse::PasteMethod;
  static constexpr std::string_view name = "PasteMethod";
  static constexpr std::string_view location = "src/settings:163:69";
  // none is a choice like the others and is written as the string "none". A bare JSON null is not
  // a spelling and is refused; null is accepted just inside the one-member object form, as in
  // {"none": null}.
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
  static constexpr std::string_view location = "src/settings:194:69";
  static constexpr std::array variants = {
      variant(E::DontModify, "dont_modify"),
      variant(E::CopyToClipboard, "copy_to_clipboard"),
  };
};

template <>
struct EnumDesc<vimse::AutoSubmitKey> {
  using E = vimse::AutoSubmitKey;
  static constexpr std::string_view name = "AutoSubmitKey";
  static constexpr std::string_view location = "src/settings:218:69";
  // There is no spelling for "no key". Switching submission on or off is the separate member
  // auto_submit, so the key chosen here keeps its value while that is off.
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
  static constexpr std::string_view doc =
      " Request format a post-processing endpoint speaks. Built-in providers have a\n fixed format; only the custom provider lets the user change it.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("openai", " OpenAI-compatible Chat Completions (`/chat/completions`)"),
      vimse::bindings::member_doc("anthropic", " Anthropic Messages (`/messages`)")};
  // Stored inside a provider entry as api_format, a field that may be missing there, so an entry
  // without it still reads.
  static constexpr std::array variants = {
      variant(E::Openai, "openai"),
      variant(E::Anthropic, "anthropic"),
  };
};

template <>
struct EnumDesc<vimse::Theme> {
  using E = vimse::Theme;
  static constexpr std::string_view name = "Theme";
  static constexpr std::string_view location = "src/settings:320:69";
  static constexpr std::string_view doc =
      " UI appearance mode. `System` follows the OS `prefers-color-scheme`; `Light`\n and `Dark` force one of the two palettes Vimse already ships.";
  // System is stored as a choice in its own right, so the record alone does not tell which palette
  // is showing; that depends on the OS at the time.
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
  static constexpr std::string_view location = "src/settings:238:69";
  static constexpr std::array variants = {
      variant(E::GlobalShortcut, "global_shortcut"),
      variant(E::VimseKeys, "vimse_keys"),
  };
};

template <>
struct EnumDesc<vimse::TypingTool> {
  using E = vimse::TypingTool;
  static constexpr std::string_view name = "TypingTool";
  static constexpr std::string_view location = "src/settings:328:69";
  // "auto" also occurs in TranscribeAcceleratorSetting. Spellings are looked up per type, so they
  // need to be unique within one table and not across tables.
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
  static constexpr std::string_view doc =
      " Script applied to Mandarin and Cantonese output. Traditional carries its region\n (Taiwan vs Hong Kong forms, e.g. 裡/裏) rather than guessing it.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("as_transcribed", " Keep whatever script the model produced."),
      vimse::bindings::member_doc("traditional_tw", " Traditional, Taiwan forms. Also reads legacy `traditional` (migrated on load)."),
      vimse::bindings::member_doc("traditional_hk", " Traditional, in Hong Kong's standard forms.")};
  // "traditional" names no region, so reading it as TraditionalTw is provisional. The migration
  // finds the old spelling in the raw tree and may replace the value: with "yue" among the spoken
  // languages the record ends at TraditionalHk. What gets written is the regional spelling, so the
  // step does not fire again once the store is saved.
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
  static constexpr std::string_view location = "src/settings:340:69";
  // Gpu depends on a second member, transcribe_gpu_device. The table accepts "gpu" whether or not
  // a device is stored; the migrations turn the choice into Auto when there is no device, so the
  // pairing is kept there and not during the read.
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
  static constexpr std::string_view location = "src/settings:349:69";
  // This renaming needs no migration: the alias gives Earshot, and the next write spells it
  // "earshot".
  static constexpr std::array variants = {
      variant(E::Silero, "silero"),
      variant(E::Earshot, "earshot", {"builtin"}),  // the legacy spelling is read too
  };
};

template <>
struct EnumDesc<vimse::OverlayStyle> {
  using E = vimse::OverlayStyle;
  static constexpr std::string_view name = "OverlayStyle";
  static constexpr std::string_view location = "src/settings:140:69";
  static constexpr std::string_view doc =
      " Which recording overlay to display. `Minimal` and `Live` share one base\n (the pill); `Live` grows into the panel that shows live transcription text.\n `None` hides the overlay entirely. Decoupled from whether the model runs in\n streaming mode (that is driven purely by model capability).";
  // A store without this key gets its style from the older overlay_position in the migrations: a
  // stored "none" gives None, while another position or a missing one gives Live.
  static constexpr std::array variants = {
      variant(E::None, "none"),
      variant(E::Minimal, "minimal"),
      variant(E::Live, "live"),
  };
};

// A stored number reads as none (automatic choice); see read_transcribe_gpu_device.
template <>
struct Codec<vimse::TranscribeGpuDevice> {
  // Integers are accepted although no number is kept, because a store that holds the device as a
  // list position must still load. The number is gone after the read, so the migration asks the
  // raw tree whether a position had been chosen.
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
  // Reading and writing are not inverses. A map read from {"a": "k1"} is written as {"a": ""}, so
  // feeding the written form back through read would leave provider a with an empty key. Code that
  // takes whole settings back from the pages has to keep the real keys apart from these empty
  // values.
  static Value write(const vimse::SecretMap& keys);
};

template <>
struct RecordDesc<vimse::ShortcutBinding> {
  using T = vimse::ShortcutBinding;
  static constexpr std::string_view name = "ShortcutBinding";
  static constexpr std::string_view location = "src/settings:81:48";
  // None of the five fields is marked Presence::Default and the record sets no default_all, so a
  // stored binding must bring them all. One incomplete binding fails the read of the whole
  // settings, since its error is passed up and no partial record is given.
  static constexpr auto fields = field_list(
      field("id", &T::id), field("name", &T::name), field("description", &T::description),
      field("default_binding", &T::default_binding), field("current_binding", &T::current_binding));
};

template <>
struct RecordDesc<vimse::PostProcessProvider> {
  using T = vimse::PostProcessProvider;
  static constexpr std::string_view name = "PostProcessProvider";
  static constexpr std::string_view location = "src/settings:109:48";
  // id, label and base_url must be present; the last four may be missing, which lets entries saved
  // without them still load. A field added later needs Presence::Default for the same reason. It
  // also belongs at the end, because the array form matches values by position and a row in the
  // middle would shift those after it.
  static constexpr auto fields = field_list(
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
  // A prompt lacking one of these members is an error and does not become an empty text. The array
  // form ["p1", "Tidy", "Fix the text"] reads as id, name and prompt, in that order.
  static constexpr auto fields =
      field_list(field("id", &T::id), field("name", &T::name), field("prompt", &T::prompt));
};

template <>
struct RecordDesc<vimse::AppSettings> {
  using T = vimse::AppSettings;
  static constexpr std::string_view name = "AppSettings";
  static constexpr std::string_view location = "src/settings:391:48";
  // The record-level default is the subject of this sentence.
  static constexpr std::string_view doc =
      " guarantees every field — including ones added in the future — falls back to\n its `get_default_settings()` "
      "value when missing from a stored settings\n object, so a partial store can never fail the whole load (#1619).\n "
      "Field-level defaults below take precedence where present.";
  // These remarks are text for the description and take no part in reading. A rule told in one of
  // them, such as how hold_threshold_ms separates a tap from a hold, is not enforced by this
  // table.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("settings_schema_version", " Internal settings schema marker for one-time migrations. Fresh installs\n start at the current version; existing stores missing this key are\n treated as version 0 and migrated forward."),
      vimse::bindings::member_doc("bindings", " Defaults to empty on partial stores; the load path merges in the\n default bindings for any missing keys before the settings are used."),
      vimse::bindings::member_doc("shortcut_activation", " Replaces the pre-0.10 `push_to_talk` bool; stores missing this key are\n migrated from it in `apply_settings_migrations`."),
      vimse::bindings::member_doc("hold_threshold_ms", " Hold-or-toggle only: a press held at least this long is push-to-talk,\n anything shorter is a tap that locks recording on."),
      vimse::bindings::member_doc("double_tap_window_ms", " Hold-or-double-tap only: two taps within this window lock hands-free."),
      vimse::bindings::member_doc("whats_new_last_seen_version", " The app version whose What's New the user has already seen. Fresh installs\n default to the current version (nothing is \"new\" to them). Existing users\n upgrading from before this key existed are blanked by the migration so they\n see the current release's notes — see `apply_settings_migrations`."),
      vimse::bindings::member_doc("selected_channel", " Which input channel to use on the selected microphone device.\n None means \"average all channels\" (original behavior)."),
      vimse::bindings::member_doc("spoken_languages", " Every language the person dictates in (codes, e.g. [\"en\", \"zh\"]),\n picked during onboarding. Empty until then."),
      vimse::bindings::member_doc("reliable_paste", " Debug-gated (\"beta\") receipt-sequenced paste: restore the clipboard only\n after the target app actually reads the transcript, instead of after a\n fixed delay. See `paste_tx`. macOS and Windows only."),
      vimse::bindings::member_doc("chinese_script", " Fresh installs default from the OS locale; existing stores are migrated\n in `apply_settings_migrations`."),
      vimse::bindings::member_doc("transcribe_gpu_device", " Stable zuderuvuvi.var device selector. This is derived from the backend's\n `device_id` when available (or its name for backends such as Metal),\n never from the process-local device registry index."),
      vimse::bindings::member_doc("vad_backend", " Experimental detector implementation. Silero remains the stable default."),
      vimse::bindings::member_doc("long_form_chunking", " Decode long audio in chunks cut at pauses, for models whose accuracy\n degrades on long audio. Independent of `vad_enabled`, which only\n decides whether silence is dropped from recordings."),
      vimse::bindings::member_doc("overlay_style", " Which recording overlay to show: None / Minimal / Live. Streaming mode is\n not gated on this — that follows model capability. Migrated from the old\n `overlay_position` (position `none` → style `None`)."),
      vimse::bindings::member_doc("kvisl", " Every Kvisl setting (ARCHITECTURE R7). New settings go into the\n owner's sub-struct in `kvisl/`, never into this struct.")};
  // Sets by hand the number kind under which history_limit is described, matched by its JSON key.
  // Renaming the field therefore means changing this entry too.
  static constexpr std::array kinds = {vimse::bindings::wire_kind("history_limit", vimse::bindings::Primitive::usize)};
  // Lets a partial object load: {"theme": "dark"} gives a record with the dark theme and the other
  // 65 members at their missing-key values. It covers missing members, not bad ones, so {"theme":
  // "blue"} still fails the whole read. The finished record does not show which keys were absent;
  // the migrations have to ask the stored tree.
  static constexpr bool default_all = true;
  // One list serves reading and both written forms. A member left out here would not be saved, and
  // as unknown keys are skipped, a store that contains it would load without an error. Moving a
  // row changes the pages' text and the array form, but not the stored tree, whose keys are
  // sorted.
  static constexpr auto fields = field_list(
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

// Both are written by codecs of their own: a nullable text, and a named map of keys per provider.
template <>
struct vimse::bindings::CustomDescription<vimse::TranscribeGpuDevice> {
  // The description is narrower than the reader: a number from an old store is accepted, but the
  // pages are told to expect a string or null.
  static TypeExpr describe(TypeCollection&) { return TypeExpr::nullable(TypeExpr::of(Primitive::String)); }
};
template <>
struct vimse::bindings::CustomDescription<vimse::SecretMap> {
  static TypeExpr describe(TypeCollection& c) {
    // Registered under a name so that the description can refer to SecretMap instead of repeating
    // its shape. The callback ignores both arguments because a map of plain strings refers to no
    // other described type.
    return register_named(c, "SecretMap", "src/settings:357:41", "", [](TypeCollection&, const TypeId&) {
      // Values are described as strings even though the written ones are empty, since the reader
      // takes real keys in this same shape.
      return TypeExpr::map(TypeExpr::of(Primitive::String), TypeExpr::of(Primitive::String));
    });
  }
};

namespace vimse {

// The whole record from a stored value tree (no positions) or from text (with positions).
base::Result<AppSettings, base::json::Error> settings_from_value(const base::json::Value& value);
// The migrations need the parsed tree as well as the record, so code that means to migrate has to
// keep a Value of the same text. The record alone cannot tell a missing key from one stored at its
// default.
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
// One bad prompt fails the whole list, so a caller can replace its list with the result or leave
// it untouched, with no half-read state between.
base::Result<std::vector<LLMPrompt>, base::json::Error> read_llm_prompts(const base::json::Value& value);
// Gives an ordinary map, without the writing rule of SecretMap that blanks the values. API keys
// read through here would be written out in full with the map, so they belong in SecretMap.
base::Result<std::map<std::string, std::string>, base::json::Error> read_string_map(const base::json::Value& value);

// null and every number give none, a string itself; anything else is
// "transcribe GPU device must be a string, integer, or null".
base::Result<TranscribeGpuDevice, base::json::Error> read_transcribe_gpu_device(const base::json::Value& value);

// A log level from a plain string, in any case.
base::Result<LogLevel, base::json::Error> log_level_from_str(std::string_view text);

}  // namespace vimse
