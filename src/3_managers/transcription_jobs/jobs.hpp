#pragma once
// The background re-transcription queue as the history commands reach it (managed state under
// the name `jobs`). The queue itself (its thread, progress events and model handling) implements
// this; the history side only hands entries over and withdraws them.
#include <cstdint>
#include <string_view>

namespace vimse::history {
struct HistoryEntry;
}

namespace vimse::transcription {

// The log target of the background jobs and of the files added for them.
inline constexpr std::string_view kJobsLogTarget = "vimse_app_lib::managers::transcription_jobs";

class TranscriptionJobs {
 public:
  virtual ~TranscriptionJobs() = default;
  // Puts the entry at the end of the queue; its transcript arrives later as `updated`.
  virtual void queue_entry(const history::HistoryEntry& entry) = 0;
  // Drops a queued job of the entry and asks a running one to stop after its current chunk; does
  // nothing when the entry has no job.
  virtual void cancel_background_transcription(std::int64_t history_id) = 0;
};

}  // namespace vimse::transcription
