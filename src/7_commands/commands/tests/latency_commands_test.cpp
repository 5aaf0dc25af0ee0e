// The latency summary through the bridge: a synchronous command over this run's timeline.
#include "commands_fixture.hpp"
#include "2_tools/latency/timeline.hpp"

namespace vimse::commands {
namespace {

// A record written to the process-wide timeline comes back from the command as counts and
// percentiles per bucket. That timeline is shared state, so the expected count of 1 holds only
// while nothing else in the process has written to it.
class LatencyCommands : public testing::CommandsFixture {};

TEST_F(LatencyCommands, TheSummaryCountsTheRunsRecords) {
  kvisl::DictationTimeline r;
  r.outcome = kvisl::TimelineOutcome::Typed;
  r.audio_s = 3;
  r.marks.paste_read = 812.5;
  kvisl::process_latency_timeline().write_record(r);
  const auto answer = call("get_latency_summary");
  ASSERT_TRUE(answer.ok);
  // Three seconds of audio fall in `under5s`, and with a single sample of 812.5 all three
  // percentiles equal it.
  const std::string expected_start =
      R"({"records":1,"buckets":[{"bucket":"under5s","count":1,"misses":0,"miss_share":0.0,"p50":{"ms":812.5},)"
            R"("p90":{"ms":812.5},"p99":{"ms":812.5}},{"bucket":"from5_to10s")";
  EXPECT_EQ(answer.json.substr(0, expected_start.size()), expected_start);
}

}  // namespace
}  // namespace vimse::commands
