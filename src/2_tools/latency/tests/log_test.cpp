// The latency log in a temporary folder: rotation, pruning, the diagnostic lines, concurrent
// writers; and the JSON line read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base/fs.hpp"
#include "2_tools/latency/timeline.hpp"
#include "base/log.hpp"

namespace kvisl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The day is in milliseconds, the unit of at_unix_ms, and 64 bits wide because 31 * kDay is
// 2,678,400,000, more than a signed 32-bit integer holds.
constexpr std::int64_t kDay = 86'400'000;

// Each test gets its own timeline, manual clock and folder path. The folder itself is left absent,
// so a test can tell whether the code under test created it.
class LatencyLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's folder. The removal below clears what an earlier run with the same process id may
    // have left.
    dir_ = fs::temp_directory_path() / ("kv-latency-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // This reads the same manual clock the timeline holds, and no test here advances it. Repeated
  // calls therefore agree, and record ages can be given exactly, such as now_ms() - 31 * kDay.
  std::int64_t now_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wall().time_since_epoch()).count();
  }
  DictationTimeline record(std::int64_t at_unix_ms) const {
    DictationTimeline r;
    r.at_unix_ms = at_unix_ms;
    r.app_version = "1";
    r.outcome = TimelineOutcome::Empty;
    return r;
  }
  fs::path log_file() const { return dir_ / "latency.jsonl"; }
  fs::path rotated_file() const { return dir_ / "latency.1.jsonl"; }
  // SetUp leaves no folder, so the parent is made first. Every line, the last included, ends in a
  // newline.
  void write_lines(const fs::path& path, const std::vector<std::string>& lines) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines) out << l << '\n';
  }
  // A missing file gives an empty list rather than an error, so tests that expect lines also fail
  // when the file was never made.
  std::vector<std::string> read_lines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // The clock is declared ahead of the timeline, which holds its address: members are built in
  // this order and destroyed in reverse.
  base::ManualClock clock_;
  LatencyTimeline timeline_{LatencyTimeline::Options{&clock_, "1"}};
  fs::path dir_;
};

TEST_F(LatencyLog, OffTouchesNoFileAndStillKeepsRecentRecords) {
  timeline_.configure_log(dir_, false);
  timeline_.write_record(record(now_ms()));
  // SetUp removed the folder, so its existence here could only come from the two calls above.
  EXPECT_FALSE(fs::exists(dir_));
  EXPECT_EQ(timeline_.recent().size(), 1u);
}

TEST_F(LatencyLog, RotatesAfterTwoThousandLines) {
  timeline_.configure_log(dir_, true);
  // Exactly 2000 lines fill the file without moving it. The rotation comes with the write after
  // that, which then starts the new file with its own line.
  for (int i = 0; i < 2000; ++i) timeline_.write_record(record(now_ms()));
  EXPECT_EQ(count_log_lines(log_file()), 2000u);
  EXPECT_FALSE(fs::exists(rotated_file()));
  // The extra millisecond tells this record from the 2000 before it, so the checks can see that it
  // went to the new file and to the end of the recent list.
  timeline_.write_record(record(now_ms() + 1));
  EXPECT_EQ(count_log_lines(rotated_file()), 2000u);
  ASSERT_EQ(read_lines(log_file()).size(), 1u);
  EXPECT_EQ(read_timeline_line(read_lines(log_file())[0])->at_unix_ms, now_ms() + 1);
  // The recent list keeps the last 500 only.
  const auto recent = timeline_.recent();
  // 2001 records were written, so the oldest 1501 have left the list; the newest stands at the
  // back.
  ASSERT_EQ(recent.size(), 500u);
  EXPECT_EQ(recent.back().at_unix_ms, now_ms() + 1);

  // A file found with 2500 lines rotates at the next record.
  const std::string line = timeline_json_line(record(now_ms()));
  // The lines carry the current time, so pruning drops none of them. The earlier rotated file is
  // replaced, not added to: the count afterwards is 2500, not 4500.
  write_lines(log_file(), std::vector<std::string>(2500, line));
  timeline_.configure_log(dir_, true);
  timeline_.write_record(record(now_ms()));
  EXPECT_EQ(count_log_lines(rotated_file()), 2500u);
  EXPECT_EQ(count_log_lines(log_file()), 1u);
}

TEST_F(LatencyLog, PruningKeepsRecentRecordsAndDropsTheRest) {
  const std::string fresh = timeline_json_line(record(now_ms() - kDay));
  std::string extra_key = fresh;
  // Position 1 is just behind the opening brace. The unknown key holds an array and an object, so
  // the reader has to step over nested values to accept the line.
  extra_key.insert(1, R"("later_field":[1,{"x":2}],)");
  // Three lines survive: the fresh one, the one with an unknown key and the padded one. The others
  // fall for their age, a missing time, an unknown outcome, a repeated key, a version of the wrong
  // type, a trailing character, or not being JSON.
  const std::vector<std::string> lines = {
      fresh,
      timeline_json_line(record(now_ms() - 31 * kDay)),  // older than 30 days
      R"({"v":1,"app_version":"1"})",                   // no time: 0, pruned
      extra_key,                                         // kept as it stands
      R"({"v":1,"at_unix_ms":)" + std::to_string(now_ms()) + R"(,"outcome":"exploded"})",
      R"({"v":1,"v":1,"at_unix_ms":)" + std::to_string(now_ms()) + "}",
      R"({"v":"one","at_unix_ms":)" + std::to_string(now_ms()) + "}",
      "  " + fresh + "  ",  // white space around the object is allowed
      fresh + "x",
      "not json",
  };
  write_lines(log_file(), lines);
  write_lines(rotated_file(), {timeline_json_line(record(now_ms() - 40 * kDay))});
  timeline_.configure_log(dir_, true);
  // Survivors keep their order and their exact text, padding and unknown key included, so pruning
  // must copy lines rather than write them out again from parsed records.
  EXPECT_EQ(read_lines(log_file()), (std::vector<std::string>{fresh, extra_key, "  " + fresh + "  "}));
  EXPECT_FALSE(fs::exists(rotated_file()));  // every record in it was old

  // The count follows the pruned file: two more lines rotate at 2000.
  timeline_.write_record(record(now_ms()));
  // Three lines were kept and one was added.
  EXPECT_EQ(count_log_lines(log_file()), 4u);
}

TEST_F(LatencyLog, AFileWhoseScanStopsIsLeftAsItIs) {
  const std::string old = timeline_json_line(record(now_ms() - 31 * kDay));
  // The middle line holds bytes that are not valid UTF-8. The old record before it would be pruned
  // in a readable file, so an unchanged file shows that nothing was dropped. The space after \xfe
  // ends the escape; without it the b would be read as another hex digit.
  write_lines(log_file(), {old, "\xff\xfe broken", timeline_json_line(record(now_ms()))});
  const auto before = base::read_file(log_file());
  timeline_.configure_log(dir_, true);
  EXPECT_EQ(base::read_file(log_file()), before);
}

TEST_F(LatencyLog, ANonFiniteLengthIsWrittenAsNullAndSurvivesPruning) {
  auto r = record(now_ms());
  // JSON has no way to write infinity or NaN, so both a length and a mark have to come out as
  // null.
  r.audio_s = std::numeric_limits<double>::infinity();
  r.marks.key_down = std::numeric_limits<double>::quiet_NaN();
  const std::string line = timeline_json_line(r);
  EXPECT_NE(line.find(R"("audio_s":null)"), std::string::npos);
  EXPECT_NE(line.find(R"("key_down":null)"), std::string::npos);
  timeline_.configure_log(dir_, true);
  timeline_.write_record(r);
  // Configuring again makes the log prune its own line, which must still read back with null in
  // those two places.
  timeline_.configure_log(dir_, true);
  EXPECT_EQ(count_log_lines(log_file()), 1u);
}

// The spans are 5, 100, 800, 100 and 300 ms, and the last one is paste_read - 1305. With 1700 that
// is 395 ms, so samples_to_asr at 800 ms is the slowest stage. sky_sent stays unset and prints as
// a dash.
DictationTimeline typed(double audio_s, double paste_read) {
  DictationTimeline r;
  r.audio_s = audio_s;
  r.outcome = TimelineOutcome::Typed;
  r.marks.key_up = 0;
  r.marks.stop_called = 5;
  r.marks.samples_ready = 105;
  r.marks.asr_done = 905;
  r.marks.text_done = 1005;
  r.marks.chord_injected = 1305;
  r.marks.paste_read = paste_read;
  return r;
}

TEST_F(LatencyLog, DiagnosticLines) {
  struct Case {
    const char* name;
    DictationTimeline record;
    std::vector<std::string> lines;
  };
  auto equal_spans = typed(2, 2105);  // 800 ms for samples_to_asr and chord_to_read: the later wins
  auto early = DictationTimeline{};
  early.outcome = TimelineOutcome::Failed;
  // A mark before the release prints as 0 ms, not as a negative number. The length 0.25 lies
  // halfway between two printed values and comes out as 0.2.
  early.marks.samples_ready = -3;
  early.audio_s = 0.25;
  auto synthetic = typed(4, 1700);
  synthetic.synthetic = true;
  auto cancelled = typed(4, 1700);
  cancelled.outcome = TimelineOutcome::Cancelled;
  // The same 1700 ms is slow for a 4 second take but not for a 70 second one, so the limit depends
  // on the take's length. An empty list means that the record must log nothing at all.
  const std::vector<Case> cases = {
      {"slow, short take", typed(4, 1700),
       {"Slow dictation: 1700 ms in bucket Under5s; slowest stage samples_to_asr 800 ms",
        "latens: slipp→opptak_stoppet 105 ms, →sendt -, →svar 905, →limt_inn 1305, totalt 1700 (lyd 4.0 s)"}},
      {"within the long take's limit", typed(70, 1700),
       {"latens: slipp→opptak_stoppet 105 ms, →sendt -, →svar 905, →limt_inn 1305, totalt 1700 (lyd 70.0 s)"}},
      {"equal spans", equal_spans,
       {"Slow dictation: 2105 ms in bucket Under5s; slowest stage chord_to_read 800 ms",
        "latens: slipp→opptak_stoppet 105 ms, →sendt -, →svar 905, →limt_inn 1305, totalt 2105 (lyd 2.0 s)"}},
      {"unset and early marks", early,
       {"latens: slipp→opptak_stoppet 0 ms, →sendt -, →svar -, →limt_inn -, totalt - (lyd 0.2 s, feilet)"}},
      {"synthetic", synthetic, {}},
      {"cancelled", cancelled, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case keeps the lines of earlier cases out of the exact comparison
    // below.
    base::log::ScopedCapture capture;
    timeline_.write_record(c.record);
    EXPECT_EQ(capture.messages("vimse_app_lib::kvisl::latency"), c.lines);
  }
}

TEST_F(LatencyLog, FailuresAreLoggedAndTheRecordKept) {
  // The diagnostics "folder" is a file: creating it and appending both fail.
  fs::create_directories(dir_);
  // With a regular file where the folder should be, any path below it fails with ENOTDIR, the
  // error number 20 in the message expected below.
  write_lines(dir_ / "diag", {"x"});
  base::log::ScopedCapture capture;
  timeline_.configure_log(dir_ / "diag", true);
  timeline_.write_record(record(now_ms()));
  EXPECT_TRUE(capture.contains("Failed to create the diagnostics dir: "));
  EXPECT_TRUE(capture.contains("Failed to write the latency log: Not a directory (os error 20)"));
  EXPECT_EQ(timeline_.recent().size(), 1u);
}

TEST_F(LatencyLog, EightThreadsOfDictationsWriteWholeLines) {
  timeline_.configure_log(dir_, true);
  // The shared counter gives every dictation its own id, starting at 1, whichever thread asks.
  std::atomic<DictationId> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        const DictationId id = ++next;
        // No thread calls mark_stop, so a begin with a higher id in another thread may abandon
        // this record at any moment. The calls after it then find nothing and change nothing, and
        // the record still gives exactly one line.
        timeline_.begin_record(id);
        timeline_.mark_for(id, Mark::SamplesReady);
        timeline_.update(id, [](DictationTimeline& r) { r.audio_s = 2.5; });
        timeline_.finish_record(id, TimelineOutcome::Empty);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Each record closes once (finished, or abandoned by a later start): 8000 lines, rotated
  // three times at 2000.
  std::size_t parsed = 0;
  for (const auto& path : {log_file(), rotated_file()}) {
    const auto lines = read_lines(path);
    EXPECT_EQ(lines.size(), 2000u);
    // A line torn or mixed by two writers would not parse, so the sum falls short of 4000 if any
    // write was not whole. Only the last two files of 2000 lines remain.
    for (const auto& l : lines) parsed += read_timeline_line(l).has_value();
  }
  EXPECT_EQ(parsed, 4000u);
}

}  // namespace
}  // namespace kvisl
