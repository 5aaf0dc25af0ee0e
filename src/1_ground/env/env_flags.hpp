#pragma once
// The on/off switches read from environment variables.
#include <string_view>

namespace vimse {

// An on/off environment variable: absent, not valid UTF-8, empty after trimming Unicode white
// space, or (ASCII case aside) "0", "no", "off" or "false" is off; anything else is on.
bool env_flag_enabled(std::string_view name);
// The same rule over a value already read as valid UTF-8.
bool flag_text_enabled(std::string_view value);

}  // namespace vimse
