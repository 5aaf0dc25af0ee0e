#include "managers/model/download/verify.hpp"

#include <cstdio>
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

base::Result<void, std::string> unreadable(const fs::path& path, const std::string& model_id, const std::error_code& ec) {
  std::error_code ignored;
  fs::remove(path, ignored);
  return base::err(
      fmt::format("Failed to verify download for model {}: {}. Please retry.", model_id, base::io_error_text(ec)));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The coroutine takes its arguments as moved values only (see verify_download).
base::Task<base::Result<void, std::string>> verify_task(base::Runtime& runtime, std::optional<std::string> expected,
                                                        std::string model_id, fs::path path,
                                                        const DownloadEventSink& sink) {
  sink(DownloadEvent{DownloadEvent::VerificationStarted{}});
  // Named, never a temporary inside the await: g++ 12 mishandles those.
  auto check = [path, expected, model_id] { return check_sha256_file(path, expected, model_id); };
  auto joined = co_await runtime.spawn_blocking(std::move(check));
  if (!joined) co_return base::err(fmt::format("SHA256 task panicked: {}", joined.error().text()));
  if (!*joined) co_return base::err(std::move(joined->error()));
  sink(DownloadEvent{DownloadEvent::VerificationCompleted{}});
  co_return base::Result<void, std::string>{};
}

}  // namespace

base::Result<void, std::string> check_sha256_file(const fs::path& path, const std::optional<std::string>& expected,
                                                  const std::string& model_id) {
  // Nothing is installed unchecked: without a digest the file cannot be trusted, and keeping it
  // would only have the next attempt fail the same way.
  if (!expected) {
    base::log::warn(kDownloadLogTarget, "No SHA256 known for model {}; refusing to install it", model_id);
    std::error_code ignored;
    fs::remove(path, ignored);
    return base::err(fmt::format(
        "Download verification failed for model {}: no checksum is known for this file.", model_id));
  }
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return unreadable(path, model_id, std::error_code(errno ? errno : EIO, std::generic_category()));
  base::Sha256 hash;
  std::vector<char> buffer(kVerifyReadSize);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0) hash.update(std::string_view(buffer.data(), n));
    if (n < buffer.size()) {
      if (std::ferror(file.get())) {
        const int code = errno ? errno : EIO;
        file.reset();
        return unreadable(path, model_id, std::error_code(code, std::generic_category()));
      }
      if (std::feof(file.get())) break;
    }
  }
  file.reset();
  const std::string actual = hash.finish_hex();
  if (actual == *expected) {
    base::log::info(kDownloadLogTarget, "SHA256 verified for model {}", model_id);
    return {};
  }
  base::log::warn(kDownloadLogTarget, "SHA256 mismatch for model {}: expected {}, got {}", model_id, *expected, actual);
  std::error_code ignored;
  fs::remove(path, ignored);
  return base::err(fmt::format("Download verification failed for model {}: file is corrupt. Please retry.", model_id));
}

base::Task<base::Result<void, std::string>> verify_download(base::Runtime& runtime,
                                                            std::optional<std::string> expected_sha256,
                                                            std::string model_id, fs::path path,
                                                            const DownloadEventSink& sink) {
  return verify_task(runtime, std::move(expected_sha256), std::move(model_id), std::move(path), sink);
}

}  // namespace vimse::model
