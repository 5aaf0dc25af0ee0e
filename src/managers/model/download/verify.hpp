#pragma once
// The digest check before a downloaded file may be installed: SHA-256 of the whole file, streamed
// in 64 KiB reads on the blocking pool. A file that does not match, cannot be read or has no
// known digest fails; a mismatching or unreadable one is deleted so the next attempt starts over.
#include <filesystem>
#include <optional>
#include <string>

#include "managers/model/download/progress.hpp"
#include "result.hpp"
#include "runtime.hpp"

namespace vimse::model {

inline constexpr std::size_t kVerifyReadSize = 64 * 1024;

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

}  // namespace vimse::model
