#include "4_product/mote/jobb/queue.hpp"

#include <algorithm>
#include <thread>

#include "1_ground/env/portable.hpp"
#include "2_tools/konto/account.hpp"
#include "base/thread.hpp"

namespace kvisl::mote {

namespace {

// The walk over the signed-in owner's stored meetings that puts the ones `wanted` picks back into
// the queue; another owner's stay as they are, on disk and towards the pages.
template <class Wanted>
void requeue_meetings(shell::App& app, Wanted wanted) {
  auto data = vimse::app_data_dir();
  if (!data) return;
  for (MoteMeta meta : meetings_of_owner(*data, signed_in_owner())) {
    if (!wanted(meta)) continue;
    meta.status = IKo{};
    set_meeting_status(app, meta);
    enqueue_meeting_job(meta.id);
  }
}

// A plain thread without a name: the walk is short and nobody waits for it.
template <class Body>
void run_detached(Body body) {
  std::thread([body = std::move(body)] {
    try {
      body();
    } catch (...) {
      base::report_panic(std::current_exception());
    }
  }).detach();
}

}  // namespace

MeetingJobQueue& meeting_job_queue() {
  static auto* queue = new MeetingJobQueue;  // lives past the end of main for detached threads
  return *queue;
}

void enqueue_meeting_job(const std::string& id) {
  MeetingJobQueue& q = meeting_job_queue();
  std::lock_guard lock(q.mutex);
  if (q.current == id || std::find(q.pending.begin(), q.pending.end(), id) != q.pending.end()) return;
  q.pending.push_back(id);
  q.changed.notify_one();
}

std::vector<std::string> queued_meeting_jobs() {
  MeetingJobQueue& q = meeting_job_queue();
  std::lock_guard lock(q.mutex);
  return {q.pending.begin(), q.pending.end()};
}

base::PoisonMutex<std::set<std::string>>& meeting_deleted_set() {
  static auto* set = new base::PoisonMutex<std::set<std::string>>;
  return *set;
}

bool meeting_deleted(const std::string& id) { return meeting_deleted_set().lock()->count(id) != 0; }

void requeue_waiting_meetings(shell::App& app, const std::string& reason) {
  requeue_meetings(app, [&](const MoteMeta& meta) {
    const auto* venter = std::get_if<Venter>(&meta.status);
    return venter && venter->grunn == reason;
  });
}

void start_requeue_waiting_meetings(shell::App& app, std::string reason) {
  run_detached([&app, reason = std::move(reason)] { requeue_waiting_meetings(app, reason); });
}

void resume_cloud_waiting_meetings(shell::App& app) {
  requeue_meetings(app, [](const MoteMeta& meta) {
    return std::holds_alternative<Venter>(meta.status) && (meta.tale_vei == Vei::sky || meta.referat_vei == Vei::sky);
  });
}

void start_resume_cloud_waiting_meetings(shell::App& app) {
  run_detached([&app] { resume_cloud_waiting_meetings(app); });
}

}  // namespace kvisl::mote
