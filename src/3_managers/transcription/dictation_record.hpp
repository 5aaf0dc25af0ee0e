#pragma once
// What the dictation start and stop note of the newest dictations, for the stop, the processing
// task and the paste step: the coordinator's handle holds it beside the dictations' count, and
// the actions are handed it. Each part has its own lock (or is atomic), held only for one read or
// write.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/poison.hpp"
#include "1_ground/env/app_kind.hpp"
#include "platform/foreground.hpp"

namespace vimse {

// The take id the latest start began its take under, with its dictation. The stop judges the
// take by it: a cancel that got in before the stop ran (Escape sent with the release) has
// already ended the take, which then gets no second ending. The owner is whoever was signed in at
// the start (none: nobody): the dictation is theirs, whoever signs in while it is processed.
struct StartedTake {
  std::uint64_t dictation_id = 0;
  std::uint64_t take_generation = 0;
  std::optional<std::string> owner;
};

// Where a dictation's text is to go, as its stop found it.
struct DictationTarget {
  std::uint64_t dictation_id = 0;
  bool has_window = false;
  platform::WindowHandle window = 0;
  std::uint32_t process_id = 0;
  friend bool operator==(const DictationTarget&, const DictationTarget&) = default;
};

// The window the dictation's text is for: the root window that had the foreground when the
// dictation started (never the pill), which the stop and the cancel give the focus back to.
struct RememberedForeground {
  platform::WindowHandle window = 0;
  std::uint32_t process_id = 0;
};

// What the stop records about the application the dictation belongs to.
struct DictationAppContext {
  bool process_found = false;  // the foreground process was found at the stop
  std::uint32_t process_id = 0;
  std::uint64_t dictation_id = 0;
  bool secure_input = false;  // a password field had the focus
  AppKind app_kind = AppKind::Annet;
};

class DictationRecord {
 public:
  static constexpr std::size_t kMaxTargets = 8;

  // When the latest start was entered; the stop measures the take from it.
  base::PoisonMutex<std::optional<base::Instant>> take_start_moment;
  base::PoisonMutex<std::optional<StartedTake>> started_take;
  // The start's window in front, unless the press was on the pill.
  base::PoisonMutex<std::optional<RememberedForeground>> remembered_foreground;
  // The dictation whose focused field was found to be a password field at its start.
  std::atomic<std::uint64_t> secure_input_dictation_id{0};
  // The count of the cloud streams the starts opened beside their takes.
  std::atomic<std::uint64_t> cloud_stream_counter{0};
  // The latest stop's record of the application in front; empty until the first stop writes it.
  base::PoisonMutex<std::optional<DictationAppContext>> app_context;

  // Replaces the entry of the target's dictation and drops the oldest beyond eight.
  void record_target(DictationTarget target);
  std::optional<DictationTarget> target(std::uint64_t dictation_id);
  // Oldest first, at most one per dictation id.
  std::vector<DictationTarget> targets();
  void clear_targets();

  // (process found, process id) recorded at the stop of that dictation; none for another
  // dictation, before the first stop, or when the record's lock is poisoned.
  std::optional<std::pair<bool, std::uint32_t>> foreground_at_stop(std::uint64_t dictation_id);

 private:
  base::PoisonMutex<std::vector<DictationTarget>> targets_;
};

}  // namespace vimse
