// The pages' commands on background transcription jobs: retry and cancel.
#include "commands/command_table.hpp"
#include "managers/transcription_jobs/job_queue.hpp"

namespace vimse::transcription_jobs {

namespace {

using Queue = commands::Managed<TranscriptionJobQueue>;

// The answer carries no result. The page learns how the job goes from the events named in the
// registration below.
void retry_history_entry_transcription(Queue jobs, std::int64_t id) { jobs->enqueue_transcription_job(id, true); }

// Takes the history entry's id, the same one that was given to retry, so the page needs to keep no
// separate job number.
void cancel_history_entry_transcription(Queue jobs, std::int64_t id) { jobs->cancel_background_transcription(id); }

}  // namespace

}  // namespace vimse::transcription_jobs

namespace vimse::commands {

// The names follow the parameters in order. The managed queue counts as one, so `jobs` stands
// before `id`; a change in the parameters' order must be made here too.
void register_transcription_job_commands(CommandTable& t) {
  t.add_documented<&transcription_jobs::retry_history_entry_transcription>(
      "retry_history_entry_transcription",
      " Queues the entry to be transcribed again with the current model; its progress and outcome arrive\n"
      " as `transcription-job` events.",
      "jobs", "id");
  t.add_documented<&transcription_jobs::cancel_history_entry_transcription>(
      "cancel_history_entry_transcription",
      " Stops the entry's background transcription: a queued one is dropped, a running one stops after\n"
      " the chunk it is on. The entry keeps the text it had before.",
      "jobs", "id");
}

}  // namespace vimse::commands
