#pragma once
#include <string_view>

namespace vimse {

// The log target of the transcription manager and its helpers.
inline constexpr std::string_view kTranscriptionLogTarget = "vimse_app_lib::managers::transcription";

}  // namespace vimse
