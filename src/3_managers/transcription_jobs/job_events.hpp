/*
 * Pairs an entry id with one of four states and describes the pair for JSON. Each state is its own
 * struct in a variant and carries only the data that state has, so a percent cannot travel with a
 * failure. The descriptor specialisations after the namespace name the fields and tags, and a new
 * state needs an alternative, a record and a tag.
 */
#pragma once
// The payload of the typed event `transcription-job`: where one history entry's background
// transcription stands.
#include <cstdint>
#include <string>
#include <variant>

#include "base/json.hpp"

namespace vimse::transcription_jobs {

struct JobQueued {
  friend bool operator==(const JobQueued&, const JobQueued&) = default;
};
// The worker sends this with 0 when it takes a job, and a local run then sends it again with its
// own percent.
struct JobRunning {
  std::uint8_t percent = 0;
  friend bool operator==(const JobRunning&, const JobRunning&) = default;
};
// Also sent for a cancelled job, whether it was waiting or running, so it does not prove that a
// text was stored.
struct JobFinished {
  friend bool operator==(const JobFinished&, const JobFinished&) = default;
};
struct JobFailed {
  std::string error;
  friend bool operator==(const JobFailed&, const JobFailed&) = default;
};
using TranscriptionJobStatus = std::variant<JobQueued, JobRunning, JobFinished, JobFailed>;

// A default-made value stands at JobQueued, the first alternative of the variant.
struct TranscriptionJob {
  std::int64_t entry_id = 0;
  TranscriptionJobStatus status;
  friend bool operator==(const TranscriptionJob&, const TranscriptionJob&) = default;
};

}  // namespace vimse::transcription_jobs

template <>
struct base::json::RecordDesc<vimse::transcription_jobs::JobQueued> {
  static constexpr std::string_view name = "Queued";
  static constexpr bool unit = true;
  static constexpr auto fields = field_list();
};
template <>
struct base::json::RecordDesc<vimse::transcription_jobs::JobRunning> {
  static constexpr std::string_view name = "Running";
  static constexpr auto fields = field_list(field("percent", &vimse::transcription_jobs::JobRunning::percent));
};
template <>
struct base::json::RecordDesc<vimse::transcription_jobs::JobFinished> {
  static constexpr std::string_view name = "Finished";
  static constexpr bool unit = true;
  static constexpr auto fields = field_list();
};
template <>
struct base::json::RecordDesc<vimse::transcription_jobs::JobFailed> {
  static constexpr std::string_view name = "Failed";
  static constexpr auto fields = field_list(field("error", &vimse::transcription_jobs::JobFailed::error));
};
template <>
struct base::json::VariantDesc<vimse::transcription_jobs::TranscriptionJobStatus> {
  static constexpr std::string_view name = "TranscriptionJobStatus";
  static constexpr std::string_view location = "src/managers/transcription_jobs/job_events.hpp:27:1";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "state";
  // Tied to the alternatives by position alone: index 1 is JobRunning, so its tag is "running".
  // Reordering one list without the other would mislabel the states.
  static constexpr std::array<std::string_view, 4> names = {"queued", "running", "finished", "failed"};
};
template <>
struct base::json::RecordDesc<vimse::transcription_jobs::TranscriptionJob> {
  static constexpr std::string_view name = "TranscriptionJob";
  static constexpr std::string_view location = "src/managers/transcription_jobs/job_events.hpp:29:1";
  static constexpr std::string_view doc = " A background transcription of one history entry.";
  static constexpr auto fields =
      field_list(field("entry_id", &vimse::transcription_jobs::TranscriptionJob::entry_id),
                      field("status", &vimse::transcription_jobs::TranscriptionJob::status));
};
