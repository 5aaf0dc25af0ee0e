/*
 * Builds the debug and log texts declared in the header, using ICU's character data to decide what
 * must be escaped. The two string functions walk the text one code point at a time through
 * unicode::next_char and copy printable characters from the input unchanged. Durations are worked
 * out in integers alone, so no floating-point error reaches the digits. Error chains are kept as a
 * vector with the outermost message first, and joined on demand.
 */
#include "base/debug_fmt.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>

#include "base/unicode.hpp"

namespace base {
namespace {

// Rust leaves these raw in Debug output: everything but separators (the ASCII space excepted),
// controls, format characters, surrogates, private use and unassigned code points.
bool is_printable(char32_t c) {
  // The space shares the separator category with characters such as U+00A0, so it has to be let
  // through before the switch.
  if (c == U' ') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return false;
    default:
      return true;
  }
}

void append_escape(std::string& out, char32_t c) { out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c)); }

}  // namespace

std::string debug_str(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // Advances `pos` past the character, so start..pos marks its original bytes.
    const char32_t c = unicode::next_char(text, pos);
    switch (c) {
      // Each `continue` goes on with the while loop, skipping the general escape below.
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      default: break;
    }
    const bool extending = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND) != 0;
    if (extending || !is_printable(c)) {
      append_escape(out, c);
    } else if (c == unicode::kReplacement) {
      unicode::append_utf8(out, c);  // also stands for invalid bytes, which must not pass through
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  out.push_back('"');
  return out;
}

std::string log_safe_text(std::string_view text, std::size_t max_bytes) {
  std::string out;
  std::string piece;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = unicode::next_char(text, pos);
    piece.clear();
    if (!is_printable(c))
      append_escape(piece, c);
    else if (c == unicode::kReplacement)
      unicode::append_utf8(piece, c);
    else
      piece.assign(text.substr(start, pos - start));
    // Each piece is added whole or not at all. With max_bytes 5, "a" followed by a newline gives
    // just "a", since the escape needs five bytes more.
    if (out.size() + piece.size() > max_bytes) break;
    out += piece;
  }
  return out;
}

std::string debug_option(const std::optional<std::string>& value) {
  if (!value) return "None";
  return "Some(" + debug_str(*value) + ")";
}

std::string format_duration(std::chrono::nanoseconds d, std::optional<int> precision) {
  constexpr std::uint64_t kNanosPerSec = 1'000'000'000;
  constexpr std::uint64_t kNanosPerMilli = 1'000'000;
  constexpr std::uint64_t kNanosPerMicro = 1'000;
  const bool negative = d.count() < 0;
  // Negated as unsigned, because the most negative count has no positive counterpart in the signed
  // type.
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(d.count()) : static_cast<std::uint64_t>(d.count());
  const std::uint64_t secs = magnitude / kNanosPerSec;
  const std::uint64_t nanos = magnitude % kNanosPerSec;

  std::uint64_t integer = 0, fraction = 0, divisor = 1;
  const char* unit = "ns";
  if (secs > 0) {
    // `divisor` is the weight of the first decimal in nanoseconds. For 1.5s the fraction is
    // 500000000 and the divisor 100000000, which gives the digit 5.
    integer = secs, fraction = nanos, divisor = kNanosPerSec / 10, unit = "s";
  } else if (nanos >= kNanosPerMilli) {
    integer = nanos / kNanosPerMilli, fraction = nanos % kNanosPerMilli, divisor = kNanosPerMilli / 10, unit = "ms";
  } else if (nanos >= kNanosPerMicro) {
    integer = nanos / kNanosPerMicro, fraction = nanos % kNanosPerMicro, divisor = kNanosPerMicro / 10, unit = "µs";
  } else {
    integer = nanos;
  }

  // Digits of the fraction, most significant first, stopping once the rest is zero (or at the
  // precision); what is left decides the rounding of the last digit kept.
  char digits[9] = {'0', '0', '0', '0', '0', '0', '0', '0', '0'};
  const std::size_t limit = precision ? static_cast<std::size_t>(std::clamp(*precision, 0, 9)) : 9;
  std::size_t count = 0;
  // The divisor reaches 0 only after the last nanosecond digit, when the fraction is 0 too, so the
  // loop never divides by zero.
  while (fraction > 0 && count < limit) {
    digits[count++] = static_cast<char>('0' + fraction / divisor);
    fraction %= divisor;
    divisor /= 10;
  }
  // A tie rounds to the even neighbour, as Rust prints it (and as its floats round).
  const bool tie = fraction == divisor * 5;
  const bool last_odd = count > 0 ? (digits[count - 1] - '0') % 2 == 1 : integer % 2 == 1;
  if (fraction > 0 && fraction >= divisor * 5 && !(tie && !last_odd)) {
    bool carry = true;
    // Nines turn to zero and pass the carry left: 1.996s at precision 2 becomes "2.00s". The unit
    // was chosen before rounding and does not change, so 999999999ns at precision 0 prints
    // "1000ms".
    for (std::size_t i = count; carry && i > 0; --i) {
      if (digits[i - 1] < '9') {
        ++digits[i - 1];
        carry = false;
      } else {
        digits[i - 1] = '0';
      }
    }
    if (carry) ++integer;
  }
  // A precision beyond nanoseconds pads with zeros.
  const std::size_t shown = precision ? static_cast<std::size_t>(std::max(*precision, 0)) : count;

  std::string out = negative ? "-" : "";
  out += std::to_string(integer);
  if (shown > 0) {
    out.push_back('.');
    // Places past the last computed digit are still '0' from the initial fill, so 1.5s at
    // precision 3 prints "1.500s".
    out.append(digits, std::min<std::size_t>(shown, 9));
    if (shown > 9) out.append(shown - 9, '0');
  }
  out += unit;
  return out;
}

std::string io_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return fmt::format("{} (os error {})", ec.message(), ec.value());
  return ec.message();
}

std::string os_error_text(int code) { return io_error_text(std::error_code(code, std::system_category())); }

ErrorChain ErrorChain::context(std::string outer) const& {
  ErrorChain copy = *this;
  // The copy is named and thus an lvalue; the move selects the overload below instead of calling
  // this one again.
  return std::move(copy).context(std::move(outer));
}

ErrorChain ErrorChain::context(std::string outer) && {
  messages_.insert(messages_.begin(), std::move(outer));
  // `*this` is an lvalue even here, so without the move the whole chain would be copied into the
  // result.
  return std::move(*this);
}

std::string ErrorChain::alternate() const { return join_error_chain(messages_); }

std::string join_error_chain(const std::vector<std::string>& messages) {
  std::string out;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) out += ": ";
    out += messages[i];
  }
  return out;
}

}  // namespace base
