/*
 * Runs background transcriptions one at a time on a worker thread, fed by a priority and a normal
 * queue of history entry ids. Callers add or cancel ids under mutex_, and the worker takes one,
 * turns its audio into text through the cloud or the local model, and writes the text to the
 * history row. The same lock guards the running job's id and cancel flag. Events, the tray hook
 * and model unloading happen after the lock is released. The manager's pending flag follows the
 * queues, so the model is not unloaded while work remains.
 */
#include "3_managers/transcription_jobs/job_queue.hpp"

#include <algorithm>
#include <exception>

#include <fmt/core.h>

#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "1_ground/bindings/event_sink.hpp"
#include "1_ground/bindings/typed_events.hpp"
#include "base/log.hpp"
#include "3_managers/history/file_names.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/transcription_jobs/local_job.hpp"
#include "3_managers/transcription/transcription_manager.hpp"

namespace vimse::transcription_jobs {

namespace {

// Tells whether anything was removed by comparing sizes, which lets a cancel distinguish a waiting
// job from one it does not hold.
bool remove_id(std::deque<std::int64_t>& queue, std::int64_t id) {
  const auto before = queue.size();
  queue.erase(std::remove(queue.begin(), queue.end(), id), queue.end());
  return queue.size() != before;
}

bool contains(const std::deque<std::int64_t>& queue, std::int64_t id) {
  return std::find(queue.begin(), queue.end(), id) != queue.end();
}

}  // namespace

// Keeps only the byte count of the message: "unknown panic" gives "Transcription crashed (13 byte
// message withheld)".
std::string crash_text(std::string_view what) {
  return fmt::format("Transcription crashed ({} byte message withheld)", what.size());
}

TranscriptionJobQueue::TranscriptionJobQueue(JobQueueEnv env) : env_(std::move(env)) {
  // emit_transcription_job uses the registry without a check, so an empty one is filled in here.
  if (!env_.registry) env_.registry = bindings::event_registry_of<TranscriptionJob>();
}

// Call with mutex_ held, after changing the queues, so that the flag matches the state it was
// computed from. With count_current a running job alone keeps it true.
void TranscriptionJobQueue::set_pending(const State& state, bool count_current) {
  if (!env_.manager) return;
  const bool pending =
      !state.priority_queue.empty() || !state.normal_queue.empty() || (count_current && state.current.has_value());
  env_.manager->background_jobs_pending().store(pending);
}

bool TranscriptionJobQueue::is_dictating() const { return env_.dictating && env_.dictating(); }

// Without an event sink this does nothing, and a failed send is only logged, so a job's result
// never depends on its events.
void TranscriptionJobQueue::emit_transcription_job(std::int64_t entry_id, TranscriptionJobStatus status) const {
  if (!env_.events) return;
  auto sent = env_.registry->emit(*env_.events, TranscriptionJob{entry_id, std::move(status)});
  if (!sent) base::log::error(kJobsTarget, "Failed to emit transcription job event: {}", sent.error());
}

void TranscriptionJobQueue::enqueue_transcription_job(std::int64_t entry_id, bool priority) {
  {
    std::lock_guard lock(mutex_);
    // An id that is running or waiting is dropped without an event. One that waits in the normal
    // queue stays there even when it is now asked for with priority.
    if ((state_.current && state_.current->second == entry_id) || contains(state_.priority_queue, entry_id) ||
        contains(state_.normal_queue, entry_id))
      return;
    (priority ? state_.priority_queue : state_.normal_queue).push_back(entry_id);
    set_pending(state_, true);
  }
  emit_transcription_job(entry_id, JobQueued{});
  if (env_.sync_tray) env_.sync_tray();
  wake_.notify_one();
}

void TranscriptionJobQueue::queue_entry(const history::HistoryEntry& entry) { enqueue_transcription_job(entry.id, false); }

// Queues again the added files that history reports as unfinished, provided their copy is still in
// the recordings folder. An entry that can no longer be read is skipped, and one whose copy is
// gone is marked and reported as failed.
void TranscriptionJobQueue::resume_unfinished_files() {
  if (!env_.history) return;
  auto ids = history::unfinished_file_entries(*env_.history);
  if (!ids) {
    base::log::error(kJobsTarget, "Could not read the added files still to transcribe: {}", ids.error().to_string());
    return;
  }
  for (const std::int64_t id : *ids) {
    auto read = history::fetch_history_entry(*env_.history, id);
    if (!read || !*read) continue;
    std::error_code ec;
    // The name is checked before it is joined to the folder, and the error_code overload makes a
    // failed file check count as absent instead of throwing.
    const bool present = history::is_plain_file_name((*read)->file_name) &&
                         std::filesystem::is_regular_file(env_.history->recordings_dir() / (*read)->file_name, ec);
    if (present) {
      queue_entry(**read);
      continue;
    }
    const std::string error = fmt::format("Failed to load audio: the copy {} is gone", (*read)->file_name);
    base::log::warn(kJobsTarget, "Transcription of history entry {} failed: {}", id, error);
    // Marked on the row, so the next start neither queues it nor reports it again.
    if (auto marked = history::mark_file_job_failed(*env_.history, id); !marked)
      base::log::error(kJobsTarget, "Could not mark history entry {} as failed: {}", id, marked.error().to_string());
    emit_transcription_job(id, JobFailed{error});
  }
  if (!ids->empty()) base::log::info(kJobsTarget, "Resumed {} added files left without text", ids->size());
}

// A waiting job is taken out and reported here, while a running one only has its flag raised and
// ends when the code running it notices. An unknown id changes nothing and sends no event.
void TranscriptionJobQueue::cancel_background_transcription(std::int64_t entry_id) {
  bool removed = false;
  bool idle = false;
  {
    std::lock_guard lock(mutex_);
    removed = remove_id(state_.priority_queue, entry_id);
    // The call stands left of the || so that the normal queue is searched even when the priority
    // queue already gave a hit.
    removed = remove_id(state_.normal_queue, entry_id) || removed;
    if (state_.current && state_.current->second == entry_id) state_.current->first->store(true);
    set_pending(state_, true);
    idle = !state_.current && state_.priority_queue.empty() && state_.normal_queue.empty();
  }
  // A running job that was asked to stop reports its own end.
  if (!removed) return;
  // The pending flag was lowered under the lock just before, since unload_after_use keeps the
  // model while jobs are pending.
  if (idle && !is_dictating() && env_.manager) env_.manager->unload_after_use("background transcription");
  if (env_.sync_tray) env_.sync_tray();
  emit_transcription_job(entry_id, JobFinished{});
}

// Does not cancel the running job: the worker finishes it, then sees the flag and returns without
// taking the ids still queued.
void TranscriptionJobQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    state_.stopping = true;
  }
  wake_.notify_all();
}

// During a dictation the model stays loaded, because the dictation may be using it.
void TranscriptionJobQueue::unload_after_jobs() {
  if (!env_.manager || is_dictating()) return;
  env_.manager->unload_after_use("background transcription");
}

void TranscriptionJobQueue::transcription_job_worker() {
  for (;;) {
    std::int64_t id = 0;
    // Each job gets a fresh flag, so a cancel meant for one job cannot stop the next.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    {
      std::unique_lock lock(mutex_);
      // The predicate covers spurious wakes and ids queued while the worker was busy, when no one
      // was waiting for the notification.
      wake_.wait(lock, [&] { return state_.stopping || !state_.priority_queue.empty() || !state_.normal_queue.empty(); });
      if (state_.stopping) return;
      // Priority ids go first but do not interrupt a running job: with 9 in priority and 4, 5 in
      // normal, the order is 9, 4, 5.
      auto& queue = state_.priority_queue.empty() ? state_.normal_queue : state_.priority_queue;
      id = queue.front();
      queue.pop_front();
      // Set under the same lock as the pop, so an id is never seen as neither waiting nor running.
      // The pending flag stays true from the enqueue.
      state_.current.emplace(cancel, id);
    }
    emit_transcription_job(id, JobRunning{0});

    base::Result<void, std::string> result;
    // The model commands keep the model while a file transcribes.
    if (env_.manager) env_.manager->file_transcribing().store(true);
    // An escaping exception would end the thread and leave file_transcribing raised and current
    // set, so both handlers turn it into an ordinary failure.
    try {
      result = run_transcription_jobs(id, *cancel);
    } catch (const std::exception& e) {
      // The message may hold the dictation's words: only its length leaves this thread.
      result = base::err(crash_text(e.what()));
    } catch (...) {
      result = base::err(crash_text("unknown panic"));
    }
    if (env_.manager) env_.manager->file_transcribing().store(false);

    bool drained = false;
    {
      std::lock_guard lock(mutex_);
      state_.current.reset();
      set_pending(state_, false);
      // Read under the lock but acted on after it, as unloading may wait for the engine.
      drained = state_.priority_queue.empty() && state_.normal_queue.empty();
    }
    if (drained) {
      unload_after_jobs();
      if (env_.sync_tray) env_.sync_tray();
    }
    // A cancelled job counts as finished even when it returned an error, since stopping midway can
    // look like a failure.
    if (result || cancel->load()) {
      emit_transcription_job(id, JobFinished{});
    } else {
      base::log::warn(kJobsTarget, "Transcription of history entry {} failed: {}", id, result.error());
      emit_transcription_job(id, JobFailed{result.error()});
    }
  }
}

// Returns the entry's samples as floats, from the last dictation still in memory when its id
// matches, else from the WAV file. An empty recording is an error.
base::Result<std::vector<float>, std::string> TranscriptionJobQueue::load_audio(const history::HistoryEntry& entry) const {
  // Only a plain name inside the recordings folder is used; the row's name is not trusted, and a
  // job whose name is anything else deletes nothing either.
  if (!history::is_plain_file_name(entry.file_name))
    return base::err(fmt::format("Failed to load audio: not a recording name: \"{}\"", entry.file_name));
  std::vector<float> samples;
  std::optional<std::pair<std::vector<std::int16_t>, std::int64_t>> kept;
  if (env_.last_dictation_audio) kept = env_.last_dictation_audio();
  if (kept && kept->second == entry.id) {
    samples.reserve(kept->first.size());
    // Scales 16-bit samples so that 32767 becomes 1.0 and 16384 about 0.5.
    for (std::int16_t s : kept->first) samples.push_back(static_cast<float>(s) / 32767.0f);
  } else {
    auto read = audio_toolkit::read_wav_pcm16(env_.history->recordings_dir() / entry.file_name);
    if (!read) return base::err(fmt::format("Failed to load audio: {}", read.error()));
    samples.reserve(read->size());
    for (std::int16_t s : *read) samples.push_back(static_cast<float>(s) / 32767.0f);
  }
  if (samples.empty()) return base::err(std::string("Recording has no audio samples"));
  return samples;
}

// Carries one job from history row to stored text and needs env_.history set. A cancel returns
// success with nothing written, and the worker then reports it as finished.
base::Result<void, std::string> TranscriptionJobQueue::run_transcription_jobs(std::int64_t entry_id,
                                                                             const std::atomic<bool>& cancel) {
  auto read = history::get_history_entry_blocking(*env_.history, entry_id);
  if (!read) return base::err(read.error().to_string());
  if (!*read) return base::err(fmt::format("History entry {} not found", entry_id));
  const history::HistoryEntry entry = std::move(**read);

  std::vector<float> samples = TRY(load_audio(entry));

  const ::kvisl::KvislSettings product = env_.product_settings ? env_.product_settings() : ::kvisl::KvislSettings{};
  const bool local_ready = [&] {
    if (env_.local_model_ready) return env_.local_model_ready();
    return env_.manager && loaded_model_info(env_.manager->engine()).has_value();
  }();
  // A set value decides alone. When unset, the cloud is used only if no local model is ready, so a
  // loaded model means a local run.
  const bool use_cloud = product.sky.paa.value_or(!local_ready);

  std::optional<std::string> text;
  if (use_cloud) {
    // The answer has three outcomes: an error, an empty optional for a cancel, or the text.
    // Without a cloud hook it is an error, which still falls back to a ready local model.
    CloudJobText heard = env_.cloud ? env_.cloud(samples, cancel) : CloudJobText(base::err(std::string("ingen_konto")));
    if (heard) {
      if (!*heard) return {};  // cancelled while it waited
      text = std::move(**heard);
    } else {
      // The readiness is asked again: the cloud's wait may have let a model load meanwhile.
      const bool ready_now = env_.local_model_ready ? env_.local_model_ready() : local_ready;
      if (!ready_now) return base::err(heard.error());
      base::log::warn(kJobsTarget, "Sky retry: {}, local chain", heard.error());
    }
  }
  if (!text) {
    if (!env_.manager) return base::err(std::string("Model is not loaded for transcription."));
    transcription_job::LocalJobHooks hooks;
    hooks.report_running = [this, entry_id](std::uint8_t percent) { emit_transcription_job(entry_id, JobRunning{percent}); };
    hooks.dictating = [this] { return is_dictating(); };
    hooks.clock = env_.clock;
    hooks.resources = env_.resources;
    hooks.decode_piece = env_.decode_piece;
    hooks.text_settings = env_.text_settings;
    // The text is shaped for the application it was dictated into, as the dictation's was.
    if (auto kind = history::entry_app_kind(*env_.history, entry_id); kind && *kind) hooks.kind = **kind;
    auto local = transcription_job::transcribe_job_locally(env_.manager, cancel, samples, hooks);
    switch (local.end) {
      case transcription_job::LocalJobOutcome::End::Cancelled:
        return {};
      case transcription_job::LocalJobOutcome::End::Failed:
        return base::err(std::move(local.text));
      case transcription_job::LocalJobOutcome::End::Text:
        text = std::move(local.text);
        break;
    }
  }
  if (text->empty()) return base::err(std::string("Recording contains no speech"));
  if (cancel.load()) return {};

  JobPostProcessed post;
  if (env_.post_process) post = env_.post_process(*text, entry.post_process_requested);
  // The last check before the write. A cancel arriving later leaves the new text in the row.
  if (cancel.load()) return {};

  auto updated = history::update_history_transcription(*env_.history, entry_id, std::move(*text), std::move(post.text),
                                                       std::move(post.prompt));
  if (!updated) return base::err(updated.error().to_string());

  // Runs only after the row is updated, so a failed job keeps its audio for another try. The file
  // goes only if it has a waiting name and retention is not Days3.
  if (product.privacy.audio_retention != ::kvisl::AudioRetention::Days3 &&
      history::is_waiting_recording_name(entry.file_name)) {
    if (auto path = history::recording_path(env_.history->recordings_dir(), entry.file_name))
      history::remove_recording_file(*path);
  }
  return {};
}

// The thread shares ownership of the queue, which therefore lives until the worker returns, and
// that takes a call to stop().
base::Result<base::Thread, std::error_code> start_transcription_job_worker(std::shared_ptr<TranscriptionJobQueue> queue) {
  return base::spawn_thread(std::string(kJobThreadName), 0, [queue = std::move(queue)] { queue->transcription_job_worker(); });
}

}  // namespace vimse::transcription_jobs
