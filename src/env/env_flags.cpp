#include "env/env_flags.hpp"

#include <cstdlib>
#include <string>

#include "base/ascii.hpp"
#include "base/unicode.hpp"

namespace vimse {

bool flag_text_enabled(std::string_view value) {
  const std::string text = base::ascii_lower(base::unicode::trim(value));
  return !(text.empty() || text == "0" || text == "no" || text == "off" || text == "false");
}

bool env_flag_enabled(std::string_view name) {
  const char* raw = std::getenv(std::string(name).c_str());
  if (raw == nullptr || !base::unicode::is_valid_utf8(raw)) return false;
  return flag_text_enabled(raw);
}

}  // namespace vimse
