#pragma once
// The environment variables the program reads, what each means, and their readers. Product code
// reads the environment only through this room (scripts/check-layers fails on a getenv elsewhere),
// so that one place shows every input that comes from outside the settings. Each reader returns a
// copy: a pointer into the environment would dangle after the next setenv.
//
// Test-only variables (those of the test desktop, the fakes' addresses) are read by the test-only
// code that uses them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vimse::env {

// ---- The user's folders and the system's

inline constexpr std::string_view kHome = "HOME";                  // the user's home folder
inline constexpr std::string_view kXdgDataHome = "XDG_DATA_HOME";  // the user's data folder, when absolute
inline constexpr std::string_view kXdgConfigHome = "XDG_CONFIG_HOME";  // the user's configuration folder, when absolute
inline constexpr std::string_view kTmpDir = "TMPDIR";  // the temporary folder, when absolute (else /tmp)
// The stand-in's folders of the other platform: the roaming and the local application data, and
// the user's profile (the assistants' configuration files, the MCP server's data folder).
inline constexpr std::string_view kAppData = "APPDATA";
inline constexpr std::string_view kLocalAppData = "LOCALAPPDATA";
inline constexpr std::string_view kUserProfile = "USERPROFILE";

// ---- The model hub

inline constexpr std::string_view kHfHome = "HF_HOME";          // the hub cache's parent folder
inline constexpr std::string_view kHfEndpoint = "HF_ENDPOINT";  // the hub's address: a mirror in place of the default

// ---- Start-up and logging

// The graphics loader's layers: any value, an empty one too, is the user's own choice and is kept;
// the switch keeps the loader's implicit layers on.
inline constexpr std::string_view kVulkanLayersDisable = "VK_LOADER_LAYERS_DISABLE";
inline constexpr std::string_view kKeepVulkanImplicitLayers = "VIMSE_KEEP_VULKAN_IMPLICIT_LAYERS";
inline constexpr std::string_view kConsoleLog = "VIMSE_LOG";  // the console log filter
// Other on/off switches are named where they are asked, through env_flag_enabled (env_flags.hpp).

// ---- The engine worker

inline constexpr std::string_view kEngineThreads = "KVISL_ENGINE_THREADS";  // threads of an engine session
inline constexpr std::string_view kWorkerLog = "VIMSE_TRANSCRIBE_WORKER_LOG";  // the worker's log level

// ---- The developer switches of a dictation (read once, in DictationSwitches below)

inline constexpr std::string_view kPieceOptions = "KVISL_PIECE_OPTIONS";  // "app", "fallback" or "timestamps"
inline constexpr std::string_view kWholeDecode = "KVISL_HEL";            // "0": no decode of the whole take
inline constexpr std::string_view kSeamCheck = "KVISL_SEAM_CHECK";       // "0": no check of the piece seams
inline constexpr std::string_view kPairSerial = "KVISL_PAIR_SERIAL";     // "1": the partner decodes after the words
inline constexpr std::string_view kT20 = "KVISL_T20";                    // "0": a re-decode need not keep confirmed words
inline constexpr std::string_view kT20Text = "KVISL_T20_TEXT";           // set: log the re-decode's texts
inline constexpr std::string_view kLiveHearing = "KVISL_HOERING_LIVE";   // "0": no second hearing beside the live stream
inline constexpr std::string_view kPromptTerms = "KVISL_PROMPT_TERMS";   // the most vocabulary terms a run is given
// "1": the second hearing's model loads after the live worker's answer, not before it
inline constexpr std::string_view kHearingAfterLive = "KVISL_HOERING_ETTER";

// ---- Meetings and polish

inline constexpr std::string_view kMeetingModel = "KVISL_MOTE_MODELL";  // the meeting transcription's model
inline constexpr std::string_view kPolishServer = "KVISL_FINPUSS_SERVER";  // the local model server's program
// How long the speed test waits for the polish server to warm up, in milliseconds.
inline constexpr std::string_view kPolishWarmWait = "KVISL_FINPUSS_WARM_WAIT_MS";

// ---- Readers: each reads the environment as it is now.

// The value as set, an empty one included; nothing when unset.
std::optional<std::string> text(std::string_view name);
// The value when it is valid UTF-8; nothing when unset or not UTF-8.
std::optional<std::string> utf8_text(std::string_view name);
// Whether the variable is set at all, to any value (an empty one too).
bool is_set(std::string_view name);
// The value when it is an absolute path (it starts with '/'); nothing otherwise.
std::optional<std::filesystem::path> absolute_path(std::string_view name);

// For a parser that takes the raw value as a C string: the text, or null when unset.
inline const char* c_str_or_null(const std::optional<std::string>& value) {
  return value ? value->c_str() : nullptr;
}

// HOME as set (empty included); each caller keeps its own rule for an empty or relative one.
inline std::optional<std::string> home() { return text(kHome); }
// XDG_DATA_HOME as set; user_data_home decides whether it counts.
inline std::optional<std::string> xdg_data_home() { return text(kXdgDataHome); }
// XDG_CONFIG_HOME when it is an absolute path.
inline std::optional<std::filesystem::path> xdg_config_home() { return absolute_path(kXdgConfigHome); }
// The hub's address as set, when valid UTF-8 (an empty one included); the default hub otherwise.
inline std::optional<std::string> hf_endpoint() { return utf8_text(kHfEndpoint); }

// ---- The developer switches of a dictation

// Asked on every take and every piece, they are read from the environment once for the process:
// the environment does not change under a running program.
struct DictationSwitches {
  std::optional<std::string> piece_options;  // KVISL_PIECE_OPTIONS as set
  bool whole_decode = true;                  // KVISL_HEL is not "0"
  bool seam_check = true;                    // KVISL_SEAM_CHECK is not "0"
  bool pair_serial = false;                  // KVISL_PAIR_SERIAL is "1"
  bool t20 = true;                           // KVISL_T20 is not "0"
  bool t20_text = false;                     // KVISL_T20_TEXT is set
  bool live_hearing = true;                  // KVISL_HOERING_LIVE is not "0"
  std::optional<std::string> prompt_terms;   // KVISL_PROMPT_TERMS as set
  bool hearing_after_live = false;           // KVISL_HOERING_ETTER is "1"
};

// The switches, read on the first call.
DictationSwitches dictation_switches();
// Reads them again on the next call: for a test that sets one of them before its case.
void reread_dictation_switches();

}  // namespace vimse::env
