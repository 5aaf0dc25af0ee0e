#pragma once
// The pages' audio device commands: the microphone and output lists, a microphone's channel count,
// the choice of microphone, channel and mode, the test sound, and the cancellation.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace vimse::commands {

// One entry of a device list; the lists begin with the system default.
struct AudioDevice {
  std::string index;
  std::string name;
  bool is_default = false;
  friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

// The microphone list's body: the entries after the synthetic default.
base::Result<std::vector<AudioDevice>, std::string> list_microphone_entries(vimse_recorder::CaptureBackend& backend);
base::Result<std::vector<AudioDevice>, std::string> list_output_devices();

}  // namespace vimse::commands

template <>
struct base::json::RecordDesc<vimse::commands::AudioDevice> {
  using T = vimse::commands::AudioDevice;
  static constexpr std::string_view name = "AudioDevice";
  static constexpr std::string_view location = "src/commands/audio:37:48";
  static constexpr auto fields =
      field_list(field("index", &T::index), field("name", &T::name), field("is_default", &T::is_default));
};
