#pragma once
// Loading a model file into the speech engine library, and the process-wide CPU-only start of the
// library's backends that the application's own voice activity detection needs.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "1_ground/engine_binding/binding.hpp"
#include "1_ground/engine_binding/engine_error.hpp"
#include "base/result.hpp"
#include "transcribe.h"

namespace vimse::audio_toolkit {

struct ModelLoadOptions {
  // The library's backend number (TRANSCRIBE_BACKEND_*).
  std::uint32_t backend = TRANSCRIBE_BACKEND_AUTO;
  // A device listed by the library, or none to let it choose.
  const transcribe_device* device = nullptr;
};

// One reference to the loaded model. Fails when the library's version check failed, when the path
// is not UTF-8 or holds a zero byte, or with the library's status; status 8 with no device at all
// explains that the backends must be started first.
base::Result<std::shared_ptr<TranscribeModel>, EngineError> load_model_file(const std::filesystem::path& path,
                                                                            const ModelLoadOptions& options);

// Starts the library's CPU backend once per process (other callers wait for the first) and gives
// the stored outcome: nothing, or the failure's text. A failure is never retried.
const std::optional<std::string>& init_cpu_backends();

}  // namespace vimse::audio_toolkit
