#pragma once
// The process-wide slots that the dictation start and stop write and the processing task, the
// paste step and the shortcut handler read. Each has its own lock (or is atomic), held only for
// one read or write.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "platform/foreground.hpp"
#include "kvisl/sky/sky.hpp"
#include "base/poison.hpp"

namespace vimse::actions {

// When the latest start was entered; the stop measures the take from it.
base::PoisonMutex<std::optional<base::Instant>>& take_start_moment();
// The take id the latest start began its take under, with its dictation. The stop judges the
// take by it: a cancel that got in before the stop ran (Escape sent with the release) has
// already ended the take, which then gets no second ending. The owner is whoever was signed in at
// the start (none: nobody): the dictation is theirs, whoever signs in while it is processed.
struct StartedTake {
  std::uint64_t dictation_id = 0;
  std::uint64_t take_generation = 0;
  std::optional<std::string> owner;
};
inline base::PoisonMutex<std::optional<StartedTake>>& started_take() {
  static base::PoisonMutex<std::optional<StartedTake>> slot;
  return slot;
}
// The dictation whose focused field was found to be a password field at its start.
inline std::atomic<std::uint64_t> secure_input_dictation_id{0};

// The cloud stream beside the current take.
inline std::atomic<std::uint64_t> cloud_stream_counter{0};
base::PoisonMutex<std::optional<::kvisl::sky::SkyStream>>& current_cloud_stream();

// Where a dictation's text is to go, as its stop found it.
struct DictationTarget {
  std::uint64_t dictation_id = 0;
  bool has_window = false;
  platform::WindowHandle window = 0;
  std::uint32_t process_id = 0;
  friend bool operator==(const DictationTarget&, const DictationTarget&) = default;
};
inline constexpr std::size_t kMaxDictationTargets = 8;
// Oldest first, at most one per dictation id.
base::PoisonMutex<std::vector<DictationTarget>>& dictation_targets();
// Replaces the entry of the target's dictation and drops the oldest beyond eight.
void record_dictation_target(DictationTarget target);
std::optional<DictationTarget> dictation_target(std::uint64_t dictation_id);

// (process found, process id) recorded at the stop of that dictation; none for another dictation,
// before the first stop, or when the record's lock is poisoned.
std::optional<std::pair<bool, std::uint32_t>> foreground_at_stop(std::uint64_t dictation_id);

}  // namespace vimse::actions
