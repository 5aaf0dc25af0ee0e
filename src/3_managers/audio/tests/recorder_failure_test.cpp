/*
 * Checks how a recorder failure ends a take, with fakes for the manager and the application. The
 * table test calls end_take_on_failure directly and compares the calls it makes, in order, and its
 * warning. The handler tests go one level up: a failure has to set the recorder's flag at once,
 * while the stop arrives from another thread. The shared flag also identifies the recorder, so a
 * late failure of an older one leaves the current take alone.
 */
#include "3_managers/audio/recorder_failure.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"

namespace vimse::audio {
namespace {

using namespace std::chrono_literals;
using Flag = std::shared_ptr<std::atomic<bool>>;

// Every call gives a distinct flag. Recorders are told apart by the pointer, not by the value it
// holds.
Flag new_flag() { return std::make_shared<std::atomic<bool>>(false); }

// Answers from plain fields, and can let the take end in the middle of the comparison.
class FakeManager final : public RecordingManagerView {
 public:
  bool recording = true;
  Flag current;
  // A take that ends while the failure is being compared.
  bool stops_during_compare = false;

  bool is_recording() const override { return recording; }
  bool is_current_recorder(const Flag& failed) override {
    // The take ends here while the comparison still succeeds, so code that asked is_recording only
    // beforehand would go on to stop a take that is over.
    if (stops_during_compare) recording = false;
    // With no recorder in place nothing matches, not even a null flag.
    return current && current == failed;
  }
};

// Records what the handler asks of the application.
class FakeApp final : public RecorderFailureServices {
 public:
  std::shared_ptr<FakeManager> manager = std::make_shared<FakeManager>();
  bool coordinator = true;

  std::shared_ptr<RecordingManagerView> recording_manager() override { return manager; }
  void mark_microphone_failure() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("mark");
  }
  bool send_stop_to_coordinator() override {
    std::lock_guard lock(mutex_);
    // A refused stop is not recorded, which is why the case without a coordinator expects the mark
    // alone.
    if (!coordinator) return false;
    calls_.push_back("stop");
    changed_.notify_all();
    return true;
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool wait_for_stop() {
    std::unique_lock lock(mutex_);
    // The mark comes first and does not satisfy the wait; the stop has to be the latest call.
    // Gives up after 10 seconds and returns false.
    return changed_.wait_for(lock, 10s, [&] { return !calls_.empty() && calls_.back() == "stop"; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

// The failure counts only if a take is running, its recorder is the failed one, and the take is
// still running after that comparison. In the other cases nothing is marked, sent or logged.
TEST(EndTakeOnFailure, EndsOnlyTheCurrentTake) {
  struct Case {
    const char* name;
    bool has_manager;
    bool recording;
    bool current;
    bool stops_during_compare;
    bool coordinator;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"current take", true, true, true, false, true, {"mark", "stop"}},
      {"no coordinator", true, true, true, false, false, {"mark"}},
      {"between dictations", true, false, true, false, true, {}},
      {"an older recorder", true, true, false, false, true, {}},
      {"take ended meanwhile", true, true, true, true, true, {}},
      {"no manager", false, true, true, false, true, {}},
  };
  for (const auto& c : cases) {
    base::log::ScopedCapture log;
    FakeApp app;
    Flag failed = new_flag();
    if (!c.has_manager) app.manager = nullptr;
    if (app.manager) {
      app.manager->recording = c.recording;
      // A different flag stands for a newer recorder that has taken the failed one's place.
      app.manager->current = c.current ? failed : new_flag();
      app.manager->stops_during_compare = c.stops_during_compare;
    }
    app.coordinator = c.coordinator;
    end_take_on_failure(app, failed);
    EXPECT_EQ(app.calls(), c.calls) << c.name;
    // The warning goes with the mark, not with the stop: it is expected without a coordinator as
    // well.
    const bool warned = !c.calls.empty();
    EXPECT_EQ(log.messages("vimse_app_lib::managers::audio"),
              warned ? std::vector<std::string>{"The microphone failed mid-dictation; the take ends here"}
                     : std::vector<std::string>{})
        << c.name;
  }
}

TEST(ManagerFailureHandler, MarksTheRecorderFailedAndStopsTheTakeFromItsOwnThread) {
  auto app = std::make_shared<FakeApp>();
  Flag failed = new_flag();
  app->manager->current = failed;
  // The recorder calls the handler once, on its notification thread.
  vimse_recorder::notify_failure(std::make_unique<ManagerFailureHandler>(app, failed),
                                 vimse_recorder::RecorderError::of(vimse_recorder::RecorderErrorKind::DeviceLost));
  // The calls come from another thread, so the test waits for the stop before it looks at the flag
  // and the order.
  ASSERT_TRUE(app->wait_for_stop());
  EXPECT_TRUE(failed->load());
  EXPECT_EQ(app->calls(), (std::vector<std::string>{"mark", "stop"}));
}

// Calls the handler on the test's own thread and looks at the flag without waiting. With no take
// running the flag is all that matters: it makes the next open replace the stream.
TEST(ManagerFailureHandler, SetsTheFlagBeforeItReturns) {
  auto app = std::make_shared<FakeApp>();
  app->manager->recording = false;  // the microphone kept open between dictations
  Flag failed = new_flag();
  ManagerFailureHandler handler(app, failed);
  handler.on_failure(vimse_recorder::RecorderError::of(vimse_recorder::RecorderErrorKind::DeviceLost));
  EXPECT_TRUE(failed->load());
}

}  // namespace
}  // namespace vimse::audio
