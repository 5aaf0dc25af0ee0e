/*
 * Decides whether a finished download may be kept, by comparing its SHA-256 digest with the
 * expected one. Both verify_download overloads feed verify_task, which announces the start, runs
 * the check on the blocking pool and announces completion only on success. The check ends in judge
 * or refuse_unknown, and every failing outcome of those two also tries to remove the file, so a
 * caller that gets an error must not count on the path still existing.
 */
#include "3_managers/model/download/verify.hpp"

#include <functional>
#include <system_error>

#include <fmt/format.h>

#include "base/crypto.hpp"
#include "base/debug_fmt.hpp"
#include "base/log.hpp"

namespace vimse::model {

namespace fs = std::filesystem;

namespace {

// A missing digest, a read error or a mismatch fails; the file is then deleted.
base::Result<void, std::string> judge(const fs::path& path, const std::string& expected, const std::string& model_id,
                                      const base::Result<std::string, std::error_code>& digest) {
  // Collects removal errors so they can be dropped: the caller gets the verification error whether
  // or not the file could be deleted.
  std::error_code ignored;
  if (!digest) {
    fs::remove(path, ignored);
    return base::err(fmt::format("Failed to verify download for model {}: {}. Please retry.", model_id,
                                 base::io_error_text(digest.error())));
  }
  // The comparison is exact and case-sensitive: an expected digest in upper-case hex does not
  // match the same digest in lower case, and the file is then deleted.
  if (*digest == expected) {
    base::log::info(kDownloadLogTarget, "SHA256 verified for model {}", model_id);
    return {};
  }
  base::log::warn(kDownloadLogTarget, "SHA256 mismatch for model {}: expected {}, got {}", model_id, expected, *digest);
  fs::remove(path, ignored);
  return base::err(fmt::format("Download verification failed for model {}: file is corrupt. Please retry.", model_id));
}

base::Result<void, std::string> refuse_unknown(const fs::path& path, const std::string& model_id) {
  // Nothing is installed unchecked: without a digest the file cannot be trusted, and keeping it
  // would only have the next attempt fail the same way.
  base::log::warn(kDownloadLogTarget, "No SHA256 known for model {}; refusing to install it", model_id);
  std::error_code ignored;
  fs::remove(path, ignored);
  return base::err(
      fmt::format("Download verification failed for model {}: no checksum is known for this file.", model_id));
}

// The coroutine takes its arguments as moved values only (see verify_download).
base::Task<base::Result<void, std::string>> verify_task(base::Runtime& runtime, std::optional<std::string> expected,
                                                        std::string model_id, fs::path path,
                                                        const DownloadEventSink& sink,
                                                        std::optional<std::string> digest) {
  // Sent even when no digest is known and the check will refuse at once. A failure has no event
  // here; it reaches the caller only through the result.
  sink(DownloadEvent{DownloadEvent::VerificationStarted{}});
  // Named, never a temporary inside the await: g++ 12 mishandles those.
  std::function<base::Result<void, std::string>()> check;
  // The shortcut needs both digests. A written digest without an expected one takes the other
  // branch, where check_sha256_file refuses before reading anything.
  if (digest && expected)
    check = [path, expected, model_id, digest] {
      // Wrapped as a successful result, so the read-error branch of judge cannot be taken here.
      return judge(path, *expected, model_id, base::Result<std::string, std::error_code>(*digest));
    };
  else
    check = [path, expected, model_id] { return check_sha256_file(path, expected, model_id); };
  // Even the shortcut goes to the pool, since judge may delete the file. The lambdas capture
  // copies, so the work does not lean on this coroutine's variables.
  auto joined = co_await runtime.spawn_blocking(std::move(check));
  // Two layers of failure: the outer one means the task itself broke off, perhaps before any
  // deletion; the inner one is the verdict of the check.
  if (!joined) co_return base::err(fmt::format("SHA256 task panicked: {}", joined.error().text()));
  if (!*joined) co_return base::err(std::move(joined->error()));
  sink(DownloadEvent{DownloadEvent::VerificationCompleted{}});
  co_return base::Result<void, std::string>{};
}

}  // namespace

base::Result<void, std::string> check_sha256_file(const fs::path& path, const std::optional<std::string>& expected,
                                                  const std::string& model_id) {
  if (!expected) return refuse_unknown(path, model_id);
  return judge(path, *expected, model_id, base::sha256_file_hex(path));
}

// An ordinary function, not a coroutine: it moves its values into verify_task and passes runtime
// and sink on as references, so both must outlive the returned task.
base::Task<base::Result<void, std::string>> verify_download(base::Runtime& runtime,
                                                            std::optional<std::string> expected_sha256,
                                                            std::string model_id, fs::path path,
                                                            const DownloadEventSink& sink) {
  return verify_task(runtime, std::move(expected_sha256), std::move(model_id), std::move(path), sink, std::nullopt);
}

base::Task<base::Result<void, std::string>> verify_download(base::Runtime& runtime,
                                                            std::optional<std::string> expected_sha256,
                                                            std::string model_id, fs::path path,
                                                            const DownloadEventSink& sink,
                                                            std::optional<std::string> digest) {
  return verify_task(runtime, std::move(expected_sha256), std::move(model_id), std::move(path), sink,
                     std::move(digest));
}

}  // namespace vimse::model
