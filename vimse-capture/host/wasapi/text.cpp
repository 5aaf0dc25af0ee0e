/*
 * Joins each surrogate pair into one code point, appends every code point as UTF-8 and gives up at
 * the first unpaired half.
 */
#include "host/wasapi/text.hpp"

#include "unicode.hpp"

namespace vimse_capture {

std::optional<std::string> utf8_from_utf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    base::unicode::append_utf8(out, c);
  }
  return out;
}

}  // namespace vimse_capture
