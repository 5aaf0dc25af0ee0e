#pragma once
// Whether the local minutes can run: the model server program and the minutes model on disk, and
// the settings the server is started with for them.
#include <optional>
#include <string_view>

#include "2_tools/polish/sidecar/sidecar.hpp"

namespace kvisl::referat {

inline constexpr std::string_view kMinutesModelFile = "gemma-4-E4B-it-Q4_K_M.gguf";

// Nothing before the product start-up stored its handle, without a data folder, without the model
// file (a folder of that name counts as absent; links are followed) or without the server program.
std::optional<SidecarConfig> minutes_model_on_disk();

}  // namespace kvisl::referat
