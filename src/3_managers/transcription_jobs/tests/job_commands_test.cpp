// The retry and cancel commands through the application's command table, over a queue whose
// worker is not started, so every job stays queued.
#include <gtest/gtest.h>

#include "7_commands/commands/tests/commands_fixture.hpp"
#include "3_managers/transcription_jobs/job_queue.hpp"

namespace vimse::commands::testing {
namespace {

using namespace transcription_jobs;

// The queue gets nothing but the event sink: no history and no engine manager. The cases here can
// therefore use ids that belong to no row.
class JobCommands : public CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    JobQueueEnv env;
    env.events = sink_;
    queue_ = std::make_shared<TranscriptionJobQueue>(env);
    // The commands reach the queue through the application, so it must be managed before a case
    // calls one.
    app_->manage(queue_);
  }
  // The event's name and its JSON in one string, so that one comparison covers both as well as the
  // order.
  std::vector<std::string> jobs() const {
    std::vector<std::string> out;
    for (const auto& e : sink_->emitted()) out.push_back(e.event + " " + e.json);
    return out;
  }

  std::shared_ptr<bindings::RecordingEventSink> sink_ =
      std::make_shared<bindings::RecordingEventSink>(std::vector<std::string>{"main"});
  std::shared_ptr<TranscriptionJobQueue> queue_;
};

TEST_F(JobCommands, ARetryQueuesOnceAndACancelFinishesIt) {
  EXPECT_EQ(call("retry_history_entry_transcription", R"({"id":7})"), resolved("null"));
  EXPECT_EQ(call("retry_history_entry_transcription", R"({"id":7})"), resolved("null"));
  // Entry 8 has no job: the cancel still resolves, but leaves no event in the list below.
  EXPECT_EQ(call("cancel_history_entry_transcription", R"({"id":8})"), resolved("null"));
  EXPECT_EQ(call("cancel_history_entry_transcription", R"({"id":7})"), resolved("null"));
  EXPECT_EQ(jobs(), (std::vector<std::string>{
                        R"(transcription-job {"entry_id":7,"status":{"state":"queued"}})",
                        R"(transcription-job {"entry_id":7,"status":{"state":"finished"}})",
                    }));
  // An id that is not a number is refused.
  EXPECT_FALSE(call("retry_history_entry_transcription", R"({"id":"sju"})").ok);
}

}  // namespace
}  // namespace vimse::commands::testing
