/*
 * Compares a downloaded file's SHA-256 with the expected digest and deletes the file when the
 * check fails. The digest comes either from a fresh read of the whole file or from a
 * FollowingDigest that read along behind the writer. For the second, the writer reports progress
 * with advance() and ends with finish(), while a pool job hashes what has been reported and wait()
 * hands over the result. Handle and job share one State, whose mutex and condition variable carry
 * the progress one way and the digest the other.
 */
#include "managers/model/download/verify.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "crypto.hpp"
#include "debug_fmt.hpp"
#include "log.hpp"

namespace vimse::model {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A stdio call can fail without setting errno; EIO then stands in, since an error_code of 0 would
// read as no error. Callers clear errno before the call so that an older value is not reported.
std::error_code errno_code() { return std::error_code(errno ? errno : EIO, std::generic_category()); }

// A missing digest, a read error or a mismatch fails; the file is then deleted.
base::Result<void, std::string> judge(const fs::path& path, const std::string& expected, const std::string& model_id,
                                      const base::Result<std::string, std::error_code>& digest) {
  std::error_code ignored;
  if (!digest) {
    // The removal's own error is dropped, so the caller hears why the verification failed. An
    // abandoned FollowingDigest also ends up here, as a cancelled read, and costs the file.
    fs::remove(path, ignored);
    return base::err(fmt::format("Failed to verify download for model {}: {}. Please retry.", model_id,
                                 base::io_error_text(digest.error())));
  }
  // An exact text comparison, so the expected digest must be in lower-case hex as finish_hex()
  // writes it.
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

// Reads until fread returns 0: a file of 150,000 bytes comes as 65,536, 65,536 and 18,928 bytes,
// then 0.
base::Result<std::string, std::error_code> hash_file(const fs::path& path) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return base::err(errno_code());
  base::Sha256 hash;
  std::vector<char> buffer(kVerifyReadSize);
  for (;;) {
    errno = 0;
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0) hash.update(std::string_view(buffer.data(), n));
    if (n == 0) {
      // fread returns 0 both at the end of the file and on an error; without this check a failed
      // read would yield the digest of a truncated file.
      if (std::ferror(file.get())) return base::err(errno_code());
      break;
    }
  }
  return hash.finish_hex();
}

// The coroutine takes its arguments as moved values only (see verify_download).
base::Task<base::Result<void, std::string>> verify_task(base::Runtime& runtime, std::optional<std::string> expected,
                                                        std::string model_id, fs::path path,
                                                        const DownloadEventSink& sink,
                                                        std::shared_ptr<FollowingDigest> digest) {
  // The sink is held by reference and used again after the await, so it must outlive the task.
  sink(DownloadEvent{DownloadEvent::VerificationStarted{}});
  // Named, never a temporary inside the await: g++ 12 mishandles those.
  std::function<base::Result<void, std::string>()> check;
  // Without an expected digest there is nothing to compare, so even a finished FollowingDigest is
  // passed over and check_sha256_file refuses the file.
  if (digest && expected)
    check = [path, expected, model_id, digest] { return judge(path, *expected, model_id, digest->wait()); };
  else
    check = [path, expected, model_id] { return check_sha256_file(path, expected, model_id); };
  auto joined = co_await runtime.spawn_blocking(std::move(check));
  // Two layers of failure: `joined` tells whether the pool job ran to its end, and the value
  // inside it is the verdict on the file.
  if (!joined) co_return base::err(fmt::format("SHA256 task panicked: {}", joined.error().text()));
  if (!*joined) co_return base::err(std::move(joined->error()));
  sink(DownloadEvent{DownloadEvent::VerificationCompleted{}});
  co_return base::Result<void, std::string>{};
}

}  // namespace

// Shared by the handle and the pool job. The mutex guards the fields except `path`, which is set
// before the job is queued and not changed after that.
struct FollowingDigest::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t written = 0;
  std::optional<std::uint64_t> size;
  bool abandoned = false;
  std::optional<base::Result<std::string, std::error_code>> result;
  fs::path path;
  // Whoever comes first reads the file: the pool job, or the waiter when the job never started
  // (a pool that shuts down drops queued jobs).
  bool claimed = false;

  // Returns true to one caller only, so the file is read once even if the pool job and wait()
  // arrive together.
  bool claim() {
    std::lock_guard lock(mutex);
    if (claimed) return false;
    claimed = true;
    return true;
  }
  void run() {
    // Runs without the lock, because follow() takes the same non-recursive mutex itself.
    auto outcome = follow(path);
    std::lock_guard lock(mutex);
    result = std::move(outcome);
    changed.notify_all();
  }

  base::Result<std::string, std::error_code> follow(const fs::path& path) {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return base::err(errno_code());
    base::Sha256 hash;
    std::vector<char> buffer(kVerifyReadSize);
    std::uint64_t hashed = 0;
    for (;;) {
      std::uint64_t available = 0;
      {
        std::unique_lock lock(mutex);
        // Wakes for an abandoned read, for new bytes or for the end. An empty file finished at
        // size 0 passes through the last condition, with nothing ever written.
        changed.wait(lock, [&] { return abandoned || written > hashed || (size && hashed >= *size); });
        if (abandoned) return base::err(std::make_error_code(std::errc::operation_canceled));
        if (size && hashed >= *size) break;
        // The amount is noted under the lock and read after its release, so the writer can go on
        // reporting meanwhile.
        available = written - hashed;
      }
      while (available > 0) {
        // Asks for no more than the writer has reported: with 100,000 bytes available it reads
        // 65,536 and then 34,464. Reading further could hit the end of the file and set the
        // stream's end-of-file flag while the file is still growing.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(available, buffer.size()));
        errno = 0;
        const std::size_t n = std::fread(buffer.data(), 1, want, file.get());
        if (n == 0) {
          if (std::ferror(file.get())) return base::err(errno_code());
          // Shorter than its writer said: someone else cut the file.
          return base::err(std::make_error_code(std::errc::io_error));
        }
        hash.update(std::string_view(buffer.data(), n));
        hashed += n;
        available -= n;
      }
    }
    // Bytes past the finished size would mean a second writer; a fresh read of the file would see them.
    errno = 0;
    if (std::fgetc(file.get()) != EOF) return base::err(std::make_error_code(std::errc::io_error));
    return hash.finish_hex();
  }
};

std::shared_ptr<FollowingDigest> FollowingDigest::start(base::Runtime& runtime, fs::path path) {
  auto state = std::make_shared<State>();
  state->path = std::move(path);
  // The job captures the state and not the handle, so dropping the last handle still runs the
  // destructor, which tells the reader to stop.
  auto job = [state] {
    if (state->claim()) state->run();
  };
  (void)runtime.spawn_blocking(std::move(job));
  return std::shared_ptr<FollowingDigest>(new FollowingDigest(state));
}

FollowingDigest::~FollowingDigest() { abandon(); }

// Takes the total size so far, not the increase: a download resumed at 1,000 bytes that adds 500
// reports 1,500. The bytes must have left the writer's own buffer first, since a reader that finds
// fewer fails with an I/O error.
void FollowingDigest::advance(std::uint64_t written) {
  std::lock_guard lock(state_->mutex);
  state_->written = written;
  state_->changed.notify_all();
}

void FollowingDigest::finish(std::uint64_t size) {
  std::lock_guard lock(state_->mutex);
  // Sets the written count too, so the last bytes need no advance() of their own.
  state_->written = size;
  state_->size = size;
  state_->changed.notify_all();
}

void FollowingDigest::abandon() {
  std::lock_guard lock(state_->mutex);
  // Does nothing after finish(): all the bytes are there and the reader can complete. This also
  // lets the destructor call it unconditionally.
  if (state_->size) return;
  state_->abandoned = true;
  state_->changed.notify_all();
}

base::Result<std::string, std::error_code> FollowingDigest::wait() {
  // If the pool job has not started, the caller reads the file here on its own thread; a job that
  // starts later finds the claim taken and returns. The result is copied out, so wait() may be
  // called again.
  if (state_->claim()) state_->run();
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->result.has_value(); });
  return *state_->result;
}

base::Result<void, std::string> check_sha256_file(const fs::path& path, const std::optional<std::string>& expected,
                                                  const std::string& model_id) {
  if (!expected) return refuse_unknown(path, model_id);
  return judge(path, *expected, model_id, hash_file(path));
}

base::Task<base::Result<void, std::string>> verify_download(base::Runtime& runtime,
                                                            std::optional<std::string> expected_sha256,
                                                            std::string model_id, fs::path path,
                                                            const DownloadEventSink& sink) {
  // The null digest selects a fresh read of the whole file.
  return verify_task(runtime, std::move(expected_sha256), std::move(model_id), std::move(path), sink, nullptr);
}

base::Task<base::Result<void, std::string>> verify_download(base::Runtime& runtime,
                                                            std::optional<std::string> expected_sha256,
                                                            std::string model_id, fs::path path,
                                                            const DownloadEventSink& sink,
                                                            std::shared_ptr<FollowingDigest> digest) {
  // The task and its pool job keep the digest alive, so its destructor cannot abandon the read
  // while the check is waiting for it.
  return verify_task(runtime, std::move(expected_sha256), std::move(model_id), std::move(path), sink,
                     std::move(digest));
}

}  // namespace vimse::model
