#include "crypto.hpp"

#include <sodium.h>

#include <mutex>

#include "encoding.hpp"
#include "thread.hpp"

namespace base {

static_assert(sizeof(crypto_hash_sha256_state) <= 112, "Sha256 state storage too small");
static_assert(alignof(crypto_hash_sha256_state) <= 8, "Sha256 state storage under-aligned");

void ensure_crypto_ready() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without it the random source is not set up: nothing here may run.
    if (sodium_init() < 0) fatal_startup("libsodium could not be initialised");
  });
}

namespace {

crypto_hash_sha256_state* as_state(unsigned char* storage) {
  return reinterpret_cast<crypto_hash_sha256_state*>(storage);
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
  ensure_crypto_ready();
  Sha256Digest out{};
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return out;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  return sha256(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string digest_hex(const Sha256Digest& digest) {
  return hex_encode(std::span<const std::uint8_t>(digest.data(), digest.size()));
}

std::string sha256_hex(std::string_view bytes) { return digest_hex(sha256(bytes)); }

Sha256::Sha256() {
  ensure_crypto_ready();
  reset();
}

void Sha256::reset() { crypto_hash_sha256_init(as_state(state_)); }

void Sha256::update(std::string_view bytes) {
  crypto_hash_sha256_update(as_state(state_), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  crypto_hash_sha256_update(as_state(state_), bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  crypto_hash_sha256_final(as_state(state_), out.data());
  reset();
  return out;
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  random_fill(out);
  return out;
}

void random_fill(std::span<std::uint8_t> out) {
  ensure_crypto_ready();
  randombytes_buf(out.data(), out.size());
}

}  // namespace base
