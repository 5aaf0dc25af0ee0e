#pragma once
// The digest check before a downloaded file may be installed: SHA-256 of the whole file, taken
// while the download wrote it or else streamed from disk on the blocking pool. A file that does not
// match, cannot be read or has no known digest fails; a mismatching or unreadable one is deleted so
// the next attempt starts over.
#include <filesystem>
#include <optional>
#include <string>

#include "3_managers/model/download/progress.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace vimse::model {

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
// The same with the digest (lower-case hex) taken while the file was written: the file is not
// read again.
base::Task<base::Result<void, std::string>> verify_download(base::Runtime& runtime,
                                                            std::optional<std::string> expected_sha256,
                                                            std::string model_id, std::filesystem::path path,
                                                            const DownloadEventSink& sink,
                                                            std::optional<std::string> written_digest);

}  // namespace vimse::model
