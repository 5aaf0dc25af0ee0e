#pragma once
// The meeting job's queue: the meeting in work and the ids waiting for it, behind one lock with a
// condition variable beside it; the set of meetings deleted while they may be in work; the walks
// that put waiting meetings back into the queue.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "4_product/mote/store.hpp"
#include "base/poison.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

struct MeetingJobQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> current;
  std::deque<std::string> pending;  // first in, first out
  bool stopping = false;             // set by stop_meeting_job, taken back by the thread it ends
};
MeetingJobQueue& meeting_job_queue();

// Appends the id unless it is the meeting in work or waits already, then wakes the job. Never
// blocks longer than the lock is held.
void enqueue_meeting_job(const std::string& id);

// The ids waiting, oldest first.
std::vector<std::string> queued_meeting_jobs();

// The meetings the delete took away while they may be in work; under a lock of its own.
base::PoisonMutex<std::set<std::string>>& meeting_deleted_set();
bool meeting_deleted(const std::string& id);

// Every meeting waiting (`venter`) with exactly this reason goes back into the queue as `i_ko`.
// Runs on the caller's thread; start_requeue_waiting_meetings runs it on an unnamed thread of its
// own that nobody waits for.
void requeue_waiting_meetings(shell::App& app, const std::string& reason);
void start_requeue_waiting_meetings(shell::App& app, std::string reason);

// Every meeting waiting with a step routed to the cloud goes back into the queue as `i_ko`, so the
// job decides its routes again. The start_ form runs it on an unnamed thread nobody waits for.
void resume_cloud_waiting_meetings(shell::App& app);
void start_resume_cloud_waiting_meetings(shell::App& app);

}  // namespace kvisl::mote
