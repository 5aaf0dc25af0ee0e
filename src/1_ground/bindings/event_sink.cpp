/*
 * Keeps emits in memory: under one mutex an emit either gets the error set for its window or joins
 * the record and wakes the waiters, which go by the record's length.
 */
#include "1_ground/bindings/event_sink.hpp"

namespace vimse::bindings {

// No lock is taken, as no method changes the labels after construction.
std::vector<std::string> RecordingEventSink::window_labels() const { return windows_; }

base::Result<void, std::string> RecordingEventSink::emit_to(std::string_view window, std::string_view event,
                                                            std::string_view json) {
  std::lock_guard lock(mutex_);
  // A failing emit returns before the record, so wait_for does not count it.
  for (const auto& [label, error] : failing_)
    if (label == window) return base::err(error);
  emitted_.push_back({std::string(window), std::string(event), std::string(json)});
  arrived_.notify_all();
  return {};
}

void RecordingEventSink::fail_window(std::string window, std::string error) {
  std::lock_guard lock(mutex_);
  failing_.emplace_back(std::move(window), std::move(error));
}

std::vector<RecordingEventSink::Emitted> RecordingEventSink::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

bool RecordingEventSink::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return emitted_.size() >= count; });
}

}  // namespace vimse::bindings
