/*
 * Turns byte counts and verification steps of a download into events for the pages. A reporter
 * builds a progress record and hands it to the sink, which picks the event by the variant's
 * alternative and emits it through the manager. The speed comes from a sliding window of samples
 * that the caller feeds before it reports.
 */
#include "3_managers/model/download/progress.hpp"

#include <chrono>

#include "3_managers/model/model_manager.hpp"

namespace vimse::model {

double download_percentage(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0.0;
  return static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
}

std::optional<double> SpeedWindow::update_speed(std::uint64_t downloaded, base::Instant now) {
  // The window opens only once bytes beyond those found on disk have arrived.
  if (samples_.empty() && downloaded <= start_bytes_) return std::nullopt;
  samples_.emplace_back(now, downloaded);
  // Keep the last sample taken 5 s or more ago as the oldest, so the window spans a little over 5 s.
  while (samples_.size() >= 3 && now - samples_[1].first >= std::chrono::seconds(5)) samples_.pop_front();
  const base::Nanos span = now - samples_.front().first;
  // A first sample spans 0 s, so it ends here too and the division below never sees zero.
  if (span < std::chrono::seconds(1)) return std::nullopt;
  const std::uint64_t oldest = samples_.front().second;
  // A count below the oldest sample gives 0 instead of wrapping around.
  const std::uint64_t bytes = downloaded > oldest ? downloaded - oldest : 0;
  // The span is in nanoseconds: 10,000,000 bytes over 2,000,000,000 ns give 5,000,000 bytes per
  // second.
  return static_cast<double>(bytes) / (static_cast<double>(span.count()) / 1e9);
}

// A progress record carries its own model id; the two verification events carry none, so the
// sink's id is sent as their payload.
void DownloadEventSink::operator()(const DownloadEvent& event) const {
  if (const auto* progress = std::get_if<DownloadProgress>(&event.kind)) {
    emit_download_progress(*manager_, *progress);
  } else if (std::holds_alternative<DownloadEvent::VerificationStarted>(event.kind)) {
    manager_->emit_to_pages(kModelVerificationStartedEvent, base::json::quote(model_id_));
  } else {
    manager_->emit_to_pages(kModelVerificationCompletedEvent, base::json::quote(model_id_));
  }
}

void ProgressReporter::report_progress(std::uint64_t downloaded, std::optional<double> bytes_per_sec) const {
  sink_(DownloadEvent{DownloadProgress{model_id_, downloaded, total_, download_percentage(downloaded, total_),
                                       bytes_per_sec}});
}

void emit_download_progress(const ModelManager& manager, const DownloadProgress& progress) {
  manager.emit_to_pages(kModelDownloadProgressEvent, base::json::to_string(progress));
}

void emit_download_complete(const ModelManager& manager, std::string_view model_id) {
  manager.emit_to_pages(kModelDownloadCompleteEvent, base::json::quote(model_id));
}

}  // namespace vimse::model
