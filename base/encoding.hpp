#pragma once
// Byte encodings shared by the wire formats and file names: base64 (standard alphabet with
// padding, and the URL-safe alphabet without it), lower-case hex, and the 64-bit FNV-1a hash.
// Bytes travel in std::string / std::string_view; decoders refuse anything that the matching
// encoder could not have produced.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

// RFC 4648 section 4, padded with '='.
std::string base64_encode(std::string_view bytes);
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Refuses a length that is not a multiple of 4, characters outside the alphabet (whitespace
// too), misplaced padding and non-zero unused bits in the last symbol.
std::optional<std::string> base64_decode(std::string_view text);

// RFC 4648 section 5 ("-" and "_"), without padding.
std::string base64url_encode(std::string_view bytes);
std::string base64url_encode(std::span<const std::uint8_t> bytes);
// Refuses '=', characters outside the alphabet, a length of 4k+1 and non-zero unused bits.
std::optional<std::string> base64url_decode(std::string_view text);

// An application/x-www-form-urlencoded name or value: "+" is a space and "%XX" a byte (either
// case of hex digits); a "%" that does not begin an escape stays as written.
std::string form_decode(std::string_view text);

// Two lower-case digits per byte.
std::string hex_encode(std::string_view bytes);
std::string hex_encode(std::span<const std::uint8_t> bytes);
// Accepts digits of either case; refuses an odd length or any other character.
std::optional<std::string> hex_decode(std::string_view text);

inline constexpr std::uint64_t kFnv1a64OffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001b3ULL;

constexpr std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = kFnv1a64OffsetBasis;
  for (char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= kFnv1a64Prime;
  }
  return hash;
}

}  // namespace base
