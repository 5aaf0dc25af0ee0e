#pragma once
// The background transcription jobs: retries of history entries asked for by the user and files
// added to the history, transcribed one at a time on the thread "transcription-jobs". Retries are
// served before file transcriptions; a job waits while the user dictates, and while jobs remain
// the model is not unloaded after a dictation. The pages follow every job through the typed event
// `transcription-job`.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "2_tools/audio_toolkit/vad/vad.hpp"
#include "base/clock.hpp"
#include "1_ground/engine_binding/records.hpp"
#include "2_tools/engine_supervisor/engine.hpp"
#include "1_ground/product_settings/settings.hpp"
#include "3_managers/transcription_jobs/jobs.hpp"
#include "3_managers/transcription_jobs/job_events.hpp"
#include "base/result.hpp"
#include "base/thread.hpp"

namespace shell {
class App;
}
namespace vimse {
class TranscriptionManager;
struct PreparedRun;
}
namespace vimse::bindings {
class EventSink;
class EventRegistry;
}
namespace vimse::history {
class HistoryManager;
}
namespace kvisl::sky {
struct SkyError;
}

namespace vimse::transcription_jobs {

inline constexpr std::string_view kJobsTarget = transcription::kJobsLogTarget;
inline constexpr std::string_view kJobThreadName = "transcription-jobs";

// The post-processed text and the prompt used, each optional.
struct JobPostProcessed {
  std::optional<std::string> text;
  std::optional<std::string> prompt;
};

// The cloud's text for a job: the text, none when the job was cancelled meanwhile, or the cloud's
// error code.
using CloudJobText = base::Result<std::optional<std::string>, std::string>;

// What the queue uses of the application. The start-up fills every member from the application;
// tests give their own.
struct JobQueueEnv {
  std::shared_ptr<history::HistoryManager> history;
  // The dictation engine's manager; none: no local engine.
  std::shared_ptr<TranscriptionManager> manager;
  // Where `transcription-job` goes; none: nowhere.
  std::shared_ptr<bindings::EventSink> events;
  // The registry the typed events were mounted in; none: a private one with the job event.
  std::shared_ptr<const bindings::EventRegistry> registry;
  // The tray's dictation-recording flag; none: nobody dictates.
  std::function<bool()> dictating;
  std::function<void()> sync_tray;
  // The product settings (the cloud choice); none: the defaults.
  std::function<::kvisl::KvislSettings()> product_settings;
  // A local speech model is loaded, or the selected one is on disk; none: asks the manager.
  std::function<bool()> local_model_ready;
  // The newest dictation's audio with its history id, read without changing it.
  std::function<std::optional<std::pair<std::vector<std::int16_t>, std::int64_t>>()> last_dictation_audio;
  // Post-processing of the new text; none: no post-processing.
  std::function<JobPostProcessed(const std::string& text, bool requested)> post_process;
  // The cloud path; none: the account is signed out (code "ingen_konto").
  std::function<CloudJobText(std::span<const float> samples, const std::atomic<bool>& cancel)> cloud;
  // Where the voice activity model lies.
  vimse::ResourceResolver resources;
  // The stored text settings a dictation's text stage reads; none, or none read: the built-in ones.
  std::function<std::optional<::kvisl::TextSettings>()> text_settings;
  // For the 200 ms waits; null: the system clock.
  const base::Clock* clock = nullptr;
  // One piece's decode on the local path; none: the dictation engine.
  std::function<base::Result<Transcript, DecodeStopped>(std::vector<float>, const PreparedRun&)> decode_piece;
};

class TranscriptionJobQueue : public transcription::TranscriptionJobs {
 public:
  explicit TranscriptionJobQueue(JobQueueEnv env);

  // A second request for an entry that is queued or runs changes nothing.
  void enqueue_transcription_job(std::int64_t entry_id, bool priority);
  // Drops the entry from the queues (with `finished`) or asks its running job to stop.
  void cancel_background_transcription(std::int64_t entry_id) override;
  // A file transcription: queued behind the retries.
  void queue_entry(const history::HistoryEntry& entry) override;
  // At start: the added files whose jobs were lost when the program ended (rows without text)
  // are queued again in their order; one whose copy is gone fails at once and is marked failed
  // on its row, so later starts leave it alone.
  void resume_unfinished_files();

  void emit_transcription_job(std::int64_t entry_id, TranscriptionJobStatus status) const;

  // One job: the entry's audio, the cloud or the local engine, post-processing and the write-back.
  // Success when the job was cancelled, whatever it had done.
  base::Result<void, std::string> run_transcription_jobs(std::int64_t entry_id, const std::atomic<bool>& cancel);

  // The body of the thread "transcription-jobs": until stop() (only tests and shutdown stop it).
  void transcription_job_worker();
  // Ends the worker once its running job is over; jobs still queued are left.
  void stop();

  const JobQueueEnv& env() const { return env_; }

 private:
  struct State {
    std::deque<std::int64_t> priority_queue;
    std::deque<std::int64_t> normal_queue;
    std::optional<std::pair<std::shared_ptr<std::atomic<bool>>, std::int64_t>> current;
    bool stopping = false;
  };
  void set_pending(const State& state, bool count_current);
  bool is_dictating() const;
  void unload_after_jobs();
  base::Result<std::vector<float>, std::string> load_audio(const history::HistoryEntry& entry) const;

  JobQueueEnv env_;
  std::mutex mutex_;
  std::condition_variable wake_;
  State state_;
};

// "Transcription crashed ({} byte message withheld)" for a job that threw `what`.
std::string crash_text(std::string_view what);

// The thread "transcription-jobs" over the queue.
base::Result<base::Thread, std::error_code> start_transcription_job_worker(std::shared_ptr<TranscriptionJobQueue> queue);

}  // namespace vimse::transcription_jobs
