#pragma once
// Where events to the pages go: the windows by label and a per-window emit of an event name with
// its JSON payload text. The desktop framework's application implements it; tests record.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vimse::bindings {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // The labels of the windows that exist now.
  virtual std::vector<std::string> window_labels() const = 0;
  // An error text when the window could not take the event.
  virtual base::Result<void, std::string> emit_to(std::string_view window, std::string_view event,
                                                  std::string_view json) = 0;
  // The back end's own listeners of the event, once however many windows got it.
  virtual void notify_back_end(std::string_view, std::string_view) {}
};

// Keeps every emit, in the order it arrived, for tests.
class RecordingEventSink : public EventSink {
 public:
  struct Emitted {
    std::string window;
    std::string event;
    std::string json;
    friend bool operator==(const Emitted&, const Emitted&) = default;
  };

  explicit RecordingEventSink(std::vector<std::string> windows) : windows_(std::move(windows)) {}

  std::vector<std::string> window_labels() const override;
  base::Result<void, std::string> emit_to(std::string_view window, std::string_view event,
                                          std::string_view json) override;

  // Windows whose emits fail with this text from now on.
  void fail_window(std::string window, std::string error);

  std::vector<Emitted> emitted() const;
  // Waits until at least `count` emits arrived; false on time-out.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  std::vector<std::string> windows_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Emitted> emitted_;
  std::vector<std::pair<std::string, std::string>> failing_;
};

}  // namespace vimse::bindings
