#pragma once
// Hashing and randomness over libsodium: SHA-256 in one call or in pieces (big files are hashed
// block by block), and bytes from the system's secure random source. The library is initialised
// on first use, once per process, from whichever thread gets there first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
// 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);
std::string digest_hex(const Sha256Digest& digest);

// Incremental SHA-256. finish() returns the digest of everything passed to update() and starts
// over, so one object can hash one input after another.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  void update(std::span<const std::uint8_t> bytes);
  Sha256Digest finish();
  std::string finish_hex() { return digest_hex(finish()); }

 private:
  void reset();
  // The library's hash state, kept opaque so its header stays out of ours.
  alignas(8) unsigned char state_[112];
};

// n bytes from the secure random source.
std::vector<std::uint8_t> random_bytes(std::size_t n);
void random_fill(std::span<std::uint8_t> out);

// Initialises the library (idempotent, thread-safe); every function above calls it.
void ensure_crypto_ready();

}  // namespace base
