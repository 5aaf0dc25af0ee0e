#pragma once
// The digest check before a downloaded file may be installed: SHA-256 of the whole file, streamed
// in 64 KiB reads on the blocking pool. A file that does not match, cannot be read or has no
// known digest fails; a mismatching or unreadable one is deleted so the next attempt starts over.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <optional>
#include <string>

#include "managers/model/download/progress.hpp"
#include "result.hpp"
#include "runtime.hpp"

namespace vimse::model {

inline constexpr std::size_t kVerifyReadSize = 64 * 1024;

// Hashes a file that its one writer is still extending, reading from its start behind the writer,
// so the check after the last byte has only the tail left to read. The digest is of the bytes on
// disk, those of earlier attempts included, exactly as a fresh read would see them.
class FollowingDigest {
 public:
  // Starts reading on the runtime's blocking pool; the file must exist.
  static std::shared_ptr<FollowingDigest> start(base::Runtime& runtime, std::filesystem::path path);
  ~FollowingDigest();

  // The file now holds this many bytes.
  void advance(std::uint64_t written);
  // The file is complete at this size.
  void finish(std::uint64_t size);
  // No digest is wanted any more; the reader stops.
  void abandon();
  // Blocks until the digest of the finished file (64 lower-case hex digits) or the read's error.
  base::Result<std::string, std::error_code> wait();

  struct State;

 private:
  explicit FollowingDigest(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The blocking step.
base::Result<void, std::string> check_sha256_file(const std::filesystem::path& path,
                                                  const std::optional<std::string>& expected_sha256,
                                                  const std::string& model_id);

// Sends model-verification-started, hashes on the runtime's pool and, on success only, sends
// model-verification-completed.
base::Task<base::Result<void, std::string>> verify_download(base::Runtime& runtime,
                                                            std::optional<std::string> expected_sha256,
                                                            std::string model_id, std::filesystem::path path,
                                                            const DownloadEventSink& sink);
// The same with the digest a FollowingDigest took while the file was written.
base::Task<base::Result<void, std::string>> verify_download(base::Runtime& runtime,
                                                            std::optional<std::string> expected_sha256,
                                                            std::string model_id, std::filesystem::path path,
                                                            const DownloadEventSink& sink,
                                                            std::shared_ptr<FollowingDigest> digest);

}  // namespace vimse::model
