/*
 * Checks that a file was signed with the updater's minisign key and reads the version from the
 * signature's trusted comment. Key and signature arrive as whole minisign files wrapped in Base64,
 * so each is decoded twice: first the file, then the lines inside it. verify_signature returns the
 * trusted comment only after both of its signatures hold, and signed_version can then search that
 * text.
 */
#include "5_desktop/oppdatering/signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base/crypto.hpp"
#include "base/encoding.hpp"
#include "base/unicode.hpp"

namespace kvisl::oppdatering {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The file's lines without their line ends; a last line without a line feed counts.
std::vector<std::string_view> file_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Without this exit the last line would repeat forever, because npos + 1 is 0 and nothing
    // would be removed.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> decode_line(std::string_view line) {
  return base::base64_decode(base::unicode::trim(line));
}

}  // namespace

base::Result<PublicKey, std::string> parse_public_key(std::string_view base64_file) {
  auto file = base::base64_decode(base::unicode::trim(base64_file));
  if (!file) return base::err(std::string("the public key is not Base64"));
  const auto lines = file_lines(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return base::err(std::string("the public key is not a minisign public key file"));
  auto key_line = decode_line(lines[1]);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the Ed25519 key, which gives the
  // offsets 2 and 10 below.
  if (!key_line || key_line->size() != 42 || key_line->compare(0, 2, "Ed") != 0)
    return base::err(std::string("the public key is not an Ed25519 minisign key"));
  PublicKey key;
  std::memcpy(key.key_id.data(), key_line->data() + 2, 8);
  std::memcpy(key.key.data(), key_line->data() + 10, 32);
  return key;
}

base::Result<std::string, std::string> verify_signature(const PublicKey& key, std::string_view base64_signature,
                                                        std::string_view bytes) {
  // Must come before the libsodium calls below.
  base::ensure_crypto_ready();
  auto file = base::base64_decode(base::unicode::trim(base64_signature));
  if (!file) return base::err(std::string("the signature is not Base64"));
  const auto lines = file_lines(*file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return base::err(std::string("the signature is not a minisign signature file"));
  auto sig_line = decode_line(lines[1]);
  auto global = decode_line(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. The fourth line
  // is a bare signature without such a head.
  if (!sig_line || sig_line->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return base::err(std::string("the signature is not a minisign signature file"));

  const std::string_view algorithm = std::string_view(*sig_line).substr(0, 2);
  // "ED" signs the 64-byte BLAKE2b hash of the file, "Ed" the file's bytes themselves. The letters
  // differ only in case, so the comparison must stay exact.
  const bool prehashed = algorithm == "ED";
  if (!prehashed && algorithm != "Ed") return base::err(std::string("the signature's algorithm is not supported"));
  // The id is only a label and proves nothing by itself. Comparing it first gives a wrong key its
  // own message instead of a general mismatch.
  if (std::memcmp(sig_line->data() + 2, key.key_id.data(), 8) != 0)
    return base::err(std::string("the signature was not made with the updater's key"));

  const auto* signature = reinterpret_cast<const unsigned char*>(sig_line->data() + 10);
  int verdict;
  if (prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    verdict = crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.key.data());
  } else {
    verdict = crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                          key.key.data());
  }
  if (verdict != 0) return base::err(std::string("the signature does not match the file"));

  // The trusted comment is bound to this signature: signature bytes, then the comment's text.
  std::string signed_comment(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  // The prefix "trusted comment: " is not part of what was signed. Leaving it in would make the
  // check below fail.
  signed_comment += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0)
    return base::err(std::string("the signature's trusted comment does not match"));
  return std::string(lines[2].substr(kTrusted.size()));
}

// Fields are separated by tabs and the first match wins: "timestamp:1\tversion:0.3.15" gives
// "0.3.15". A bare "version:" gives an empty text, not nothing. The text is taken as it comes; no
// signature is checked here.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  while (!trusted_comment.empty()) {
    const std::size_t tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    if (field.starts_with(kField)) return std::string(field.substr(kField.size()));
    if (tab == std::string_view::npos) break;
    trusted_comment.remove_prefix(tab + 1);
  }
  return std::nullopt;
}

}  // namespace kvisl::oppdatering
