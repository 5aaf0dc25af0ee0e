#pragma once
// Cancelling a model's download: its token is triggered (the download stops at its next wait and
// its guard removes the token), the entry is marked not downloading, the file states are
// refreshed and the pages hear "model-download-cancelled" with the id, also when no download ran.
// A partial file stays for a later resume.
#include <string_view>

namespace vimse::model {

class ModelManager;

inline constexpr std::string_view kModelDownloadCancelledEvent = "model-download-cancelled";

void cancel_model_download(ModelManager& manager, std::string_view model_id);

}  // namespace vimse::model
