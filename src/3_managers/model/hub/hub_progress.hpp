#pragma once
// The progress of one hub download attempt: the state the client's notifications and the
// watchdog share, the handler that turns them into model-download-progress events, and the
// watchdog that re-reports once a second and cancels an attempt that has had no byte for more
// than 60 s.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/cancel.hpp"
#include "base/clock.hpp"
#include "3_managers/model/download/progress.hpp"
#include "3_managers/model/hub/hub_client.hpp"
#include "base/runtime.hpp"

namespace vimse::model {

class ModelManager;

inline constexpr std::chrono::seconds kHubStallLimit{60};
inline constexpr std::chrono::milliseconds kHubReportInterval{100};
inline constexpr std::chrono::seconds kHubWatchdogPeriod{1};

struct HubProgressState {
  std::optional<SpeedWindow> speed;
  base::Instant last_report;
  base::Instant last_activity;
  std::uint64_t total = 0;
  std::uint64_t downloaded = 0;
};

// Copies share one state; every step reads `clock`.
class HubProgressHandler {
 public:
  using Emit = std::function<void(const DownloadProgress&)>;
  HubProgressHandler(Emit emit, std::string model_id, const base::Clock& clock);
  // Emits through the manager's pages.
  HubProgressHandler(const ModelManager& manager, std::string model_id, const base::Clock& clock);

  void on_start(std::uint64_t size, std::string_view filename) const;
  void on_bytes(std::uint64_t count) const;
  void on_finish() const;

  // The steps as the client takes them.
  HubProgressSink sink() const;

  const std::string& model_id() const { return model_id_; }
  const base::Clock& clock() const { return *clock_; }
  // A copy of the state, for tests.
  HubProgressState snapshot() const;

  struct Shared {
    std::mutex mutex;
    HubProgressState state;
  };
  Shared& shared() const { return *shared_; }
  void emit(const DownloadProgress& progress) const;

 private:
  std::shared_ptr<const Emit> emit_;
  std::string model_id_;
  const base::Clock* clock_;
  std::shared_ptr<Shared> shared_;
};

void report_hub_progress(const HubProgressHandler& handler, std::uint64_t downloaded, std::uint64_t total,
                         std::optional<double> speed);

// Runs until the token is triggered or it triggers the token on a stall; sleeps on the runtime's
// clock.
base::Task<void> hub_progress_watchdog(HubProgressHandler handler, base::CancelToken token);

}  // namespace vimse::model
