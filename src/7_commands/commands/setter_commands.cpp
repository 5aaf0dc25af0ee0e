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

#include "7_commands/commands/command_table.hpp"
#include "1_ground/logging/logging.hpp"
#include "1_ground/application/pill_slots.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "5_desktop/overlay/overlay_service.hpp"
#include "1_ground/settings/settings_json.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/settings/window_theme.hpp"
#include "5_desktop/shortcut/shortcut_service.hpp"
#include "5_desktop/tray/autostart.hpp"

namespace vimse::commands {

namespace {

// The fallback warnings of the text enumerations are logged under this target; `TextEnum::read` is
// the only place here that uses it.
constexpr std::string_view kSetterCommandsLogTarget = "vimse_app_lib::shortcut";
// Sent by `settings_changed` with a body that names the field and its new value, so one listener
// can tell the settings apart.
constexpr std::string_view kSettingsChanged = "settings-changed";
// Unlike `settings-changed`, this event's body is the theme value alone, with no field name around
// it.
constexpr std::string_view kThemeChanged = "theme-changed";
// The key looked up in the stored `bindings` map. It has to match the map's key exactly: on a miss
// the post-processing setter still stores its flag and succeeds, but registers nothing.
constexpr std::string_view kPostProcessBinding = "transcribe_with_post_process";

using Setter = base::Result<void, std::string>;

// ---- text-typed enumerations

template <class E>
struct Choice {
  // A view, not a copy. The tables below point it at string literals, which live as long as the
  // program; text built at run time would have to outlive the table.
  std::string_view text;
  E value;
};

// One table per enumeration: the accepted names, the value for any other name, and the warning
// that goes with it. `N` has to equal the number of rows. Too many rows do not compile, but too
// few do: the rest are filled with an empty name and a zero value, and an empty argument would
// then match such a row without a warning.
template <class E, std::size_t N>
struct TextEnum {
  std::array<Choice<E>, N> choices;  // compared exactly: case matters, nothing is trimmed
  // The warning spells this default out in words and nothing ties the two together, so a change
  // here needs the same change in `warning`.
  E fallback;
  std::string_view warning;  // "{}" is the text received

  // Gives the value of the first row whose text matches, else warns and gives `fallback`. For
  // example, `kThemes.read("dark")` is `Theme::Dark`, while "Dark" matches no row, logs the
  // warning and comes back as `Theme::System`. The caller cannot tell a fallback from a real
  // match, which is why the setters succeed either way.
  E read(std::string_view text) const {
    for (const auto& c : choices)
      if (c.text == text) return c.value;
    // The format text is a member, not a literal at the call, so it has to pass through
    // `fmt::runtime`. The compiler therefore does not check it: each table's warning must hold one
    // plain placeholder for the one argument.
    base::log::warn(kSetterCommandsLogTarget, fmt::runtime(warning), text);
    return fallback;
  }
};

// "pop" gives `Pop` silently; "Pop" or "bell" gives `Marimba` with the warning. A new sound theme
// needs its row here and the count in the type raised from 4 to 5, or its name is stored as
// `marimba`.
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
// Here "none" is a value of its own, and `change_overlay_style_setting` tests for it to decide
// whether the overlay is in use.
constexpr TextEnum<OverlayStyle, 3> kOverlayStyles{
    {{{"none", OverlayStyle::None}, {"minimal", OverlayStyle::Minimal}, {"live", OverlayStyle::Live}}},
    OverlayStyle::Minimal,
    "Invalid overlay style '{}', defaulting to minimal"};
// The external script is chosen as the settings page offers it; its path is set after (the page
// shows the path's field once it is chosen), and a paste without one says so.
constexpr TextEnum<PasteMethod, 6> kPasteMethods{{{{"ctrl_v", PasteMethod::CtrlV},
                                                   {"direct", PasteMethod::Direct},
                                                   {"none", PasteMethod::None},
                                                   {"shift_insert", PasteMethod::ShiftInsert},
                                                   {"ctrl_shift_v", PasteMethod::CtrlShiftV},
                                                   {"external_script", PasteMethod::ExternalScript}}},
                                                 PasteMethod::CtrlV,
                                                 "Invalid paste method '{}', defaulting to ctrl_v"};
// All six names are accepted and stored, although `get_available_typing_tools` offers the page
// only "auto".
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
// The names use underscores: "ctrl_enter" gives `CtrlEnter`, while "ctrl+enter" is unknown and is
// stored as `enter`.
constexpr TextEnum<AutoSubmitKey, 3> kAutoSubmitKeys{
    {{{"enter", AutoSubmitKey::Enter}, {"ctrl_enter", AutoSubmitKey::CtrlEnter}, {"cmd_enter", AutoSubmitKey::CmdEnter}}},
    AutoSubmitKey::Enter,
    "Invalid auto submit key '{}', defaulting to enter"};

// ---- the common sequence

// Changes one field inside the store's update; the record is stored even when the value is the
// stored one. Returns the record as stored, or why the store file was not written: the setter
// then fails, so the page does not show a change that a restart would lose.
template <class F>
base::Result<AppSettings, std::string> change(shell::App& app, F&& fn) {
  // `fn` runs inside the store's lock, so it should only assign its field. Slow work and live
  // effects belong after `change` has returned.
  StoredSettings stored = settings_of(app).update([&](AppSettings& s) {
    fn(s);
    return true;
  });
  // Leaves with the save error at this point. The setters call `change` through `TRY` before their
  // live effects, so a failed write also skips the events, the overlay calls and the shortcut
  // registration.
  TRY_VOID(stored.saved());
  // The record is a member of a local, which a plain `return` would copy; the explicit move avoids
  // copying all the settings.
  return std::move(stored.settings);
}

// A setter that stores its argument and does nothing more.
template <auto Field, class T>
Setter store_field(shell::App& app, T value) {
  // `value` is moved into the record, so strings and lists are not copied a second time. That
  // makes the closure good for one run only: a second run would store a moved-from value.
  TRY(change(app, [&](AppSettings& s) { s.*Field = std::move(value); }));
  return {};
}

// `Enum` is a reference to one of the tables above, which works as a template argument because
// they have static storage. Each field and table pair thus becomes a function of its own, with the
// plain signature that the command table registers.
template <auto Field, const auto& Enum>
Setter store_text_enum(shell::App& app, std::string text) {
  // Read before the update, so an unknown name is logged outside the store's lock. With
  // `kSoundThemes`, "pop" stores `Pop` and "bell" stores `Marimba`.
  const auto value = Enum.read(text);
  TRY(change(app, [&](AppSettings& s) { s.*Field = value; }));
  return {};
}

// Builds the event body by hand: the doubled braces print as single ones, and a bool prints as
// `true` or `false`, which is valid JSON as it stands. For "debug_mode" and true the body is
// {"setting":"debug_mode","value":true}. Call it only after `change` has succeeded, or the pages
// hear of a value that was not saved.
void settings_changed(shell::App& app, std::string_view setting, bool value) {
  // A failed emit is dropped.
  app.emit(kSettingsChanged, fmt::format("{{\"setting\":{},\"value\":{}}}", base::json::quote(setting), value));
}

// ---- the setters with a live effect

Setter change_theme_setting(shell::App& app, std::string theme) {
  // Resolved once, so the record, the window and the event agree. For "blue" all three get
  // `Theme::System`, not the text received.
  const Theme value = kThemes.read(theme);
  TRY(change(app, [&](AppSettings& s) { s.theme = value; }));
  apply_window_theme(app, value);
  // Carries the resolved value, so a page that sent an unknown name learns which theme was really
  // stored.
  app.emit(kThemeChanged, base::json::to_string(base::json::write(value)));
  return {};
}

// Nothing is shown or hidden now: the setter only stores the flag and tells the pages.
Setter change_start_hidden_setting(shell::App& app, bool enabled) {
  TRY(change(app, [&](AppSettings& s) { s.start_hidden = enabled; }));
  settings_changed(app, "start_hidden", enabled);
  return {};
}

Setter change_autostart_setting(shell::App& app, bool enabled) {
  TRY(change(app, [&](AppSettings& s) { s.autostart_enabled = enabled; }));
  // Runs only once the choice is saved. No result is looked at here, so the setter succeeds and
  // sends its event whatever becomes of the start-up entry.
  apply_autostart(app, enabled);
  settings_changed(app, "autostart_enabled", enabled);
  return {};
}

Setter change_debug_mode_setting(shell::App& app, bool enabled) {
  TRY(change(app, [&](AppSettings& s) { s.debug_mode = enabled; }));
  // Switched before the event goes out, so a page that reacts to `settings-changed` finds the log
  // forwarding already in its new state.
  logging::set_page_log_enabled(enabled);  // the debug flag: log records reach the pages
  settings_changed(app, "debug_mode", enabled);
  return {};
}

Setter change_overlay_position_setting(shell::App& app, std::string position) {
  const OverlayPosition value = kOverlayPositions.read(position);
  TRY(change(app, [&](AppSettings& s) { s.overlay_position = value; }));
  // The call is given only the application, not the new position, so the position has to be in the
  // store before it is made.
  post_overlay_reposition(app);
  return {};
}

Setter change_overlay_style_setting(shell::App& app, std::string style) {
  const OverlayStyle value = kOverlayStyles.read(style);
  TRY(change(app, [&](AppSettings& s) { s.overlay_style = value; }));
  // Set before the reposition is posted, so that work already finds the flag matching the stored
  // style. `minimal` and `live` both count as in use; the flag does not tell them apart.
  set_overlay_in_use(value != OverlayStyle::None);  // the pill flag
  post_overlay_reposition(app);
  return {};
}

// Stores the flag, then registers or unregisters the binding to match. It does not compare with
// the former value: sending true twice calls `register_shortcut` twice, and the answer to the
// second call is ignored like the first.
Setter change_post_process_enabled_setting(shell::App& app, bool enabled) {
  // The flag and the binding's registration change together, beside a keyboard switch that
  // registers by the flag.
  const auto turn = take_shortcut_turn();
  // The record comes from this very update, so the binding used below belongs to the same state as
  // the flag. A separate read could already hold another writer's change.
  const AppSettings stored = TRY(change(app, [&](AppSettings& s) { s.post_process_enabled = enabled; }));
  auto it = stored.bindings.find(std::string(kPostProcessBinding));
  // Without a stored binding there is nothing to register; the flag is saved and the call
  // succeeds.
  if (it == stored.bindings.end()) return {};
  const ShortcutBinding binding = it->second;
  // Whatever the shortcut layer answers, the flag stays stored and the call succeeds.
  if (enabled) (void)register_shortcut(app, binding);
  else (void)unregister_shortcut(app, binding);
  return {};
}

// The script path, judged as a program the user picked (picked_path), or nothing. The paste path
// runs it with an argument vector, never through a shell, so the path is taken as one program.
Setter change_external_script_path_setting(shell::App& app, std::optional<PickedProgram> path) {
  // Stays empty when the page sends null, and storing the empty optional is what clears the path.
  std::optional<std::string> value;
  if (path) value = std::move(path->named);
  TRY(change(app, [&](AppSettings& s) { s.external_script_path = std::move(value); }));
  return {};
}

// A fixed list that reads no setting and cannot fail, so it returns the plain vector and not a
// `Result`.
std::vector<std::string> get_available_typing_tools() { return {"auto"}; }

}  // namespace

// Ties each page command to its function: the name the pages call, the description, and the name
// of the argument where there is one. The application parameter is not named. The functions are
// template arguments, so `store_field` and `store_text_enum` yield a separate function for each
// field. Names and argument names are what the pages use; changing one here breaks its callers.
void register_group(CommandTable& t, group::setter) {
  using S = AppSettings;
  // The argument type is spelled out because it cannot be deduced when the function's address is
  // taken. `ShortcutActivation` arrives already decoded and does not pass through a `TextEnum`, so
  // no default or warning of this file applies to it.
  t.immediate<&store_field<&S::shortcut_activation, ShortcutActivation>>(
      "change_shortcut_activation_setting",
      " Stores how the transcribe shortcut's key events drive a recording (`shortcut_activation`).",
      "activation");
  t.immediate<&store_field<&S::hold_threshold_ms, std::uint64_t>>(
      "change_hold_threshold_ms_setting",
      " Stores `hold_threshold_ms`: with hold-or-toggle activation, a press held at least this long is\n"
      " push-to-talk and a shorter one locks recording on.",
      "ms");
  t.immediate<&store_field<&S::audio_feedback, bool>>(
      "change_audio_feedback_setting",
      " Turns the start and stop sounds on or off (`audio_feedback`).",
      "enabled");
  t.immediate<&store_field<&S::audio_feedback_volume, float>>(
      "change_audio_feedback_volume_setting",
      " Stores the volume of the feedback sounds (`audio_feedback_volume`).",
      "volume");
  t.immediate<&store_text_enum<&S::sound_theme, kSoundThemes>>(
      "change_sound_theme_setting",
      " Stores `sound_theme`; `theme` names a `SoundTheme` value. Any other name stores `marimba` and\n"
      " logs the warning \"Invalid sound theme '{}', defaulting to marimba\"; the call still succeeds.",
      "theme");
  // Has its own setter instead of `store_text_enum`, because the window theme and the event must
  // follow the save.
  t.immediate<&change_theme_setting>(
      "change_theme_setting",
      " Stores `theme`, one of `light`, `system` and `dark`, and sends `theme-changed` with the stored\n"
      " value. Any other name stores `system` and logs \"Invalid theme '{}', defaulting to system\".",
      "theme");
  t.immediate<&change_start_hidden_setting>(
      "change_start_hidden_setting",
      " Stores whether the application starts with its main window hidden (`start_hidden`) and sends\n"
      " `settings-changed`.",
      "enabled");
  t.immediate<&change_autostart_setting>(
      "change_autostart_setting",
      " Stores `autostart_enabled`, applies it to the system's start-up entry and sends\n"
      " `settings-changed`.",
      "enabled");
  t.immediate<&store_field<&S::translate_to_english, bool>>(
      "change_translate_to_english_setting",
      " Stores whether speech is translated into English (`translate_to_english`).",
      "enabled");
  t.immediate<&store_field<&S::selected_language, std::string>>(
      "change_selected_language_setting",
      " Stores the speech language code (`selected_language`).",
      "language");
  // The list replaces the stored one: sending only `en` over `en` and `zh` leaves `en`. To add a
  // language, the page sends the full list.
  t.immediate<&store_field<&S::spoken_languages, std::vector<std::string>>>(
      "change_spoken_languages_setting",
      " Stores every language code the user dictates in (`spoken_languages`, for example `en` and `zh`),\n"
      " as chosen during onboarding.",
      "languages");
  t.immediate<&change_overlay_position_setting>(
      "change_overlay_position_setting",
      " Stores `overlay_position` (`top` or `bottom`). Any other name stores `bottom` and logs \"Invalid\n"
      " overlay position '{}', defaulting to bottom\".",
      "position");
  t.immediate<&change_overlay_style_setting>(
      "change_overlay_style_setting",
      " Stores `overlay_style` (`none`, `minimal` or `live`). Any other name stores `minimal` and logs\n"
      " \"Invalid overlay style '{}', defaulting to minimal\".",
      "style");
  t.immediate<&change_debug_mode_setting>(
      "change_debug_mode_setting",
      " Turns debug mode on or off (`debug_mode`) and sends `settings-changed`.",
      "enabled");
  t.immediate<&store_field<&S::word_correction_threshold, double>>(
      "change_word_correction_threshold_setting",
      " Stores the threshold of the custom-word correction (`word_correction_threshold`).",
      "threshold");
  // The command name leaves out the `_ms` that the field and the argument carry; the number is in
  // milliseconds all the same.
  t.immediate<&store_field<&S::extra_recording_buffer_ms, std::uint64_t>>(
      "change_extra_recording_buffer_setting",
      " Stores how many milliseconds the recording goes on after the key is released\n"
      " (`extra_recording_buffer_ms`).",
      "ms");
  t.immediate<&store_field<&S::paste_delay_ms, std::uint64_t>>(
      "change_paste_delay_ms_setting",
      " Stores the delay in milliseconds before pasting (`paste_delay_ms`).",
      "ms");
  t.immediate<&store_field<&S::paste_delay_after_ms, std::uint64_t>>(
      "change_paste_delay_after_ms_setting",
      " Stores the delay in milliseconds after pasting (`paste_delay_after_ms`).",
      "ms");
  // Stores the flag alone; `paste_delay_after_ms` keeps its value and is there again when the flag
  // is turned off.
  t.immediate<&store_field<&S::reliable_paste, bool>>(
      "change_reliable_paste_setting",
      " Turns the receipt-sequenced paste on or off (`reliable_paste`): the clipboard is restored only\n"
      " after the target application has read the text, instead of after a fixed delay.",
      "enabled");
  t.immediate<&store_text_enum<&S::paste_method, kPasteMethods>>(
      "change_paste_method_setting",
      " Stores `paste_method`, a `PasteMethod` value. Any other name stores `ctrl_v` and logs \"Invalid\n"
      " paste method '{}', defaulting to ctrl_v\".",
      "method");
  // The function takes no parameters, so no argument name follows the description.
  t.immediate<&get_available_typing_tools>(
      "get_available_typing_tools",
      " Names of the typing tools that this platform offers for typed pasting; here the list holds only\n"
      " `auto`.");
  t.immediate<&store_text_enum<&S::typing_tool, kTypingTools>>(
      "change_typing_tool_setting",
      " Stores `typing_tool`, a `TypingTool` value. Any other name stores `auto` and logs \"Invalid\n"
      " typing tool '{}', defaulting to auto\".",
      "tool");
  // `picked_path` stands where the others give a bare name: it marks the argument as a program
  // path, matching the `PickedProgram` the setter takes.
  t.immediate<&change_external_script_path_setting>(
      "change_external_script_path_setting",
      " Stores the path of the script that the external-script paste method runs\n"
      " (`external_script_path`); null clears it.",
      picked_path("path"));
  t.immediate<&store_text_enum<&S::clipboard_handling, kClipboardHandlings>>(
      "change_clipboard_handling_setting",
      " Stores what happens to the clipboard after a paste (`clipboard_handling`, `dont_modify` or\n"
      " `copy_to_clipboard`). Any other name stores `dont_modify` and logs \"Invalid clipboard handling\n"
      " '{}', defaulting to dont_modify\".",
      "handling");
  t.immediate<&store_field<&S::auto_submit, bool>>(
      "change_auto_submit_setting",
      " Turns the key press after a paste on or off (`auto_submit`).",
      "enabled");
  // Changes only which key is pressed; whether one is pressed at all stays with `auto_submit`.
  t.immediate<&store_text_enum<&S::auto_submit_key, kAutoSubmitKeys>>(
      "change_auto_submit_key_setting",
      " Stores which key the auto submit presses (`auto_submit_key`: `enter`, `ctrl_enter` or\n"
      " `cmd_enter`). Any other name stores `enter` and logs \"Invalid auto submit key '{}', defaulting\n"
      " to enter\".",
      "key");
  t.immediate<&change_post_process_enabled_setting>(
      "change_post_process_enabled_setting",
      " Turns post-processing on or off (`post_process_enabled`) and registers or unregisters the\n"
      " `transcribe_with_post_process` shortcut to match.",
      "enabled");
  t.immediate<&store_field<&S::experimental_enabled, bool>>(
      "change_experimental_enabled_setting",
      " Turns experimental features on or off (`experimental_enabled`).",
      "enabled");
  // Replaces the whole list as well, so an empty list removes every custom word.
  t.immediate<&store_field<&S::custom_words, std::vector<std::string>>>(
      "update_custom_words",
      " Stores the list of custom words (`custom_words`).",
      "words");
  t.immediate<&store_field<&S::mute_while_recording, bool>>(
      "change_mute_while_recording_setting",
      " Stores whether the system's sound output is muted while recording (`mute_while_recording`).",
      "enabled");
  t.immediate<&store_field<&S::append_trailing_space, bool>>(
      "change_append_trailing_space_setting",
      " Stores whether a space follows the pasted text (`append_trailing_space`).",
      "enabled");
  t.immediate<&store_field<&S::lazy_stream_close, bool>>(
      "change_lazy_stream_close_setting",
      " Stores whether the microphone stream closes lazily after a recording (`lazy_stream_close`).",
      "enabled");
  t.immediate<&store_field<&S::vad_enabled, bool>>(
      "change_vad_enabled_setting",
      " Stores whether silence is dropped from recordings by voice activity detection (`vad_enabled`).",
      "enabled");
  t.immediate<&store_field<&S::long_form_chunking, bool>>(
      "change_long_form_chunking_setting",
      " Stores whether long audio is decoded in chunks cut at pauses (`long_form_chunking`),\n"
      " independently of `vad_enabled`.",
      "enabled");
  t.immediate<&store_field<&S::filler_word_removal_enabled, bool>>(
      "change_filler_word_removal_enabled_setting",
      " Turns the removal of filler words on or off (`filler_word_removal_enabled`).",
      "enabled");
  // Taken as the enumeration itself, like `shortcut_activation`, so an unknown name is not turned
  // into a default by this file.
  t.immediate<&store_field<&S::chinese_script, ChineseScript>>(
      "change_chinese_script_setting",
      " Stores the script applied to Mandarin and Cantonese output (`chinese_script`).",
      "script");
}

}  // namespace vimse::commands
