#pragma once
// The models that ship inside the executable: the engine's tone test model, which hears the tone
// code of the test tools rather than speech, and, when the build found the system's speech
// recogniser, an English model over it. It lets a fresh installation transcribe before any
// model is downloaded; the registry knows it by a fixed entry, and its file is written into the
// models folder when that folder lacks it.
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "3_managers/model/model_info.hpp"
#include "base/result.hpp"

namespace vimse::model {

struct BundledModel {
  std::string_view id;
  std::string_view filename;  // in the models folder
  std::string_view description;
  std::string_view bytes;  // the whole file
};

std::span<const BundledModel> bundled_models();

// The registry entry, filled from the file's own metadata: a local file, not downloaded until
// the file-state refresh finds it in the models folder.
ModelInfo bundled_model_info(const BundledModel& model);

// Writes the file into the models folder unless a file of that name is already there (a file the
// user put there is never replaced).
base::Result<void, std::error_code> install_bundled_model(const BundledModel& model,
                                                          const std::filesystem::path& models_dir);

}  // namespace vimse::model
