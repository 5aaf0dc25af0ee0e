#pragma once
// What a model download tells the pages while it runs: the progress record, the speed estimate
// in it, the reporter that builds it, the download's event sink and the model events.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/clock.hpp"
#include "base/json.hpp"

namespace vimse::model {

class ModelManager;

inline constexpr std::string_view kDownloadLogTarget = "vimse_app_lib::managers::model::download";
inline constexpr std::string_view kModelDownloadProgressEvent = "model-download-progress";
inline constexpr std::string_view kModelDownloadCompleteEvent = "model-download-complete";
inline constexpr std::string_view kModelVerificationStartedEvent = "model-verification-started";
inline constexpr std::string_view kModelVerificationCompletedEvent = "model-verification-completed";

// One snapshot of a download. `downloaded` counts bytes a resumed download found on disk; `total`
// is 0 when the download has none.
struct DownloadProgress {
  std::string model_id;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  double percentage = 0;
  std::optional<double> bytes_per_sec;

  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

// downloaded / total × 100, not clamped; 0 without a total.
double download_percentage(std::uint64_t downloaded, std::uint64_t total);

// The transfer speed over a little more than the last 5 s. Bytes found on disk never count.
class SpeedWindow {
 public:
  explicit SpeedWindow(std::uint64_t start_bytes = 0) : start_bytes_(start_bytes) {}
  // Records the sample and returns bytes per second, or none while the window spans under 1 s.
  std::optional<double> update_speed(std::uint64_t downloaded, base::Instant now);

  const std::deque<std::pair<base::Instant, std::uint64_t>>& samples() const { return samples_; }

 private:
  std::deque<std::pair<base::Instant, std::uint64_t>> samples_;
  std::uint64_t start_bytes_;
};

struct DownloadEvent {
  struct VerificationStarted {};
  struct VerificationCompleted {};
  std::variant<DownloadProgress, VerificationStarted, VerificationCompleted> kind;
};

// The event sink of one download: sends its events to every page through the manager; a send
// that fails is dropped.
class DownloadEventSink {
 public:
  DownloadEventSink(const ModelManager& manager, std::string model_id)
      : manager_(&manager), model_id_(std::move(model_id)) {}
  void operator()(const DownloadEvent& event) const;
  const std::string& model_id() const { return model_id_; }

 private:
  const ModelManager* manager_;
  std::string model_id_;
};

class ProgressReporter {
 public:
  ProgressReporter(const DownloadEventSink& sink, std::string model_id, std::uint64_t total, SpeedWindow window)
      : sink_(sink), model_id_(std::move(model_id)), total_(total), window_(std::move(window)) {}

  void set_total(std::uint64_t total) { total_ = total; }
  SpeedWindow& window() { return window_; }
  void report_progress(std::uint64_t downloaded, std::optional<double> bytes_per_sec) const;

 private:
  const DownloadEventSink& sink_;
  std::string model_id_;
  std::uint64_t total_;
  SpeedWindow window_;
};

void emit_download_progress(const ModelManager& manager, const DownloadProgress& progress);
void emit_download_complete(const ModelManager& manager, std::string_view model_id);

}  // namespace vimse::model

template <>
struct base::json::RecordDesc<vimse::model::DownloadProgress> {
  using T = vimse::model::DownloadProgress;
  static constexpr std::string_view name = "DownloadProgress";
  static constexpr auto fields = field_list(field("model_id", &T::model_id), field("downloaded", &T::downloaded),
                                                 field("total", &T::total), field("percentage", &T::percentage),
                                                 field("bytes_per_sec", &T::bytes_per_sec));
};
