#pragma once
// One attempt at fetching a model file into its ".partial" file, continuing from the bytes on
// disk with a range request, watching the cancellation token and a silent server, reporting
// progress, and ending with the digest check. The caller moves the finished file into place.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace vimse::model {

class ModelManager;

// Waits for the answer's head, and for the next body piece, before giving up.
inline constexpr std::chrono::seconds kDownloadResponseTimeout{60};
inline constexpr std::chrono::seconds kDownloadStallTimeout{60};
inline constexpr std::chrono::seconds kDownloadConnectTimeout{15};

// The first byte position of a Content-Range value ("bytes 100-199/200" gives 100), or none.
std::optional<std::uint64_t> parse_content_range_start(std::string_view value);

// True: cancelled; false: the partial file is complete and verified. Requests go out on the
// runtime's blocking pool; deadlines and the progress ticker read the runtime's clock.
base::Task<base::Result<bool, std::string>> download_with_resume(
    base::Runtime& runtime, const ModelManager& manager, std::string model_id, std::string url,
    std::filesystem::path partial_path, base::CancelToken cancel, std::optional<std::string> expected_sha256,
    std::optional<std::uint64_t> expected_size);

}  // namespace vimse::model
