#pragma once
// Making a voice activity detector for the backend the settings choose.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "2_tools/audio_toolkit/vad/detector.hpp"
#include "1_ground/env/resource_dir.hpp"
#include "base/result.hpp"
#include "1_ground/settings/settings_enums.hpp"

namespace vimse::audio_toolkit {

// The VAD model among the application's resources.
inline constexpr std::string_view kVadModelResource = "resources/models/silero-vad-v6.2-F32.gguf";

// "Silero" or "Earshot", as log texts show the backend.
std::string_view vad_backend_display_name(VadBackend backend);

// A new detector of the backend, owned by the caller. Earshot cannot fail; Silero fails with
// "Failed to resolve VAD path: {}" or one of the SileroVad creation failures.
base::Result<std::unique_ptr<ScoringVadDetector>, std::string> create_vad_detector(VadBackend backend,
                                                                                   const ResourceResolver& resources);

}  // namespace vimse::audio_toolkit
