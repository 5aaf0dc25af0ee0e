/*
 * Keeps the recording meeting in one locked slot and covers the two spans in which the slot alone
 * misleads: a start that has not filled it yet and a stop that has already emptied it. An atomic
 * flag marks the first; for the second, a taken meeting carries a hold that keeps its id in a
 * separate set until the hold is dropped.
 */
#include "4_product/mote/recording.hpp"

#include <condition_variable>
#include <mutex>
#include <set>

#include "4_product/mote/capture/setup.hpp"

namespace kvisl::mote {
namespace {

// The meetings a stop took out of the slot and has not finished, under a lock of their own that is
// only ever taken last.
struct Stopping {
  std::mutex mutex;
  std::condition_variable ended;
  std::multiset<std::string> ids;
};
Stopping& stopping() {
  static auto* s = new Stopping;
  return *s;
}

// The deleter does the work: when the last copy of the pointer goes, on whatever path, it erases
// one entry of the id and wakes the waiters.
std::shared_ptr<const std::string> hold_stopping(const std::string& id) {
  {
    std::lock_guard lock(stopping().mutex);
    stopping().ids.insert(id);
  }
  return std::shared_ptr<const std::string>(new std::string(id), [](const std::string* held) {
    {
      std::lock_guard lock(stopping().mutex);
      if (auto it = stopping().ids.find(*held); it != stopping().ids.end()) stopping().ids.erase(it);
    }
    stopping().ended.notify_all();
    delete held;
  });
}

}  // namespace

StartSpan::StartSpan() : held_(!meeting_start_in_progress.exchange(true)) {}

StartSpan::~StartSpan() {
  // A span that was refused must not clear the flag of the start that holds it.
  if (!held_) return;
  meeting_start_in_progress.store(false);
  meeting_start_in_progress.notify_all();
}

bool wait_for_starts(const std::function<void()>& before_waiting) {
  if (!meeting_start_in_progress.load()) return false;
  before_waiting();
  while (meeting_start_in_progress.load()) meeting_start_in_progress.wait(true);
  // True says only that the start ended, not that it recorded, so a caller looks in the slot
  // again.
  return true;
}

RecordingMeeting::RecordingMeeting() = default;
RecordingMeeting::RecordingMeeting(std::unique_ptr<MeetingCapture> c, MoteMeta m) : capture(std::move(c)), meta(std::move(m)) {}
RecordingMeeting::RecordingMeeting(RecordingMeeting&&) noexcept = default;
RecordingMeeting& RecordingMeeting::operator=(RecordingMeeting&&) noexcept = default;
RecordingMeeting::~RecordingMeeting() = default;

base::PoisonMutex<std::optional<RecordingMeeting>>& recording_meeting() {
  // Never destroyed: a capture must not end in a static destructor after its threads' owners.
  static auto* slot = new base::PoisonMutex<std::optional<RecordingMeeting>>;
  return *slot;
}

std::optional<RecordingMeeting> take_recording_meeting(std::optional<std::string_view> id) {
  auto slot = recording_meeting().lock();
  if (!*slot || (id && (*slot)->meta.id != *id)) return std::nullopt;
  std::optional<RecordingMeeting> taken = std::move(*slot);
  // A moved-from optional still counts as filled, so the slot is emptied explicitly.
  slot->reset();
  // Made under the slot's lock, which meeting_records takes first, so the meeting is never seen in
  // neither place.
  if (taken) taken->stopping = hold_stopping(taken->meta.id);
  return taken;
}

bool meeting_records(const std::string& id) {
  auto slot = recording_meeting().lock();
  if (*slot && (*slot)->meta.id == id) return true;
  std::lock_guard lock(stopping().mutex);
  return stopping().ids.count(id) > 0;
}

void wait_for_stop(const std::string& id, const std::function<void()>& before_waiting) {
  std::unique_lock lock(stopping().mutex);
  if (stopping().ids.count(id) == 0) return;
  if (before_waiting) {
    // Outside the lock, which is only ever taken last.
    lock.unlock();
    before_waiting();
    lock.lock();
  }
  stopping().ended.wait(lock, [&] { return stopping().ids.count(id) == 0; });
}

// The flag is read before the slot: a start fills the slot before it clears the flag. Read the
// other way round, a start finishing in between would look like a failed stop.
bool stopped_unsaved(const MoteMeta& meta) {
  return std::holds_alternative<TarOpp>(meta.status) && !meeting_start_in_progress.load() && !meeting_records(meta.id);
}

MoteMeta as_shown(MoteMeta meta) {
  if (stopped_unsaved(meta)) meta.status = Feilet{"lagring"};
  return meta;
}

}  // namespace kvisl::mote
