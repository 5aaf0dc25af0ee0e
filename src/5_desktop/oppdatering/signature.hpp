#pragma once
// The installers' signatures: the files `minisign -S` writes, checked with libsodium against the
// public key file of the build. Both travel as the Base64 of the whole file text, the key in the
// updater's configuration and the signature in the manifest's entry.
//
// A signature line holds the algorithm (2 bytes), the key id (8) and the Ed25519 signature (64):
// "Ed" signs the file itself, "ED" its BLAKE2b-512. The trusted comment is signed as well, over
// the signature followed by the comment's text, so it cannot be edited or swapped.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kvisl::oppdatering {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The Base64 of a public key file (its comment line, then the key line). A text that is not
// such a file is refused with the reason.
base::Result<PublicKey, std::string> parse_public_key(std::string_view base64_file);

// Checks `bytes` against the Base64 of a signature file: its trusted comment, which the key signed
// with the file, or the reason when it does not hold.
base::Result<std::string, std::string> verify_signature(const PublicKey& key, std::string_view base64_signature,
                                                        std::string_view bytes);

// The version a trusted comment names: its field "version:X" among the fields separated by tabs
// (as "timestamp:1700000000\tfile:kvisla-setup.exe\tversion:0.3.15"); none without one.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace kvisl::oppdatering
