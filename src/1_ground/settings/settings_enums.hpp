#pragma once
// The closed choices of the application settings. Plain enumerations, numbered from 0 in the
// order of their stored names; their JSON spellings live in settings_json.hpp.
#include <cstdint>

namespace vimse {

enum class ShortcutActivation : std::uint8_t { Toggle, PushToTalk, HoldOrToggle, HoldOrDoubleTap };

enum class SoundTheme : std::uint8_t { Marimba, Pop, Custom, Myk };

// The former position "none" is now OverlayStyle::None; a stored "none" reads as Bottom.
enum class OverlayPosition : std::uint8_t { Top, Bottom };

// From the most to the least verbose.
enum class LogLevel : std::uint8_t { Trace, Debug, Info, Warn, Error };

enum class ModelUnloadTimeout : std::uint8_t { Never, Immediately, Min2, Min5, Min10, Min15, Hour1, Sec15 };

enum class RecordingRetentionPeriod : std::uint8_t { Never, PreserveLimit, Days3, Weeks2, Months3 };

enum class PasteMethod : std::uint8_t { CtrlV, Direct, None, ShiftInsert, CtrlShiftV, ExternalScript };

enum class ClipboardHandling : std::uint8_t { DontModify, CopyToClipboard };

enum class AutoSubmitKey : std::uint8_t { Enter, CtrlEnter, CmdEnter };

// "openai": chat completions at /chat/completions; "anthropic": messages at /messages.
enum class PostProcessApiFormat : std::uint8_t { Openai, Anthropic };

enum class Theme : std::uint8_t { System, Light, Dark };

// GlobalShortcut: the shell's global-shortcut service; VimseKeys: our own low-level keyboard hook.
enum class KeyboardImplementation : std::uint8_t { GlobalShortcut, VimseKeys };

enum class TypingTool : std::uint8_t { Auto, Wtype, Kwtype, Dotool, Ydotool, Xdotool };

// The legacy spelling "traditional" reads as TraditionalTw.
enum class ChineseScript : std::uint8_t { AsTranscribed, Simplified, TraditionalTw, TraditionalHk };

enum class TranscribeAcceleratorSetting : std::uint8_t { Auto, Cpu, Gpu };

// Silero: the speech engine library's detector; Earshot: the built-in experimental predictor.
enum class VadBackend : std::uint8_t { Silero, Earshot };

enum class OverlayStyle : std::uint8_t { None, Minimal, Live };

}  // namespace vimse
