#pragma once
// One attempt at fetching a model file into its ".partial" file, continuing from the bytes on
// disk with a range request, watching the cancellation token and a silent server, reporting
// progress, and ending with the digest check. The caller moves the finished file into place.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/cancel.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace vimse::model {

class ModelManager;

// Waits for the answer's head, and for the next body piece, before giving up.
inline constexpr std::chrono::seconds kDownloadResponseTimeout{60};
inline constexpr std::chrono::seconds kDownloadStallTimeout{60};
inline constexpr std::chrono::seconds kDownloadConnectTimeout{15};

// What the pages show when a model's file found no room on the disk: a full disk is no fault of
// the server, so no attempt follows on its own; what was written stays for the next start, and
// deleting the model frees it.
inline constexpr std::string_view kModelDiskFullText =
    "Det er ikke nok ledig plass på disken til modellen. Frigjør plass, eller slett modellen for å fjerne det "
    "som er lastet ned, og prøv igjen.";
// Whether a file-system error is a full disk (or a used-up quota).
bool is_disk_full(const std::error_code& ec);

// The first byte position of a Content-Range value ("bytes 100-199/200" gives 100), or none.
std::optional<std::uint64_t> parse_content_range_start(std::string_view value);

// True: cancelled; false: the partial file is complete and verified. Requests go out on the
// runtime's blocking pool; deadlines and the progress ticker read the runtime's clock.
base::Task<base::Result<bool, std::string>> download_with_resume(
    base::Runtime& runtime, const ModelManager& manager, std::string model_id, std::string url,
    std::filesystem::path partial_path, base::CancelToken cancel, std::optional<std::string> expected_sha256,
    std::optional<std::uint64_t> expected_size);

}  // namespace vimse::model
