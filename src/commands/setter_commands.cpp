// The plain settings setters: each decodes its one argument, changes its one field inside the
// settings store's update (read, change and store under one lock, so a writer elsewhere loses
// nothing), and then applies its live effect. Text-typed enumerations take an unknown name as the
// setting's default with a warning; the call still succeeds.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "commands/command_table.hpp"
#include "env/logging.hpp"
#include "env/pill_slots.hpp"
#include "json.hpp"
#include "log.hpp"
#include "overlay/overlay_service.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_store.hpp"
#include "settings/window_theme.hpp"
#include "shortcut/shortcut_service.hpp"
#include "tray/autostart.hpp"

namespace vimse::commands {

namespace {

constexpr std::string_view kTarget = "vimse_app_lib::shortcut";
constexpr std::string_view kSettingsChanged = "settings-changed";
constexpr std::string_view kThemeChanged = "theme-changed";
constexpr std::string_view kPostProcessBinding = "transcribe_with_post_process";

using Setter = base::Result<void, std::string>;

// ---- text-typed enumerations

template <class E>
struct Choice {
  std::string_view text;
  E value;
};

template <class E, std::size_t N>
struct TextEnum {
  std::array<Choice<E>, N> choices;  // compared exactly: case matters, nothing is trimmed
  E fallback;
  std::string_view warning;  // "{}" is the text received

  E read(std::string_view text) const {
    for (const auto& c : choices)
      if (c.text == text) return c.value;
    base::log::warn(kTarget, fmt::runtime(warning), text);
    return fallback;
  }
};

constexpr TextEnum<SoundTheme, 4> kSoundThemes{{{{"marimba", SoundTheme::Marimba},
                                                 {"pop", SoundTheme::Pop},
                                                 {"custom", SoundTheme::Custom},
                                                 {"myk", SoundTheme::Myk}}},
                                               SoundTheme::Marimba,
                                               "Invalid sound theme '{}', defaulting to marimba"};
constexpr TextEnum<Theme, 3> kThemes{
    {{{"system", Theme::System}, {"light", Theme::Light}, {"dark", Theme::Dark}}},
    Theme::System,
    "Invalid theme '{}', defaulting to system"};
// The former position "none" is now a style; it is taken as the bottom without a word.
constexpr TextEnum<OverlayPosition, 3> kOverlayPositions{
    {{{"top", OverlayPosition::Top}, {"bottom", OverlayPosition::Bottom}, {"none", OverlayPosition::Bottom}}},
    OverlayPosition::Bottom,
    "Invalid overlay position '{}', defaulting to bottom"};
constexpr TextEnum<OverlayStyle, 3> kOverlayStyles{
    {{{"none", OverlayStyle::None}, {"minimal", OverlayStyle::Minimal}, {"live", OverlayStyle::Live}}},
    OverlayStyle::Minimal,
    "Invalid overlay style '{}', defaulting to minimal"};
// The external script is chosen by its path setting, never by name.
constexpr TextEnum<PasteMethod, 5> kPasteMethods{{{{"ctrl_v", PasteMethod::CtrlV},
                                                   {"direct", PasteMethod::Direct},
                                                   {"none", PasteMethod::None},
                                                   {"shift_insert", PasteMethod::ShiftInsert},
                                                   {"ctrl_shift_v", PasteMethod::CtrlShiftV}}},
                                                 PasteMethod::CtrlV,
                                                 "Invalid paste method '{}', defaulting to ctrl_v"};
constexpr TextEnum<TypingTool, 6> kTypingTools{{{{"auto", TypingTool::Auto},
                                                 {"wtype", TypingTool::Wtype},
                                                 {"kwtype", TypingTool::Kwtype},
                                                 {"dotool", TypingTool::Dotool},
                                                 {"ydotool", TypingTool::Ydotool},
                                                 {"xdotool", TypingTool::Xdotool}}},
                                               TypingTool::Auto,
                                               "Invalid typing tool '{}', defaulting to auto"};
constexpr TextEnum<ClipboardHandling, 2> kClipboardHandlings{
    {{{"dont_modify", ClipboardHandling::DontModify}, {"copy_to_clipboard", ClipboardHandling::CopyToClipboard}}},
    ClipboardHandling::DontModify,
    "Invalid clipboard handling '{}', defaulting to dont_modify"};
constexpr TextEnum<AutoSubmitKey, 3> kAutoSubmitKeys{
    {{{"enter", AutoSubmitKey::Enter}, {"ctrl_enter", AutoSubmitKey::CtrlEnter}, {"cmd_enter", AutoSubmitKey::CmdEnter}}},
    AutoSubmitKey::Enter,
    "Invalid auto submit key '{}', defaulting to enter"};

// ---- the common sequence

// Changes one field inside the store's update; the record is stored even when the value is the
// stored one. Returns the record as stored.
template <class F>
AppSettings change(shell::App& app, F&& fn) {
  return settings_of(app)
      .update([&](AppSettings& s) {
        fn(s);
        return true;
      })
      .settings;
}

// A setter that stores its argument and does nothing more.
template <auto Field, class T>
Setter store_field(shell::App& app, T value) {
  change(app, [&](AppSettings& s) { s.*Field = std::move(value); });
  return {};
}

template <auto Field, const auto& Enum>
Setter store_text_enum(shell::App& app, std::string text) {
  const auto value = Enum.read(text);
  change(app, [&](AppSettings& s) { s.*Field = value; });
  return {};
}

void settings_changed(shell::App& app, std::string_view setting, bool value) {
  // A failed emit is dropped.
  app.emit(kSettingsChanged, fmt::format("{{\"setting\":{},\"value\":{}}}", base::json::quote(setting), value));
}

// ---- the setters with a live effect

Setter change_theme_setting(shell::App& app, std::string theme) {
  const Theme value = kThemes.read(theme);
  change(app, [&](AppSettings& s) { s.theme = value; });
  apply_window_theme(app, value);
  app.emit(kThemeChanged, base::json::to_string(base::json::write(value)));
  return {};
}

Setter change_start_hidden_setting(shell::App& app, bool enabled) {
  change(app, [&](AppSettings& s) { s.start_hidden = enabled; });
  settings_changed(app, "start_hidden", enabled);
  return {};
}

Setter change_autostart_setting(shell::App& app, bool enabled) {
  change(app, [&](AppSettings& s) { s.autostart_enabled = enabled; });
  apply_autostart(app, enabled);
  settings_changed(app, "autostart_enabled", enabled);
  return {};
}

Setter change_debug_mode_setting(shell::App& app, bool enabled) {
  change(app, [&](AppSettings& s) { s.debug_mode = enabled; });
  logging::set_page_log_enabled(enabled);  // the debug flag: log records reach the pages
  settings_changed(app, "debug_mode", enabled);
  return {};
}

Setter change_overlay_position_setting(shell::App& app, std::string position) {
  const OverlayPosition value = kOverlayPositions.read(position);
  change(app, [&](AppSettings& s) { s.overlay_position = value; });
  post_overlay_reposition(app);
  return {};
}

Setter change_overlay_style_setting(shell::App& app, std::string style) {
  const OverlayStyle value = kOverlayStyles.read(style);
  change(app, [&](AppSettings& s) { s.overlay_style = value; });
  set_overlay_in_use(value != OverlayStyle::None);  // the pill flag
  post_overlay_reposition(app);
  return {};
}

Setter change_post_process_enabled_setting(shell::App& app, bool enabled) {
  const AppSettings stored = change(app, [&](AppSettings& s) { s.post_process_enabled = enabled; });
  auto it = stored.bindings.find(std::string(kPostProcessBinding));
  if (it == stored.bindings.end()) return {};
  const ShortcutBinding binding = it->second;
  // Whatever the shortcut layer answers, the flag stays stored and the call succeeds.
  if (enabled) (void)register_shortcut(app, binding);
  else (void)unregister_shortcut(app, binding);
  return {};
}

// The script path: an absolute path to a regular file that exists, or nothing. The paste path
// runs it with an argument vector, never through a shell, so the path is taken as one program.
Setter change_external_script_path_setting(shell::App& app, std::optional<std::string> path) {
  std::optional<std::string> value;
  if (path && !path->empty()) {
    const std::filesystem::path p(*path);
    std::error_code ec;
    if (!p.is_absolute() || !std::filesystem::is_regular_file(p, ec))
      return base::err(std::string("the external script must be given as an absolute path to an existing file"));
    value = std::move(*path);
  }
  change(app, [&](AppSettings& s) { s.external_script_path = std::move(value); });
  return {};
}

std::vector<std::string> get_available_typing_tools() { return {"auto"}; }

}  // namespace

void register_setter_commands(CommandTable& t) {
  using S = AppSettings;
  t.add<&store_field<&S::shortcut_activation, ShortcutActivation>>("change_shortcut_activation_setting", "activation");
  t.add<&store_field<&S::hold_threshold_ms, std::uint64_t>>("change_hold_threshold_ms_setting", "ms");
  t.add<&store_field<&S::audio_feedback, bool>>("change_audio_feedback_setting", "enabled");
  t.add<&store_field<&S::audio_feedback_volume, float>>("change_audio_feedback_volume_setting", "volume");
  t.add<&store_text_enum<&S::sound_theme, kSoundThemes>>("change_sound_theme_setting", "theme");
  t.add<&change_theme_setting>("change_theme_setting", "theme");
  t.add<&change_start_hidden_setting>("change_start_hidden_setting", "enabled");
  t.add<&change_autostart_setting>("change_autostart_setting", "enabled");
  t.add<&store_field<&S::translate_to_english, bool>>("change_translate_to_english_setting", "enabled");
  t.add<&store_field<&S::selected_language, std::string>>("change_selected_language_setting", "language");
  t.add<&store_field<&S::spoken_languages, std::vector<std::string>>>("change_spoken_languages_setting", "languages");
  t.add<&change_overlay_position_setting>("change_overlay_position_setting", "position");
  t.add<&change_overlay_style_setting>("change_overlay_style_setting", "style");
  t.add<&change_debug_mode_setting>("change_debug_mode_setting", "enabled");
  t.add<&store_field<&S::word_correction_threshold, double>>("change_word_correction_threshold_setting", "threshold");
  t.add<&store_field<&S::extra_recording_buffer_ms, std::uint64_t>>("change_extra_recording_buffer_setting", "ms");
  t.add<&store_field<&S::paste_delay_ms, std::uint64_t>>("change_paste_delay_ms_setting", "ms");
  t.add<&store_field<&S::paste_delay_after_ms, std::uint64_t>>("change_paste_delay_after_ms_setting", "ms");
  t.add<&store_field<&S::reliable_paste, bool>>("change_reliable_paste_setting", "enabled");
  t.add<&store_text_enum<&S::paste_method, kPasteMethods>>("change_paste_method_setting", "method");
  t.add<&get_available_typing_tools>("get_available_typing_tools");
  t.add<&store_text_enum<&S::typing_tool, kTypingTools>>("change_typing_tool_setting", "tool");
  t.add<&change_external_script_path_setting>("change_external_script_path_setting", "path");
  t.add<&store_text_enum<&S::clipboard_handling, kClipboardHandlings>>("change_clipboard_handling_setting", "handling");
  t.add<&store_field<&S::auto_submit, bool>>("change_auto_submit_setting", "enabled");
  t.add<&store_text_enum<&S::auto_submit_key, kAutoSubmitKeys>>("change_auto_submit_key_setting", "key");
  t.add<&change_post_process_enabled_setting>("change_post_process_enabled_setting", "enabled");
  t.add<&store_field<&S::experimental_enabled, bool>>("change_experimental_enabled_setting", "enabled");
  t.add<&store_field<&S::custom_words, std::vector<std::string>>>("update_custom_words", "words");
  t.add<&store_field<&S::mute_while_recording, bool>>("change_mute_while_recording_setting", "enabled");
  t.add<&store_field<&S::append_trailing_space, bool>>("change_append_trailing_space_setting", "enabled");
  t.add<&store_field<&S::lazy_stream_close, bool>>("change_lazy_stream_close_setting", "enabled");
  t.add<&store_field<&S::vad_enabled, bool>>("change_vad_enabled_setting", "enabled");
  t.add<&store_field<&S::long_form_chunking, bool>>("change_long_form_chunking_setting", "enabled");
  t.add<&store_field<&S::filler_word_removal_enabled, bool>>("change_filler_word_removal_enabled_setting", "enabled");
  t.add<&store_field<&S::chinese_script, ChineseScript>>("change_chinese_script_setting", "script");
}

}  // namespace vimse::commands
