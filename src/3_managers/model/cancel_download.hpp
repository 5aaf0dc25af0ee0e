#pragma once
// Cancelling a model's download: its token is triggered (the download stops at its next wait and
// its guard removes the token), the entry is marked not downloading, the file states are
// refreshed and the pages hear "model-download-cancelled" with the id, also when no download ran.
// A partial file stays for a later resume.
#include <string>
#include <string_view>

#include "base/runtime.hpp"

namespace vimse::model {

class ModelManager;

inline constexpr std::string_view kModelDownloadCancelledEvent = "model-download-cancelled";

void cancel_model_download(ModelManager& manager, std::string_view model_id);

// Cancels the download of `model_id` that runs now, if one does, and waits until it has ended, so
// nothing writes the model's files behind a deletion that follows. Nothing when none runs.
base::Task<void> end_model_download(ModelManager& manager, std::string model_id);

}  // namespace vimse::model
