#pragma once
// The dictation processing task: from the recording stop to the hand-over of the finished text.
// It stops the recording, recognises silent and empty takes, lets the cloud path or the local
// engine transcribe, writes the take's WAV file when the privacy settings ask for it, stores the
// history row (never for secure input), post-processes when asked and starts the thread "paste".
// Every end but a cancelled one is told with one transcription-complete-event. While the cloud or
// the output step works, the task looks every 25 ms whether the take was cancelled.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/runtime.hpp"
#include "base/timed_join.hpp"
#include "1_ground/env/app_kind.hpp"

namespace vimse {
class DictationRecord;
class TranscriptionManager;
namespace audio {
class AudioRecordingManager;
}
namespace history {
class HistoryManager;
}
}  // namespace vimse

namespace vimse::actions {

class DictationServices;

inline constexpr std::string_view kRedacted = "[REDACTED]";

// The take (its recording, its engine's manager, the history it goes to) and the services the task
// uses for everything else.
struct DictationTaskInput {
  std::shared_ptr<DictationServices> services;
  std::string binding_id;
  std::chrono::nanoseconds take_duration{0};
  base::Instant stop_moment{};
  std::shared_ptr<TranscriptionManager> transcription;
  std::shared_ptr<audio::AudioRecordingManager> recording;
  std::shared_ptr<history::HistoryManager> history;
  // Whose dictation it is (none: nobody's), fixed at its start: its history row is theirs.
  std::optional<std::string> owner;
  std::uint64_t take_generation = 0;
  std::uint64_t dictation_id = 0;
  bool secure_input_at_stop = false;
  bool post_process = false;
  bool live_pill = false;
  // The coordinator's mark of the dictation the cancel key ended; none: no cancel is told.
  std::shared_ptr<const std::atomic<std::uint64_t>> cancelled_dictation_id;
  // What the start and the stop noted of the newest dictations; the paste step reads this one's
  // target in it.
  std::shared_ptr<DictationRecord> record;
  // The kind of application in front at the stop, which the text steps shape the text for.
  AppKind app_kind = AppKind::Annet;
};

base::Task<void> dictation_processing_task(DictationTaskInput input);
// Starts the task on the shared runtime, counted as the application's work
// (application/app_work.hpp) until the task and everything it holds are gone.
base::JoinHandle<void> spawn_dictation_processing(DictationTaskInput input);

// How often the task looks whether the take is still current while work runs.
inline constexpr auto kCancelSlice = std::chrono::milliseconds(25);

// The work's result, or none when the take stopped being current first (the work is dropped).
// It waits for the work or one slice, whichever comes first, so a result is taken the moment it
// is there.
template <class T, class Current>
base::Task<std::optional<base::Result<T, base::JoinError>>> await_while_current(base::JoinHandle<T> handle,
                                                                               Current current) {
  for (;;) {
    // Work that has finished is taken; a cancel noticed later ends the take at its next check.
    if (handle.is_finished()) co_return co_await std::move(handle);
    if (!current()) {
      handle.abort();
      co_return std::nullopt;
    }
    (void)co_await base::ended_within(handle, kCancelSlice);
  }
}

// What a take that the cancel shortcut ended may still store: when it is dropped with the
// conditions met (the cancel key ended this dictation, a text exists, history is kept, no secure
// input, not handled), a thread saves it to the history.
class CancelledDictationKeeper {
 public:
  CancelledDictationKeeper(std::shared_ptr<DictationServices> services, std::shared_ptr<history::HistoryManager> history,
                           std::optional<std::string> owner, std::string file_name,
                           std::shared_ptr<const std::vector<float>> samples,
                           std::uint64_t dictation_id, std::shared_ptr<const std::atomic<std::uint64_t>> cancelled,
                           bool secure_input_at_stop, bool post_process);
  ~CancelledDictationKeeper();
  CancelledDictationKeeper(const CancelledDictationKeeper&) = delete;
  CancelledDictationKeeper& operator=(const CancelledDictationKeeper&) = delete;

  std::string file_name;
  std::string processed_text;
  std::optional<std::string> post_processed_text;
  bool handled = false;

 private:
  std::shared_ptr<DictationServices> services_;
  std::shared_ptr<history::HistoryManager> history_;
  std::optional<std::string> owner_;
  std::shared_ptr<const std::vector<float>> samples_;
  std::uint64_t dictation_id_;
  std::shared_ptr<const std::atomic<std::uint64_t>> cancelled_;
  bool secure_input_at_stop_;
  bool post_process_;
};

// The save of a dictation that the cancel shortcut ended (the body of its thread).
void save_cancelled_dictation(history::HistoryManager& history, const std::optional<std::string>& owner,
                              std::string file_name, std::string processed_text,
                              std::optional<std::string> post_processed_text, bool post_process,
                              std::shared_ptr<const std::vector<float>> samples);

// sample count × 1000 / 16000, capped at the u32 range.
std::uint32_t audio_ms_of(std::uint64_t samples);

// The samples as 16-bit PCM (× 32767, clamped, cut toward zero) under the entry id, as the history's
// kept take.
void keep_last_dictation_audio(history::HistoryManager& history, std::int64_t entry_id, const std::vector<float>& samples);

// Below 12,800 samples the pill's session just ends; from there on the error sound, "nothing",
// and the session's end after the notice.
void show_nothing_heard_notice(DictationServices& services, std::uint64_t samples);

// Reserves the take's recording name in the folder by creating the file exclusively:
// "vimse-{secs}.wav", or "vimse-{secs}-{n}.wav" (n from 2) when that is taken. None when no name
// could be created.
std::optional<std::string> reserve_recording_name(const std::filesystem::path& folder, std::int64_t unix_seconds);

}  // namespace vimse::actions
