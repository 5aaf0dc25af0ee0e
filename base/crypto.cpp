/*
 * Wraps libcrypto's SHA-256 and libsodium's random source behind plain C++ types. The one-shot and
 * file helpers each run a Sha256 object through update() and finish(), and the hex forms pass the
 * digest to hex_encode. Random bytes go through random_fill, which initialises libsodium before
 * drawing. A library failure ends in panic or fatal_startup, while file errors come back to the
 * caller as a Result.
 */
#include "base/crypto.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "base/encoding.hpp"
#include "base/thread.hpp"

namespace base {

void ensure_crypto_ready() {
  static std::once_flag once;
  // A thread that arrives while another is initialising waits here, so no caller returns before
  // the library is ready.
  std::call_once(once, [] {
    // Without it the random source is not set up: nothing here may run.
    if (sodium_init() < 0) fatal_startup("libsodium could not be initialised");
  });
}

namespace {

// Fetched once: an implicit fetch on every init would look the algorithm up again each time.
const EVP_MD* sha256_md() {
  static const EVP_MD* md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (fetched == nullptr) panic("libcrypto has no SHA-256");
    return fetched;
  }();
  return md;
}

EVP_MD_CTX* as_ctx(void* ctx) { return static_cast<EVP_MD_CTX*>(ctx); }

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  return sha256(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string digest_hex(const Sha256Digest& digest) {
  return hex_encode(std::span<const std::uint8_t>(digest.data(), digest.size()));
}

std::string sha256_hex(std::string_view bytes) { return digest_hex(sha256(bytes)); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr) panic("out of memory for a SHA-256 context");
  reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(as_ctx(ctx_)); }

// The source is left with a null context, so just one object frees it. A moved-from object can be
// destroyed or assigned to, but has no context to hash with.
Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  // Without this check a self-move would free the context and then keep the dangling pointer.
  if (this != &other) {
    EVP_MD_CTX_free(as_ctx(ctx_));
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

void Sha256::reset() {
  if (EVP_DigestInit_ex2(as_ctx(ctx_), sha256_md(), nullptr) != 1) panic("SHA-256 could not be started");
}

void Sha256::update(std::string_view bytes) {
  // An empty view may hold a null pointer, and adding no bytes leaves the digest unchanged.
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(as_ctx(ctx_), bytes.data(), bytes.size()) != 1) panic("SHA-256 update failed");
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  update(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int size = 0;
  // The size check proves that the library filled the whole array.
  if (EVP_DigestFinal_ex(as_ctx(ctx_), out.data(), &size) != 1 || size != out.size()) panic("SHA-256 finish failed");
  // A finalised context takes no more data until it is initialised again.
  reset();
  return out;
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::error_code errno_code() { return std::error_code(errno ? errno : EIO, std::generic_category()); }

}  // namespace

// Does not finish the hash, so a caller can add more before or after the file. After an error
// `hash` still holds the bytes read so far.
Result<std::uint64_t, std::error_code> hash_file(Sha256& hash, const std::filesystem::path& path,
                                                 std::optional<std::uint64_t> length) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
  if (!file) return err(errno_code());
  std::vector<char> buffer(kHashFileReadSize);
  std::uint64_t hashed = 0;
  // With a length of 100000 the reads are 65536 and then 34464 bytes; a length of 0 reads nothing
  // and returns 0.
  while (!length || hashed < *length) {
    const std::size_t want =
        length ? static_cast<std::size_t>(std::min<std::uint64_t>(*length - hashed, buffer.size())) : buffer.size();
    // Cleared so that errno_code() cannot report a stale value; if the failing read sets none, it
    // falls back to EIO.
    errno = 0;
    const std::size_t n = std::fread(buffer.data(), 1, want, file.get());
    if (n > 0) {
      hash.update(std::string_view(buffer.data(), n));
      hashed += n;
    }
    // A short read means end of file or an error, and ferror tells which.
    if (n < want) {
      if (std::ferror(file.get())) return err(errno_code());
      // Shorter than its caller was told: someone else cut the file.
      if (length) return err(std::make_error_code(std::errc::io_error));
      break;
    }
  }
  return hashed;
}

Result<std::string, std::error_code> sha256_file_hex(const std::filesystem::path& path) {
  Sha256 hash;
  if (auto hashed = hash_file(hash, path); !hashed) return err(hashed.error());
  return hash.finish_hex();
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  random_fill(out);
  return out;
}

void random_fill(std::span<std::uint8_t> out) {
  // An empty span's data may be null, which the library's pointer must never be.
  if (out.empty()) return;
  ensure_crypto_ready();
  randombytes_buf(out.data(), out.size());
}

}  // namespace base
