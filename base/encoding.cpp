/*
 * Converts bytes to and from text: base64 through libsodium, hex and form encoding by hand. Both
 * base64 alphabets share one encode and decode pair that differs only in the variant passed, and
 * the span overloads view their bytes as characters and forward. The base64 and hex decoders
 * return nullopt for bad input, whereas form_decode accepts any text.
 */
#include "base/encoding.hpp"

#include <sodium/utils.h>

#include "base/ascii.hpp"

namespace base {
namespace {

std::string encode(std::string_view bytes, int variant) {
  // The encoded length includes the terminating NUL that sodium writes.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  // Drops that NUL: one input byte in the padded variant needs a buffer of 5 and yields 4
  // characters, and empty input yields an empty string.
  out.resize(out.size() - 1);
  return out;
}

// Sodium refuses characters outside the alphabet, missing or misplaced padding (for the padded
// variants), a group of one symbol and non-zero unused bits; without an ignore set and an end
// pointer it also refuses anything left over after the encoded text.
std::optional<std::string> decode(std::string_view text, int variant) {
  // Three bytes per full group of four symbols, plus three to cover a partial last group: 7
  // symbols decode to 5 bytes and get room for 6.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t written = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &written, nullptr, variant) != 0)
    return std::nullopt;
  out.resize(written);
  return out;
}

// Copies nothing, so the view is valid only as long as the bytes behind the span.
std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string base64_encode(std::string_view bytes) { return encode(bytes, sodium_base64_VARIANT_ORIGINAL); }
std::string base64_encode(std::span<const std::uint8_t> bytes) { return base64_encode(as_chars(bytes)); }

std::optional<std::string> base64_decode(std::string_view text) { return decode(text, sodium_base64_VARIANT_ORIGINAL); }

std::string base64url_encode(std::string_view bytes) {
  return encode(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}
std::string base64url_encode(std::span<const std::uint8_t> bytes) { return base64url_encode(as_chars(bytes)); }

std::optional<std::string> base64url_decode(std::string_view text) {
  return decode(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string hex_encode(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // Where char is signed, a byte from 0x80 up would be negative and give a bad index. 0xab
    // splits into 10 and 11, written "ab".
    const auto b = static_cast<std::uint8_t>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}
std::string hex_encode(std::span<const std::uint8_t> bytes) { return hex_encode(as_chars(bytes)); }

std::optional<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = ascii_hex_digit_value(text[i]);
    const int lo = ascii_hex_digit_value(text[i + 1]);
    // A negative value marks a character that is no hex digit. For "4a" the values 4 and 10
    // combine to 74, the letter J.
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && ascii_hex_digit_value(text[i + 1]) >= 0 && ascii_hex_digit_value(text[i + 2]) >= 0) {
      out += static_cast<char>(ascii_hex_digit_value(text[i + 1]) * 16 + ascii_hex_digit_value(text[i + 2]));
      // Skips the two digits, so a decoded byte is not read again: "%2B" gives a plus sign, not a
      // space.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace base
