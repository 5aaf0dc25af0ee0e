#include "2_tools/audio_toolkit/vad/vad.hpp"

#include <fmt/core.h>

#include "2_tools/audio_toolkit/vad/earshot.hpp"
#include "2_tools/audio_toolkit/vad/silero.hpp"

namespace vimse::audio_toolkit {

std::string_view vad_backend_display_name(VadBackend backend) {
  return backend == VadBackend::Earshot ? "Earshot" : "Silero";
}

base::Result<std::unique_ptr<ScoringVadDetector>, std::string> create_vad_detector(VadBackend backend,
                                                                                   const ResourceResolver& resources) {
  if (backend == VadBackend::Earshot) return std::make_unique<EarshotVad>();

  auto path = resources ? resources(kVadModelResource)
                        : base::Result<std::filesystem::path, std::string>(
                              base::err(std::string("no resource directory is known")));
  if (!path) {
    return base::err(fmt::format("Failed to create SileroVad: Failed to resolve VAD path: {}", path.error()));
  }
  return TRY(SileroVad::create(*path));
}

}  // namespace vimse::audio_toolkit
