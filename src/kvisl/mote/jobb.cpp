#include "kvisl/mote/jobb.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "managers/transcription/meeting/meeting_audio.hpp"

namespace kvisl::mote {

namespace {

struct JobQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> ids;
  std::optional<std::string> current;
};

JobQueue& job_queue() {
  static JobQueue* queue = new JobQueue;  // lives past the end of main for detached threads
  return *queue;
}

}  // namespace

void enqueue_meeting_job(const std::string& id) {
  JobQueue& q = job_queue();
  std::lock_guard lock(q.mutex);
  if (q.current == id || std::find(q.ids.begin(), q.ids.end(), id) != q.ids.end()) return;
  q.ids.push_back(id);
  q.changed.notify_all();
}

std::vector<std::string> queued_meeting_jobs() {
  JobQueue& q = job_queue();
  std::lock_guard lock(q.mutex);
  return {q.ids.begin(), q.ids.end()};
}

void run_meeting_jobs(shell::App&) {
  JobQueue& q = job_queue();
  std::unique_lock lock(q.mutex);
  // Nothing can take an id off the queue until the meeting job exists.
  for (;;) q.changed.wait(lock);
}

std::optional<std::uint64_t> meeting_audio_samples(const std::filesystem::path& dir) {
  auto opened = vimse::meeting::open_meeting_audio(dir / std::string(kMicrophoneTrack), dir / std::string(kSystemTrack));
  if (!opened) return std::nullopt;
  return opened->total_samples;  // the reader, and with it the files, closes here
}

void delete_meeting_audio(const std::filesystem::path& dir, MoteMeta& meta) {
  if (meta.behold_lyd || meta.lyd_slettet) return;
  std::error_code ec;
  std::filesystem::remove(dir / std::string(kMicrophoneTrack), ec);
  std::filesystem::remove(dir / std::string(kSystemTrack), ec);
  meta.lyd_slettet = true;
}

}  // namespace kvisl::mote
