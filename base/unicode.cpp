#include "base/unicode.hpp"

#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base::unicode {
namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Eight bytes at `p`, and whether all of them are ASCII.
std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Eight bytes with 'A' to 'Z' lowered, all at once; bytes that are not ASCII stay as they are.
std::uint64_t lower_ascii8(std::uint64_t w) {
  const std::uint64_t ones = 0x0101010101010101ull;
  const std::uint64_t low7 = w & ~kHighBits;                     // no carry between bytes below
  const std::uint64_t above_a = low7 + ones * (0x80 - 'A');      // high bit set where byte >= 'A'
  const std::uint64_t above_z = low7 + ones * (0x80 - 'Z' - 1);  // high bit set where byte > 'Z'
  const std::uint64_t upper = above_a & ~above_z & ~w & kHighBits;
  return w | (upper >> 2);  // 0x80 >> 2 is the 0x20 between the cases
}

enum class Case { Lower, Upper };

std::string map_case(std::string_view text, Case which) {
  // ICU wants well-formed input; ours may carry stray bytes, which read as U+FFFD everywhere.
  std::string cleaned;
  if (!is_valid_utf8(text)) {
    cleaned = from_utf8_lossy(text);
    text = cleaned;
  }
  if (text.empty()) return {};
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 3)) throw std::length_error("text too long to case-map");
  const auto length = static_cast<int32_t>(text.size());
  std::string out(text.size() + text.size() / 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale (nullptr would be the process's default locale).
    const int32_t needed =
        which == Case::Lower
            ? icu::CaseMap::utf8ToLower("", 0, text.data(), length, out.data(),
                                        static_cast<int32_t>(out.size()), nullptr, status)
            : icu::CaseMap::utf8ToUpper("", 0, text.data(), length, out.data(),
                                        static_cast<int32_t>(out.size()), nullptr, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(needed), '\0');
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error(std::string("case mapping failed: ") + u_errorName(status));
    out.resize(static_cast<std::size_t>(needed));
    return out;
  }
  throw std::runtime_error("case mapping did not settle on a length");
}

}  // namespace

// The full lower case of well-formed text without a capital sigma, character by character: in the
// root locale every other full lowercase mapping is context-free, and the only one that is not a
// single character's simple mapping is U+0130's. ASCII goes eight bytes at a time and Latin-1
// letters by their fixed offset, so long texts are mapped at memory speed. None when the text
// needs the whole-text mapping (a capital sigma, whose final form depends on what follows, or an
// invalid sequence).
std::optional<std::string> lower_by_character(std::string_view text) {
  const std::size_t n = text.size();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::string out(n + 16, '\0');
  std::size_t pos = 0, o = 0;
  auto room = [&](std::size_t bytes) {
    if (o + bytes > out.size()) out.resize(out.size() + out.size() / 2 + bytes);
  };
  while (pos < n) {
    room(16);  // seven ASCII bytes and one character of four
    if (pos + 8 <= n) {
      const std::uint64_t w = load8(text.data() + pos);
      const std::uint64_t high = w & kHighBits;
      if (high == 0) {
        const std::uint64_t lowered = lower_ascii8(w);
        std::memcpy(out.data() + o, &lowered, 8);
        pos += 8, o += 8;
        continue;
      }
      // The ASCII bytes before the first that is not; that character's bytes are written below.
      const std::uint64_t lowered = lower_ascii8(w);
      std::memcpy(out.data() + o, &lowered, 8);
      const std::size_t k = static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
      pos += k, o += k;
    }
    const unsigned char b = in[pos];
    if (b < 0x80) {
      out[o++] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + 0x20 : b);
      ++pos;
      continue;
    }
    if ((b == 0xC2 || b == 0xC3) && pos + 1 < n && is_continuation(in[pos + 1])) {
      // U+0080 to U+00FF: only U+00C0 to U+00DE, but for U+00D7, have lower cases, 0x20 above.
      const unsigned char t = in[pos + 1];
      out[o++] = static_cast<char>(b);
      out[o++] = static_cast<char>(b == 0xC3 && t <= 0x9E && t != 0x97 ? t + 0x20 : t);
      pos += 2;
      continue;
    }
    const std::size_t start = pos;
    const char32_t c = next_char(text, pos);
    if (c == kReplacement && text.substr(start, pos - start) != "\xEF\xBF\xBD") return std::nullopt;
    if (c == 0x03A3) return std::nullopt;
    std::string piece;
    if (c == 0x0130) piece = "i\xCC\x87";
    else append_utf8(piece, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    std::memcpy(out.data() + o, piece.data(), piece.size());
    o += piece.size();
  }
  out.resize(o);
  return out;
}

std::string to_lower(std::string_view text) {
  if (auto fast = lower_by_character(text)) return std::move(*fast);
  return map_case(text, Case::Lower);
}
std::string to_upper(std::string_view text) { return map_case(text, Case::Upper); }

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0; }
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE) != 0; }
bool is_lowercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE) != 0; }

bool is_numeric(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool has_control(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (is_control(next_char(text, pos))) return true;
  return false;
}

char32_t next_char(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char b0 = s[pos];
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  // Length and the allowed range of the second byte per lead byte (Unicode table 3-7); any later
  // byte must be 80..BF. A lead that can start nothing is a subpart of its own.
  int length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t value = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return kReplacement;
  }
  std::size_t i = pos + 1;
  for (int k = 1; k < length; ++k, ++i) {
    if (i >= n) {
      pos = i;
      return kReplacement;
    }
    const unsigned char b = s[i];
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      pos = i;  // the lead and the fitting bytes so far are one subpart
      return kReplacement;
    }
    value = (value << 6) | (b & 0x3F);
  }
  pos = i;
  return value;
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// The length of the well-formed character at pos (a byte from 0x80 on), or 0 when it is not one.
std::size_t valid_char_length(const unsigned char* s, std::size_t pos, std::size_t n) {
  // Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
  const unsigned char b = s[pos];
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (b >= 0xC2 && b <= 0xDF) len = 2;
  else if (b >= 0xE0 && b <= 0xEF) len = 3, lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
  else if (b >= 0xF0 && b <= 0xF4) len = 4, lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (pos + len > n || s[pos + 1] < lo || s[pos + 1] > hi) return 0;
  for (std::size_t i = 2; i < len; ++i)
    if (!is_continuation(s[pos + i])) return 0;
  return len;
}

bool valid_bytes(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t pos = 0;
  // The character at pos, which is not ASCII: false when it is not well-formed.
  auto one_char = [&] {
    const std::size_t len = valid_char_length(s, pos, n);
    pos += len;
    return len != 0;
  };
  while (pos < n) {
#if defined(__SSE2__)
    if (pos + 16 <= n) {
      // Sixteen bytes from a character's start at once when they are ASCII, or ASCII and two-byte
      // characters only (the common case of European text): then every continuation byte must
      // follow a lead byte C2..DF and every such lead must have one. A lead in the last byte waits
      // for the next block. Anything else goes one character at a time.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + pos));
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
      if (high == 0) {
        pos += 16;
        continue;
      }
      // As signed bytes, 80..BF are -128..-65 and C2..DF are -62..-33.
      const unsigned cont = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
      const unsigned lead2 = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)))));
      if ((cont | lead2) == high && cont == ((lead2 << 1) & 0xFFFFu)) {
        pos += (lead2 & 0x8000u) != 0 ? 15 : 16;
        continue;
      }
      pos += static_cast<std::size_t>(__builtin_ctz(high));
      if (!one_char()) return false;
      continue;
    }
#else
    if (pos + 8 <= n) {
      // Straight to the first byte that is not ASCII.
      const std::uint64_t high = load8(bytes.data() + pos) & kHighBits;
      if (high == 0) {
        pos += 8;
        continue;
      }
      pos += static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
    }
#endif
    if (s[pos] < 0x80) {
      ++pos;
      continue;
    }
    if (!one_char()) return false;
  }
  return true;
}

unsigned char fold_ascii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c; }

bool folded_equal(const unsigned char* text, std::string_view term) {
  for (std::size_t i = 0; i < term.size(); ++i)
    if (fold_ascii(text[i]) != static_cast<unsigned char>(term[i])) return false;
  return true;
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return valid_bytes(bytes); }

std::size_t find_ascii_lowering_char(std::string_view text, std::size_t from) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  auto starts_one = [&](std::size_t p) {
    return (s[p] == 0xC4 && p + 1 < n && s[p + 1] == 0xB0) ||
           (s[p] == 0xE2 && p + 2 < n && s[p + 1] == 0x84 && s[p + 2] == 0xAA);
  };
  std::size_t p = from;
#if defined(__SSE2__)
  // Their lead bytes, sixty-four places at a time.
  const __m128i c4 = _mm_set1_epi8(static_cast<char>(0xC4)), e2 = _mm_set1_epi8(static_cast<char>(0xE2));
  auto leads = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
    return static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, c4), _mm_cmpeq_epi8(v, e2)))));
  };
  for (; p + 64 <= n; p += 64) {
    std::uint64_t mask = leads(p) | leads(p + 16) << 16 | leads(p + 32) << 32 | leads(p + 48) << 48;
    while (mask != 0) {
      const std::size_t i = static_cast<std::size_t>(__builtin_ctzll(mask));
      if (starts_one(p + i)) return p + i;
      mask &= mask - 1;
    }
  }
#endif
  for (; p < n; ++p)
    if (starts_one(p)) return p;
  return std::string_view::npos;
}

std::size_t find_ascii_folded(std::string_view text, std::string_view term) {
  const std::size_t n = text.size(), m = term.size();
  if (m == 0) return 0;
  if (m > n) return std::string_view::npos;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const auto first = static_cast<unsigned char>(term.front()), last = static_cast<unsigned char>(term.back());
  std::size_t p = 0;
#if defined(__SSE2__)
  // Candidates where the first and the last byte fit, sixteen places at a time; a lower-case letter
  // of the term also takes its capital, which differs only in bit 0x20.
  auto case_bit = [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? 0x20 : 0); };
  const __m128i f = _mm_set1_epi8(static_cast<char>(first)), f_bit = _mm_set1_epi8(case_bit(first));
  const __m128i l = _mm_set1_epi8(static_cast<char>(last)), l_bit = _mm_set1_epi8(case_bit(last));
  auto candidates = [&](std::size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at + m - 1));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, f_bit), f), _mm_cmpeq_epi8(_mm_or_si128(b, l_bit), l)))));
  };
  // Sixty-four places a round.
  for (; p + m - 1 + 64 <= n; p += 64) {
    std::uint64_t mask = candidates(p) | candidates(p + 16) << 16 | candidates(p + 32) << 32 | candidates(p + 48) << 48;
    while (mask != 0) {
      const std::size_t i = static_cast<std::size_t>(__builtin_ctzll(mask));
      if (folded_equal(s + p + i, term)) return p + i;
      mask &= mask - 1;
    }
  }
#endif
  for (; p + m <= n; ++p)
    if (fold_ascii(s[p]) == first && folded_equal(s + p, term)) return p;
  return std::string_view::npos;
}

bool LowerCaseFinder::lowering_char_before(std::size_t end) {
  end = std::min(end, text_.size());
  if (lowering_at_ == std::string_view::npos && searched_ < end) {
    // From two bytes back, for a character cut at the last search's end.
    const std::size_t from = searched_ > 2 ? searched_ - 2 : 0;
    lowering_at_ = find_ascii_lowering_char(text_.substr(0, std::min(end + 2, text_.size())), from);
    searched_ = end;
  }
  return lowering_at_ < end;
}

LowerCaseFinder::Place LowerCaseFinder::find(std::string_view term) {
  if (is_ascii(term)) {
    // A match of the folded text is one of the lower case, and the first one, unless one of the
    // two characters before its end adds ASCII there; no match is none unless one stands anywhere.
    const std::size_t at = find_ascii_folded(text_, term);
    if (!lowering_char_before(at == std::string_view::npos ? text_.size() : at + term.size())) return {at, false};
  }
  if (!lowered_) lowered_ = to_lower(text_);
  if (term.empty()) return {0, true};
  const void* at = ::memmem(lowered_->data(), lowered_->size(), term.data(), term.size());
  return {at ? static_cast<std::size_t>(static_cast<const char*>(at) - lowered_->data()) : std::string_view::npos, true};
}

std::size_t LowerCaseFinder::chars_before(const Place& place) const {
  // In the text, each character before the place lowers to one character.
  const std::string_view searched = place.in_lowered ? std::string_view(*lowered_) : text_;
  return char_count(searched.substr(0, std::min(place.at, searched.size())));
}

bool LowerCaseFinder::valid_utf8() {
  if (!valid_) valid_ = is_valid_utf8(text_);
  return *valid_;
}

std::string from_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(bytes, pos);
    if (c == kReplacement)
      append_utf8(out, c);
    else
      out.append(bytes.substr(start, pos - start));
  }
  return out;
}

namespace {

// Appends the text of units; false at the first lone surrogate when strict (U+FFFD for it otherwise).
bool decode_utf16(std::u16string_view units, std::string& out, bool strict) {
  out.reserve(out.size() + units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (strict && u >= 0xD800 && u <= 0xDFFF) {
      return false;
    } else {
      append_utf8(out, u);  // a lone surrogate becomes U+FFFD there
    }
  }
  return true;
}

}  // namespace

std::string from_utf16_lossy(std::u16string_view units) {
  std::string out;
  decode_utf16(units, out, false);
  return out;
}

std::optional<std::string> from_utf16(std::u16string_view units) {
  std::string out;
  if (!decode_utf16(units, out, true)) return std::nullopt;
  return out;
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_char(text, pos);
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    next_char(text, pos);
    ++count;
  }
  return count;
}

std::string_view truncate_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) next_char(text, pos);
  return text.substr(0, pos);
}

std::size_t char_boundary_floor(std::string_view text, std::size_t byte_index) {
  if (byte_index >= text.size()) return text.size();
  while (byte_index > 0 && is_continuation(static_cast<unsigned char>(text[byte_index]))) --byte_index;
  return byte_index;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_char(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

// Scans from the end, so that trimming a long prefix costs only its trailing white space.
std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // The last character starts at most three continuation bytes back; a lead byte always starts
    // a character, so a white-space character found here is the one a forward decode sees.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const char32_t c = next_char(text, pos);
    if (pos != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const bool space = is_white_space(next_char(text, pos));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = next_char(text, pos);
    if (is_white_space(c)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(text, pos);
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) continue;
    const std::int8_t type = u_charType(static_cast<UChar32>(c));
    if (type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR) {
      if (!(c == U'\n' && start > 0 && text[start - 1] == '\r')) out.push_back(' ');
      continue;
    }
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::string join_words(std::string_view text, std::size_t max_chars) {
  std::string joined;
  for (std::string_view word : words(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return std::string(truncate_chars(joined, max_chars));
}

}  // namespace base::unicode
