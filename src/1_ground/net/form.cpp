/*
 * Encodes byte by byte, without regard to characters: a UTF-8 "é" (C3 A9) becomes "%C3%A9".
 */
#include "1_ground/net/form.hpp"

namespace vimse::net {

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so bytes from 0x80 up give a table index of 8 to 15, never a negative one.
  for (unsigned char c : text) {
    const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' ||
                      c == '-' || c == '.' || c == '_';
    if (kept) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace vimse::net
