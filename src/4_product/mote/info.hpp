#pragma once
// What this computer can do for meetings, as the meeting page asks when it opens: the system
// audio, the local minutes model or what is left to download of the meeting model set, a running
// download of it, and two of the user's meeting settings.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

struct MoteInfo {
  bool systemlyd = false;
  bool modell = false;
  bool behold_lyd = false;
  bool referat_claude = false;  // remote minutes are not offered in this system
  bool andre_talere = false;
  bool claude_nokkel = false;
  bool claude_tillatt = false;
  std::uint64_t modell_bytes = 0;
  bool modell_laster = false;
  bool sky = false;
  friend bool operator==(const MoteInfo&, const MoteInfo&) = default;
};

// The two minutes model files together.
inline constexpr std::uint64_t kMinutesModelBytes = 5'075'824'832;
// The meeting speech model that the meeting model set downloads with them.
inline constexpr std::string_view kMeetingSpeechModel = "nb-whisper-small-q5_0";

// The bytes of the meeting model set still to fetch: the running download's total while the set
// downloads, 0 when the minutes model is a regular file, else both minutes files and the speech
// model's size when the registry knows it and it is not downloaded.
std::uint64_t meeting_model_bytes(bool set_downloading, std::uint64_t download_total,
                                  const std::optional<std::filesystem::path>& data_dir,
                                  std::optional<std::uint64_t> speech_model_missing_mb);

// Never fails; touches the file system and the model registry, so it belongs on the blocking pool.
MoteInfo meeting_info(shell::App& app);

}  // namespace kvisl::mote

template <>
struct base::json::RecordDesc<kvisl::mote::MoteInfo> {
  using T = kvisl::mote::MoteInfo;
  static constexpr std::string_view name = "MoteInfo";
  static constexpr std::string_view location = "src/kvisl/mote/mod:1:1";
  static constexpr std::string_view doc = " What this computer can do for meetings, for the meetings page.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("systemlyd", " Recording the system's audio output is possible on this computer."),
      vimse::bindings::member_doc(
          "modell",
          " The minutes' language model and its server are on disk, and no run of the\n"
          " minutes-model download (\"Last ned referatmodell\") is still going; its draft\n"
          " head and hearing model are fetched after the main model, and the style\n"
          " page's ready state waits for them the same way."),
      vimse::bindings::member_doc("referat_claude", " Minutes by Claude (\"Referat med Claude\") is switched on."),
      vimse::bindings::member_doc("andre_talere", " Telling the speakers apart (\"Skill mellom talerne\") is switched on."),
      vimse::bindings::member_doc("claude_nokkel", " An Anthropic API key is stored on this computer."),
      vimse::bindings::member_doc("claude_tillatt",
                                  " This build may offer minutes by Claude at all: debug builds only, since\n"
                                  " the text is processed in the USA; release builds do not show the switch."),
      vimse::bindings::member_doc("modell_bytes",
                                  " Bytes that the minutes-model download fetches; 0 when the minutes model\n"
                                  " is on disk (`modell` can still be false when the server executable is\n"
                                  " missing)."),
      vimse::bindings::member_doc("modell_laster", " The minutes model is downloading now."),
      vimse::bindings::member_doc("sky",
                                  " The cloud service can carry a meeting (switched on, and signed in): no\n"
                                  " local model is needed.")};
  static constexpr auto fields = field_list(
      field("systemlyd", &T::systemlyd), field("modell", &T::modell), field("behold_lyd", &T::behold_lyd),
      field("referat_claude", &T::referat_claude), field("andre_talere", &T::andre_talere),
      field("claude_nokkel", &T::claude_nokkel), field("claude_tillatt", &T::claude_tillatt),
      field("modell_bytes", &T::modell_bytes), field("modell_laster", &T::modell_laster), field("sky", &T::sky));
};
