/*
 * Turns environment variable text into on or off by comparing it with a short list of off words.
 */
#include "1_ground/env/env_flags.hpp"

#include <string>

#include "base/ascii.hpp"
#include "base/unicode.hpp"
#include "1_ground/env/variables.hpp"

namespace vimse {

bool flag_text_enabled(std::string_view value) {
  // " Off " becomes "off" and is off, while "00" matches nothing and is on.
  const std::string text = base::ascii_lower(base::unicode::trim(value));
  return !(text.empty() || text == "0" || text == "no" || text == "off" || text == "false");
}

bool env_flag_enabled(std::string_view name) {
  const auto value = env::utf8_text(name);
  return value && flag_text_enabled(*value);
}

}  // namespace vimse
