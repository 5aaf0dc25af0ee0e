#pragma once
// What this computer can do for meetings, as the meeting page asks when it opens: the system
// audio, the local minutes model or what is left to download of the meeting model set, a running
// download of it, and two of the user's meeting settings.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "json.hpp"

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
  static constexpr std::string_view location = "src/kvisl/mote/info:17:1";
  static constexpr auto fields = std::make_tuple(
      field("systemlyd", &T::systemlyd), field("modell", &T::modell), field("behold_lyd", &T::behold_lyd),
      field("referat_claude", &T::referat_claude), field("andre_talere", &T::andre_talere),
      field("claude_nokkel", &T::claude_nokkel), field("claude_tillatt", &T::claude_tillatt),
      field("modell_bytes", &T::modell_bytes), field("modell_laster", &T::modell_laster), field("sky", &T::sky));
};
