#pragma once
// Cancelling a model's download: its token is triggered (the download stops at its next wait and
// its guard removes the token), the entry is marked not downloading, the file states are
// refreshed and the pages hear "model-download-cancelled" with the id, also when no download ran.
// A partial file stays for a later resume.
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/runtime.hpp"

namespace vimse::model {

class ModelManager;

inline constexpr std::string_view kModelDownloadCancelledEvent = "model-download-cancelled";

void cancel_model_download(ModelManager& manager, std::string_view model_id);

// Runs `remove` (the removal of a model's files) as the one operation on those files: a download
// of the model that runs is cancelled and waited for first, and a download started meanwhile waits
// for the removal and then answers as a cancelled one (null), so nothing writes the model's files
// behind the removal and a deleted model does not come back. The answer is `remove`'s.
base::Task<base::Result<void, std::string>> remove_beside_downloads(
    ModelManager& manager, std::string model_id, std::function<base::Result<void, std::string>()> remove);

}  // namespace vimse::model
