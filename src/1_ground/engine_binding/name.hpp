#pragma once
// The engine binding's name, which several log and error texts begin with ("engine_binding
// compute devices:"), and the log target of the messages the engine library sends us.
#include <string_view>

namespace vimse {

inline constexpr std::string_view kEngineBindingName = "engine_binding";
inline constexpr std::string_view kEngineBindingLogTarget = "vimse_app_lib::engine_binding";

}  // namespace vimse
