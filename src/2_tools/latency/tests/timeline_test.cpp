// The dictation timeline on a manual clock: marks, the release point, paste receipts, parking and
// abandoned records, checked through the JSON lines the closed records become.
#include <gtest/gtest.h>

#include <thread>

#include "2_tools/latency/timeline.hpp"
#include "2_tools/latency/timeline_json.hpp"

namespace kvisl {
namespace {

using namespace std::chrono_literals;

// Tests move the clock by hand between calls, so each expected mark is the sum of the steps taken.
class Timeline : public ::testing::Test {
 protected:
  Timeline()
      : timeline_(LatencyTimeline::Options{&clock_, "9.9.9"}) {}

  // The id is kept so that mark_stop(latest_) can name the dictation begun last without each test
  // repeating it.
  void begin(DictationId id) {
    latest_ = id;
    timeline_.begin_record(id);
  }
  base::Instant now() const { return clock_.monotonic(); }
  void step(std::chrono::nanoseconds d) { clock_.advance(d); }
  std::vector<DictationTimeline> written() { return timeline_.recent(); }
  // The reference points into records_, which the next call replaces, so do not hold it across
  // another last(). At least one record must have been written, since back() on an empty list is
  // undefined.
  const DictationTimeline& last() {
    records_ = written();
    return records_.back();
  }

  base::ManualClock clock_;
  DictationId latest_ = 0;  // the dictation begun last
  LatencyTimeline timeline_;
  std::vector<DictationTimeline> records_;
};

TEST_F(Timeline, ATypedDictationBecomesOneExactLine) {
  // The press is noted before the record exists; begin_record picks it up. That is why key_down
  // lies 1000 ms before the release (5 + 20 + 975), while at_unix_ms is the time of the begin, 5
  // ms after the press.
  timeline_.note_key_down(now());
  step(5ms);
  begin(1);
  // Without an id the change goes to the current dictation, here 1.
  timeline_.update(std::nullopt, [](DictationTimeline& r) { r.model_id = "kvisl-tone-test"; });
  step(20ms);
  timeline_.mark_for(1, Mark::MicFirstSample);
  timeline_.mark_piece(0, true);
  step(975ms);
  // The release is noted 2 ms before the stop is handled. mark_stop uses this earlier instant as
  // the origin, so key_up is 0 and stop_called 2.
  timeline_.note_key_up(now());
  step(2ms);
  timeline_.mark_stop(latest_);
  step(10ms);
  timeline_.mark_for(1, Mark::SamplesReady);
  timeline_.mark_piece(0, false);
  step(100ms);
  timeline_.mark(Mark::AsrDone);
  timeline_.mark(Mark::AsrDone);  // a second setting is ignored
  step(1500us);
  timeline_.mark(Mark::TextDone);
  // This has to come before mark_chord, which finds its record through the awaited id and does
  // nothing without one.
  timeline_.await_paste_read(1);
  step(20ms);
  timeline_.mark_chord(now());
  step(30ms);
  // The read falls 30 ms after the chord while the record is still open. It is therefore only
  // stored, and finish_record turns it into paste_read and closes the record without parking it.
  timeline_.clipboard_read();
  const auto wait = timeline_.finish_record(1, TimelineOutcome::Typed);
  ASSERT_TRUE(wait);
  // The wait is in seconds while the marks are in milliseconds: 2 + 10 + 100 + 1.5 + 20 + 30 =
  // 163.5 ms.
  EXPECT_DOUBLE_EQ(*wait, 0.1635);

  EXPECT_EQ(timeline_json_line(last()),
            R"({"v":1,"at_unix_ms":1700000000005,"app_version":"9.9.9","model_id":"kvisl-tone-test","backend":null,)"
            R"("device":null,"tier":null,"marks":{"key_down":-1000.0,"overlay_visible":null,"mic_first_sample":-975.0,)"
            R"("first_speech":null,"key_up":0.0,"stop_called":2.0,"samples_ready":12.0,"sky_sent":null,)"
            R"("asr_done":112.0,"text_done":113.5,"polish_done":null,"chord_injected":133.5,"paste_read":163.5,)"
            R"("history_done":null},"chunks":[{"cut":-975.0,"done":12.0}],"audio_s":0.0,"kept_speech_s":null,)"
            R"("words_per_speech_s":null,"mode":null,"lock_method":null,"language":null,"chunks_total":1,)"
            R"("chunks_before_key_up":0,"tail_s":null,"tail_kind":null,"runaway_guard_fired":false,)"
            R"("truncation_guard_fired":false,"possible_content_loss_flags":0,"warm_up_ran":false,)"
            R"("idle_s_before":null,"model_load_ms":null,"model_loads_in_session":0,"worker_restarted":false,)"
            R"("level":null,"style":null,"app_category":null,"polish_outcome":null,"paste_outcome":"ok",)"
            R"("join_space_added":false,"esc_after_key_up":false,"mis_press_cancel":false,"synthetic":false,)"
            R"("outcome":"typed"})");
  // Finishing twice writes nothing more and gives no wait.
  EXPECT_FALSE(timeline_.finish_record(1, TimelineOutcome::Typed));
  EXPECT_EQ(written().size(), 1u);
}

TEST_F(Timeline, ReleasePointFallsBackToTheStopThenTheKeyDown) {
  // No key release noted: the stop action takes now for both.
  begin(1);
  step(300ms);
  // No release is pending, so key_up and stop_called share this instant, and the key-down 300 ms
  // earlier reads -300.
  timeline_.mark_stop(latest_);
  timeline_.finish_record(1, TimelineOutcome::Empty);
  EXPECT_EQ(last().marks.key_up, 0.0);
  EXPECT_EQ(last().marks.key_down, -300.0);

  // Only the stop called: it is the origin.
  begin(2);
  step(50ms);
  timeline_.update(2, [](DictationTimeline& r) { r.audio_s = 1.5; });
  timeline_.mark_stop(99);  // the stop of another dictation leaves this record alone
  timeline_.finish_record(2, TimelineOutcome::Failed);
  EXPECT_FALSE(last().marks.key_up);
  EXPECT_FALSE(last().marks.stop_called);
  // Dictation 2 has neither a release nor a stop, so its key-down becomes the origin and reads 0.
  EXPECT_EQ(last().marks.key_down, 0.0);
  EXPECT_EQ(last().audio_s, 1.5);
  EXPECT_FALSE(last().paste_outcome);  // only typed dictations get one
}

TEST_F(Timeline, MarksWithoutARecordAndPiecePairs) {
  timeline_.mark(Mark::AsrDone);  // nothing current
  timeline_.mark_for(7, Mark::HistoryDone);
  EXPECT_FALSE(timeline_.current_key_up());

  begin(3);
  // Index 3 on an empty list makes four pairs. The first three stay empty, and chunks_total
  // becomes 4 because nothing else set it.
  timeline_.mark_piece(3, true);
  timeline_.mark_stop(latest_);
  EXPECT_EQ(timeline_.current_key_up(), now());
  timeline_.finish_record(3, TimelineOutcome::Silent);
  const auto& r = last();
  ASSERT_EQ(r.chunks.size(), 4u);
  EXPECT_EQ(r.chunks_total, 4u);
  EXPECT_FALSE(r.chunks[0].cut);
  EXPECT_FALSE(r.chunks[2].done);
  // The clock did not move between the cut and the stop, so the cut lies exactly on the release.
  EXPECT_EQ(r.chunks[3].cut, 0.0);
  // After the finish nothing is current.
  timeline_.mark(Mark::TextDone);
  EXPECT_FALSE(timeline_.current_key_up());
}

TEST_F(Timeline, PasteOutcomesAndCancellation) {
  // Chord sent, only reads before it, the paste then settles: no receipt.
  begin(1);
  timeline_.mark_stop(latest_);
  timeline_.await_paste_read(1);
  // This read is stored although no chord exists yet. The chord follows 10 ms later, so the read
  // is too early to count as a receipt.
  timeline_.clipboard_read();
  step(10ms);
  timeline_.mark_chord(now());
  // A parked record already gives its wait, measured to the chord instead of to a read: 10 ms, or
  // 0.01 seconds.
  EXPECT_DOUBLE_EQ(*timeline_.finish_record(1, TimelineOutcome::Typed), 0.01);
  EXPECT_TRUE(written().empty());  // parked, waiting for a late read
  // Without a chord to compare, whatever is parked gets closed.
  timeline_.paste_settled(std::nullopt);
  EXPECT_EQ(last().paste_outcome, PasteOutcome::NoReceipt);
  EXPECT_FALSE(last().marks.paste_read);

  // No chord at all: legacy.
  begin(2);
  timeline_.finish_record(2, TimelineOutcome::Typed);
  EXPECT_EQ(last().paste_outcome, PasteOutcome::Legacy);

  // Cancelled after and before the key release.
  begin(3);
  timeline_.mark_stop(latest_);
  timeline_.finish_record(3, TimelineOutcome::Cancelled);
  // mark_stop set the key-up mark, and that mark is what tells the two cancellations apart.
  EXPECT_TRUE(last().esc_after_key_up);
  begin(4);
  timeline_.finish_record(4, TimelineOutcome::Cancelled);
  EXPECT_FALSE(last().esc_after_key_up);
  EXPECT_EQ(last().outcome, TimelineOutcome::Cancelled);
}

// Parks dictation `id` with its chord 10 ms after the release; returns the chord instant.
base::Instant park(LatencyTimeline& t, base::ManualClock& clock, DictationId id) {
  t.begin_record(id);
  t.mark_stop(id);
  // finish_record parks only the dictation that is being awaited, and mark_chord needs the awaited
  // id too, so this call must precede both.
  t.await_paste_read(id);
  clock.advance(10ms);
  const auto chord = clock.monotonic();
  t.mark_chord(chord);
  EXPECT_TRUE(t.finish_record(id, TimelineOutcome::Typed));
  return chord;
}

TEST_F(Timeline, EveryWayOutOfTheParkedSlot) {
  struct Case {
    const char* name;
    std::function<void(LatencyTimeline&, base::Instant chord)> leave;
    std::optional<PasteOutcome> outcome;  // nothing: still parked
  };
  // The parked dictation has id 100. Awaiting 500 or beginning 501 pushes it out, while awaiting
  // 100 again leaves it there. A settled chord must equal the parked one exactly; one millisecond
  // off changes nothing.
  const std::vector<Case> cases = {
      {"late read", [&](LatencyTimeline& t, base::Instant) { step(5ms), t.clipboard_read(); }, PasteOutcome::Ok},
      {"settled, same chord", [](LatencyTimeline& t, base::Instant c) { t.paste_settled(c); }, PasteOutcome::NoReceipt},
      {"settled, no chord", [](LatencyTimeline& t, base::Instant) { t.paste_settled(std::nullopt); },
       PasteOutcome::NoReceipt},
      {"settled, another chord", [](LatencyTimeline& t, base::Instant c) { t.paste_settled(c + 1ms); }, std::nullopt},
      {"another paste starts", [](LatencyTimeline& t, base::Instant) { t.await_paste_read(500); },
       PasteOutcome::NoReceipt},
      {"the same paste again", [](LatencyTimeline& t, base::Instant) { t.await_paste_read(100); }, std::nullopt},
      {"next recording", [&](LatencyTimeline& t, base::Instant) { t.begin_record(501); },
       PasteOutcome::NoReceipt},
  };
  DictationId id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A timeline of its own for each case keeps a record that stays parked from leaking into the
    // next one.
    LatencyTimeline t(LatencyTimeline::Options{&clock_, "1"});
    const auto chord = park(t, clock_, id);
    c.leave(t, chord);
    const auto records = t.recent();
    if (!c.outcome) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, TimelineOutcome::Typed);
    EXPECT_EQ(records[0].paste_outcome, c.outcome);
    // A read time is present only when the late read closed the record; every other way out leaves
    // it unset.
    EXPECT_EQ(records[0].marks.paste_read.has_value(), c.outcome == PasteOutcome::Ok);
  }

  // A second parked record pushes the first one out.
  LatencyTimeline t(LatencyTimeline::Options{&clock_, "1"});
  park(t, clock_, 1);
  // The begin inside this call already pushes dictation 1 out. Dictation 2 then takes the slot and
  // stays unwritten, so one record is found.
  park(t, clock_, 2);
  ASSERT_EQ(t.recent().size(), 1u);
  EXPECT_EQ(t.recent()[0].paste_outcome, PasteOutcome::NoReceipt);
}

TEST_F(Timeline, TheThirtyThirdClipboardReadIsNotStored) {
  // With 31 earlier reads, the one after the chord is number 32 and still fits. With 32 the list
  // is full, that read is dropped, and no receipt is found.
  for (int reads_before : {31, 32}) {
    SCOPED_TRACE(reads_before);
    LatencyTimeline t(LatencyTimeline::Options{&clock_, "1"});
    t.begin_record(1);
    t.await_paste_read(1);
    for (int i = 0; i < reads_before; ++i) t.clipboard_read();
    // The step puts the earlier reads strictly before the chord; a read at the chord's own instant
    // would count as a receipt.
    step(1ms);
    t.mark_chord(now());
    step(1ms);
    t.clipboard_read();
    t.finish_record(1, TimelineOutcome::Typed);
    // In the first round the record was already written at the finish, so this does nothing. In
    // the second it is parked, and this call writes it.
    t.paste_settled(std::nullopt);
    ASSERT_EQ(t.recent().size(), 1u);
    EXPECT_EQ(t.recent()[0].paste_outcome, reads_before == 31 ? PasteOutcome::Ok : PasteOutcome::NoReceipt);
  }
}

TEST_F(Timeline, OlderRecordsAreWrittenAsAbandoned) {
  // Still recording when the next dictation starts.
  begin(1);
  // Dictation 1 was never stopped, so a begin with a higher id closes it at once.
  begin(2);
  ASSERT_EQ(written().size(), 1u);
  EXPECT_EQ(last().outcome, TimelineOutcome::Abandoned);

  // Stopped records stay open until more than three are open.
  timeline_.mark_stop(latest_);
  for (DictationId id = 3; id <= 5; ++id) {
    begin(id);
    timeline_.mark_stop(latest_);
  }
  EXPECT_EQ(written().size(), 1u);  // 2, 3, 4 and 5 are open
  // Four stopped records are open at this point, one more than the three that may stay, so the
  // oldest is closed before 6 is added.
  begin(6);
  ASSERT_EQ(written().size(), 2u);
  EXPECT_EQ(last().outcome, TimelineOutcome::Abandoned);
  // Dictation 2 went; 3, 4 and 5 can still finish.
  EXPECT_FALSE(timeline_.finish_record(2, TimelineOutcome::Typed));
  // There is no wait, because the record has no text, chord or read mark. The same empty result
  // stands for an unknown id, so the next check confirms that the record was in fact written.
  EXPECT_TRUE(timeline_.finish_record(3, TimelineOutcome::Empty) == std::nullopt);
  EXPECT_EQ(last().outcome, TimelineOutcome::Empty);
}

}  // namespace
}  // namespace kvisl
