#include "sounds_alike.hpp"

#include "base/ascii.hpp"

namespace kvisl_text {
namespace {

// The digit of a consonant; '0' for a vowel (which separates equal digits), and 'h' for H and W
// (which do not).
char soundex_digit(char upper) {
  switch (upper) {
    case 'B': case 'F': case 'P': case 'V': return '1';
    case 'C': case 'G': case 'J': case 'K': case 'Q': case 'S': case 'X': case 'Z': return '2';
    case 'D': case 'T': return '3';
    case 'L': return '4';
    case 'M': case 'N': return '5';
    case 'R': return '6';
    case 'H': case 'W': return 'h';
    default: return '0';  // A, E, I, O, U, Y
  }
}

}  // namespace

std::string soundex_code(std::string_view word) {
  std::string code;
  char previous = 0;
  for (char c : word) {
    c = base::ascii_upper(c);
    if (c < 'A' || c > 'Z') continue;
    const char digit = soundex_digit(c);
    if (code.empty()) {
      code += c;
      previous = digit;
      continue;
    }
    if (digit == 'h') continue;
    if (digit != '0' && digit != previous) code += digit;
    previous = digit;
    if (code.size() == 4) break;
  }
  if (!code.empty()) code.resize(4, '0');
  return code;
}

bool sounds_alike(std::string_view a, std::string_view b) { return soundex_code(a) == soundex_code(b); }

}  // namespace kvisl_text
