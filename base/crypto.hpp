#pragma once
// Hashing and randomness: SHA-256 over libcrypto, which uses the processor's SHA instructions
// (model files run to gigabytes), in one call, in pieces or over a file; bytes from the system's
// secure random source over libsodium, which is initialised on first use, once per process.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.hpp"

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
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  void update(std::span<const std::uint8_t> bytes);
  Sha256Digest finish();
  std::string finish_hex() { return digest_hex(finish()); }

 private:
  void reset();
  // The library's digest context, opaque so its header stays out of ours.
  void* ctx_ = nullptr;
};

inline constexpr std::size_t kHashFileReadSize = 64 * 1024;

// Feeds a file to `hash` in reads of kHashFileReadSize: all of it, or its first `length` bytes
// (a file shorter than that is an I/O error). Returns the bytes hashed, or the open or read error.
Result<std::uint64_t, std::error_code> hash_file(Sha256& hash, const std::filesystem::path& path,
                                                 std::optional<std::uint64_t> length = std::nullopt);
// The digest of a whole file as 64 lower-case hex digits.
Result<std::string, std::error_code> sha256_file_hex(const std::filesystem::path& path);

// n bytes from the secure random source.
std::vector<std::uint8_t> random_bytes(std::size_t n);
void random_fill(std::span<std::uint8_t> out);

// Initialises the random source's library (idempotent, thread-safe); the functions above call it.
void ensure_crypto_ready();

}  // namespace base
