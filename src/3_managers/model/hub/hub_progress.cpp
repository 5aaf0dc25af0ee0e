/*
 * Turns the hub client's start, bytes and finish notifications into rate-limited progress events,
 * and ends an attempt that has gone silent. Copies of the handler share one state behind a mutex,
 * so the client's callbacks and the watchdog work on the same counts. Each decides under the lock
 * whether to report and emits after releasing it, so a slow receiver does not hold up the other
 * side. A start must come before the bytes, as it clears the speed window whose absence marks the
 * first bytes call.
 */
#include "3_managers/model/hub/hub_progress.hpp"

#include <limits>

#include "3_managers/model/model_manager.hpp"

namespace vimse::model {

using namespace std::chrono_literals;

namespace {

// A mark later than now (a clock read on another thread just before) counts as no time passed.
base::Nanos elapsed(base::Instant now, base::Instant mark) { return now > mark ? now - mark : base::Nanos{0}; }

struct Report {
  std::uint64_t downloaded;
  std::uint64_t total;
  std::optional<double> speed;
};

}  // namespace

HubProgressHandler::HubProgressHandler(Emit emit, std::string model_id, const base::Clock& clock)
    : emit_(std::make_shared<const Emit>(std::move(emit))),
      model_id_(std::move(model_id)),
      clock_(&clock),
      shared_(std::make_shared<Shared>()) {
  // Activity counts from creation, so a hub that never answers at all is a stall too.
  const base::Instant now = clock.monotonic();
  shared_->state.last_report = now;
  shared_->state.last_activity = now;
}

HubProgressHandler::HubProgressHandler(const ModelManager& manager, std::string model_id, const base::Clock& clock)
    : HubProgressHandler([&manager](const DownloadProgress& progress) { emit_download_progress(manager, progress); },
                         std::move(model_id), clock) {}

void HubProgressHandler::emit(const DownloadProgress& progress) const {
  if (*emit_) (*emit_)(progress);
}

HubProgressState HubProgressHandler::snapshot() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

void HubProgressHandler::on_start(std::uint64_t size, std::string_view) const {
  std::lock_guard lock(shared_->mutex);
  HubProgressState& s = shared_->state;
  s.total = size;
  s.downloaded = 0;
  // Makes the next on_bytes take its count as the starting point instead of adding it.
  s.speed.reset();
  s.last_activity = clock_->monotonic();
}

void HubProgressHandler::on_bytes(std::uint64_t count) const {
  std::optional<Report> report;
  {
    std::lock_guard lock(shared_->mutex);
    HubProgressState& s = shared_->state;
    const base::Instant now = clock_->monotonic();
    s.last_activity = now;
    if (!s.speed) {
      // The first call gives what a continued file already holds: shown, never counted as speed.
      s.downloaded = count;
      s.speed.emplace(count);
      s.last_report = now;
      report = Report{count, s.total, std::nullopt};
    } else {
      // Adds up to the largest value and stays there instead of wrapping round to a small count.
      const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - s.downloaded;
      s.downloaded += count < room ? count : room;
      // A total of 0 means unknown, so such a file is never complete here and reports by interval
      // alone.
      const bool complete = s.total != 0 && s.downloaded >= s.total;
      if (complete || elapsed(now, s.last_report) >= kHubReportInterval) {
        s.last_report = now;
        report = Report{s.downloaded, s.total, s.speed->update_speed(s.downloaded, now)};
      }
    }
  }
  if (report) report_hub_progress(*this, report->downloaded, report->total, report->speed);
}

void HubProgressHandler::on_finish() const {
  std::uint64_t v = 0;
  {
    std::lock_guard lock(shared_->mutex);
    // The larger value serves as both numbers: 999 of 1,000 ends as 1,000 of 1,000, and an unknown
    // total ends as the bytes received.
    v = std::max(shared_->state.total, shared_->state.downloaded);
  }
  report_hub_progress(*this, v, v, std::nullopt);
}

HubProgressSink HubProgressHandler::sink() const {
  HubProgressSink sink;
  // Each callback holds a copy of the handler, so the sink can outlive the one it came from.
  sink.on_start = [h = *this](std::uint64_t size, std::string_view name) { h.on_start(size, name); };
  sink.on_bytes = [h = *this](std::uint64_t count) { h.on_bytes(count); };
  sink.on_finish = [h = *this] { h.on_finish(); };
  return sink;
}

void report_hub_progress(const HubProgressHandler& handler, std::uint64_t downloaded, std::uint64_t total,
                         std::optional<double> speed) {
  DownloadProgress progress;
  progress.model_id = handler.model_id();
  progress.downloaded = downloaded;
  progress.total = total;
  progress.percentage = download_percentage(downloaded, total);
  progress.bytes_per_sec = speed;
  handler.emit(progress);
}

// Takes the handler by value so that its copy keeps the shared state alive across the sleeps.
base::Task<void> hub_progress_watchdog(HubProgressHandler handler, base::CancelToken token) {
  const base::Clock& clock = handler.clock();
  for (;;) {
    co_await base::sleep_for(kHubWatchdogPeriod);
    if (token.is_triggered()) co_return;

    std::optional<Report> heartbeat;
    base::Instant last_activity;
    {
      std::lock_guard lock(handler.shared().mutex);
      HubProgressState& s = handler.shared().state;
      const base::Instant now = clock.monotonic();
      // Without a first bytes call there is nothing to repeat. The heartbeat moves last_report but
      // leaves last_activity alone; otherwise it would hide the very stall the loop looks for.
      if (s.speed && elapsed(now, s.last_report) >= 1s) {
        s.last_report = now;
        heartbeat = Report{s.downloaded, s.total, s.speed->update_speed(s.downloaded, now)};
      }
      last_activity = s.last_activity;
    }
    if (heartbeat) report_hub_progress(handler, heartbeat->downloaded, heartbeat->total, heartbeat->speed);

    // Exactly 60 s is no stall yet. With the last byte at 1 s, the cycle at 61 s goes on and the
    // one at 62 s triggers the token.
    if (elapsed(clock.monotonic(), last_activity) > kHubStallLimit) {
      token.trigger();
      co_return;
    }
  }
}

}  // namespace vimse::model
