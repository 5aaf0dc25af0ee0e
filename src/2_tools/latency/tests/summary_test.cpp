// The latency summary of recent records, checked as exact JSON.
#include <gtest/gtest.h>

#include <cmath>

#include "7_commands/commands/command_table.hpp"
#include "base/json.hpp"
#include "2_tools/latency/summary_json.hpp"
#include "2_tools/latency/timeline.hpp"

namespace kvisl {
namespace {

// The length picks the bucket, and a missing paste time makes the record a miss. No paste outcome
// is set, so tests that count receipts set it themselves.
DictationTimeline completed(double audio_s, std::optional<double> paste_read,
                            TimelineOutcome outcome = TimelineOutcome::Typed) {
  DictationTimeline r;
  r.audio_s = audio_s;
  r.outcome = outcome;
  r.marks.paste_read = paste_read;
  return r;
}

// at() throws on an index past the last bucket, where operator[] would read out of bounds.
std::string bucket_json(const LatencySummary& s, std::size_t i) { return base::json::to_string(s.buckets.at(i)); }

// This is the tail of a bucket without records, closing brace included, so the text after it adds
// only a comma or a bracket. "no_data" is distinct from "miss", which means that records exist but
// the one at that rank has no paste time.
constexpr const char* kNoData = R"("p50":"no_data","p90":"no_data","p99":"no_data"})";

TEST(LatencySummary, EmptyList) {
  // All six buckets appear in rising order even when nothing was recorded, and miss_share is 0.0
  // rather than the result of dividing zero by zero. Stages without data are null, while counters
  // are 0.
  EXPECT_EQ(latency_summary_json(summarize_timelines({})),
            std::string(R"({"records":0,"buckets":[)") +
                R"({"bucket":"under5s","count":0,"misses":0,"miss_share":0.0,)" + kNoData + "," +
                R"({"bucket":"from5_to10s","count":0,"misses":0,"miss_share":0.0,)" + kNoData + "," +
                R"({"bucket":"from10_to30s","count":0,"misses":0,"miss_share":0.0,)" + kNoData + "," +
                R"({"bucket":"from30_to60s","count":0,"misses":0,"miss_share":0.0,)" + kNoData + "," +
                R"({"bucket":"from60_to120s","count":0,"misses":0,"miss_share":0.0,)" + kNoData + "," +
                R"({"bucket":"over120s","count":0,"misses":0,"miss_share":0.0,)" + kNoData + "]," +
                R"("stages":{"key_up_to_stop":null,"stop_to_samples":null,"samples_to_asr":null,"asr_to_text":null,)"
                R"("text_to_chord":null,"chord_to_read":null,"non_asr_overhead":null},)"
                R"("counters":{"dictations":0,"cancelled":0,"synthetic":0,"paste_ok":0,"paste_no_receipt":0,)"
                R"("paste_focus_fallback":0,"paste_legacy":0,"esc_after_key_up":0,"mis_press_cancels":0,)"
                R"("worker_restarts":0,"model_loads_in_session":0,"runaway_guard_fires":0,"truncation_guard_fires":0,)"
                R"("possible_content_loss_flags":0,"ble_feil":{"feil_ord":0,"manglet_tekst":0,"limt_inn_feil_sted":0,)"
                R"("for_treg":0}}})");
}

TEST(LatencySummary, BucketsAndPercentiles) {
  // The paste times are 10, 20 and so on up to 1000 ms, and the last `missing` records have none.
  // A length of 20 seconds puts them all in bucket 2.
  auto hundred = [](int missing) {
    std::vector<DictationTimeline> v;
    for (int i = 1; i <= 100; ++i) v.push_back(completed(20, i <= 100 - missing ? std::optional<double>(i * 10.0) : std::nullopt));
    return v;
  };
  struct Case {
    const char* name;
    std::vector<DictationTimeline> records;
    std::size_t bucket;
    std::string json;
  };
  // A percentile is the value at rank p * n, rounded up, with misses sorted behind every time. Of
  // 100 records, rank 99 is 990 ms with one miss, but a miss with two. Of three records, p50 takes
  // rank 2 (1.5 rounded up), which is 200 ms, and p90 takes rank 3 (2.7 rounded up), which is 300
  // ms.
  const std::vector<Case> cases = {
      {"one with a paste time", {completed(3, 812.5)}, 0,
       R"({"bucket":"under5s","count":1,"misses":0,"miss_share":0.0,"p50":{"ms":812.5},"p90":{"ms":812.5},)"
       R"("p99":{"ms":812.5}})"},
      {"one without", {completed(3, std::nullopt)}, 0,
       R"({"bucket":"under5s","count":1,"misses":1,"miss_share":1.0,"p50":"miss","p90":"miss","p99":"miss"})"},
      {"100 with one miss", hundred(1), 2,
       R"({"bucket":"from10_to30s","count":100,"misses":1,"miss_share":0.01,"p50":{"ms":500.0},"p90":{"ms":900.0},)"
       R"("p99":{"ms":990.0}})"},
      {"100 with two misses", hundred(2), 2,
       R"({"bucket":"from10_to30s","count":100,"misses":2,"miss_share":0.02,"p50":{"ms":500.0},"p90":{"ms":900.0},)"
       R"("p99":"miss"})"},
      {"three: the rank is rounded up", {completed(3, 300), completed(3, 100), completed(3, 200)}, 0,
       R"({"bucket":"under5s","count":3,"misses":0,"miss_share":0.0,"p50":{"ms":200.0},"p90":{"ms":300.0},)"
       R"("p99":{"ms":300.0}})"},
      {"a failed dictation counts too", {completed(7, 100, TimelineOutcome::Failed)}, 1,
       R"({"bucket":"from5_to10s","count":1,"misses":0,"miss_share":0.0,"p50":{"ms":100.0},"p90":{"ms":100.0},)"
       R"("p99":{"ms":100.0}})"},
      {"empty, silent, cancelled and abandoned do not",
       {completed(3, 1, TimelineOutcome::Empty), completed(3, 1, TimelineOutcome::Silent),
        completed(3, 1, TimelineOutcome::Cancelled), completed(3, 1, TimelineOutcome::Abandoned)},
       0, std::string(R"({"bucket":"under5s","count":0,"misses":0,"miss_share":0.0,)") + kNoData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole JSON object is compared, so a change in key order or number format fails here as
    // well.
    EXPECT_EQ(bucket_json(summarize_timelines(c.records), c.bucket), c.json);
  }

  // Lengths on a boundary go up; a length that is not a number goes last.
  const std::vector<std::pair<double, std::size_t>> boundaries = {{5, 1}, {10, 2}, {30, 3}, {60, 4}, {120, 5},
                                                                  {4.999, 0}, {NAN, 5}};
  // Every ordered comparison with NaN is false, so a NaN length belongs to no range by itself and
  // needs a fixed place, which is the last bucket.
  for (auto [length, bucket] : boundaries) {
    SCOPED_TRACE(length);
    EXPECT_EQ(summarize_timelines({completed(length, 1)}).buckets[bucket].count, 1u);
  }
}

TEST(LatencySummary, CountersAndStages) {
  // A synthetic record stays out of the stage figures, yet its guard and paste outcome are
  // counted: it is the only source of paste_ok 1 and runaway_guard_fires 1 below.
  auto synthetic = completed(3, 50);
  synthetic.synthetic = true;
  synthetic.paste_outcome = PasteOutcome::Ok;
  synthetic.runaway_guard_fired = true;
  auto a = completed(3, 400);
  // The spans are 10, 20 and 200 ms here, and 20, 30 and 400 ms for b. The middle values of the
  // two are 15, 25 and 300, as the stages below show.
  a.marks.key_up = 0, a.marks.stop_called = 10, a.marks.samples_ready = 30, a.marks.asr_done = 230;
  a.paste_outcome = PasteOutcome::NoReceipt;
  // These two fields are added up by value, so the counters show 2 and 5 rather than the number of
  // records that have them.
  a.model_loads_in_session = 2;
  a.possible_content_loss_flags = 5;
  auto b = completed(40, 600);
  b.marks.key_up = 0, b.marks.stop_called = 20, b.marks.samples_ready = 50, b.marks.asr_done = 450;
  // Each flag adds one to its own counter, and none of them keeps b out of the stages.
  b.esc_after_key_up = true, b.mis_press_cancel = true, b.worker_restarted = true;
  auto cancelled = completed(1, std::nullopt, TimelineOutcome::Cancelled);
  // Its 1000 ms from release to stop would move key_up_to_stop well away from 15 if cancelled
  // records were used.
  cancelled.marks.key_up = 0, cancelled.marks.stop_called = 1000;  // in no stage
  const auto s = summarize_timelines({synthetic, a, b, cancelled, completed(1, 5, TimelineOutcome::Empty), DictationTimeline{}});
  // The total takes in every record given, also those that the buckets and stages leave out.
  EXPECT_EQ(s.records, 6u);
  EXPECT_EQ(base::json::to_string(s.counters),
            R"({"dictations":3,"cancelled":1,"synthetic":1,"paste_ok":1,"paste_no_receipt":1,"paste_focus_fallback":0,)"
            R"("paste_legacy":0,"esc_after_key_up":1,"mis_press_cancels":1,"worker_restarts":1,)"
            R"("model_loads_in_session":2,"runaway_guard_fires":1,"truncation_guard_fires":0,)"
            R"("possible_content_loss_flags":5,"ble_feil":{"feil_ord":0,"manglet_tekst":0,"limt_inn_feil_sted":0,)"
            R"("for_treg":0}})");
  // Neither a nor b has a text or chord mark, so the stages that need one are null. The overhead
  // is the paste time less the samples_to_asr span: 400 - 200 for a and 600 - 400 for b, so 200 in
  // both.
  EXPECT_EQ(base::json::to_string(s.stages),
            R"({"key_up_to_stop":15.0,"stop_to_samples":25.0,"samples_to_asr":300.0,"asr_to_text":null,)"
            R"("text_to_chord":null,"chord_to_read":null,"non_asr_overhead":200.0})");
}

TEST(LatencySummary, TheCommandReadsTheProcessTimeline) {
  // The 501st record pushes the oldest out.
  auto& t = process_latency_timeline();
  for (int i = 0; i < 501; ++i) t.write_record(completed(3, 10, TimelineOutcome::Empty));
  EXPECT_EQ(summarize_timelines(recent_timelines()).records, 500u);
}

}  // namespace
}  // namespace kvisl
