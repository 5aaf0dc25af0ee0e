// The pages' commands on background transcription jobs: retry and cancel. Safe side by side: the job
// queue takes or drops a job under its own lock, and the owner check only reads the history.
#include "7_commands/commands/command_table.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/page_ops.hpp"
#include "3_managers/transcription_jobs/job_queue.hpp"

namespace vimse::transcription_jobs {

namespace {

using Queue = commands::Managed<TranscriptionJobQueue>;

// A job runs whoever is signed in when it does, so the owner rule is applied when a page asks: an
// entry of another owner is left alone, as an id that has no entry would be.
bool other_owners_entry(const TranscriptionJobQueue& jobs, std::int64_t id) {
  const auto& history = jobs.env().history;
  if (!history) return false;
  auto owned = history::fetch_owned_history_entry(*history, id);
  if (!owned || *owned) return false;
  auto any = history::fetch_history_entry(*history, id);
  return any && *any;
}

void retry_history_entry_transcription(Queue jobs, std::int64_t id) {
  if (other_owners_entry(*jobs, id)) return;
  jobs->enqueue_transcription_job(id, true);
}

void cancel_history_entry_transcription(Queue jobs, std::int64_t id) {
  if (other_owners_entry(*jobs, id)) return;
  jobs->cancel_background_transcription(id);
}

}  // namespace

}  // namespace vimse::transcription_jobs

namespace vimse::commands {

void register_group(CommandTable& t, group::transcription_job) {
  t.immediate<&transcription_jobs::retry_history_entry_transcription>(
      "retry_history_entry_transcription",
      " Queues the entry to be transcribed again with the current model; its progress and outcome arrive\n"
      " as `transcription-job` events.",
      "jobs", "id");
  t.immediate<&transcription_jobs::cancel_history_entry_transcription>(
      "cancel_history_entry_transcription",
      " Stops the entry's background transcription: a queued one is dropped, a running one stops after\n"
      " the chunk it is on. The entry keeps the text it had before.",
      "jobs", "id");
}

}  // namespace vimse::commands
