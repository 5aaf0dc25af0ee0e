// The live path through the real worker: a streamed take with its text events and final answer,
// the answers that send a take to batch, the refusals of start_stream, the live second hearing's
// thread, and the pieces and chunks modes with their fed-sample check. The update callback and
// the mode choice are tested on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "2_tools/audio_toolkit/chunking.hpp"
#include "2_tools/audio_toolkit/text/chinese.hpp"
#include "1_ground/bindings/event_sink.hpp"
#include "base/log.hpp"
#include "manager_fixture.hpp"
#include "3_managers/audio/recording_take.hpp"
#include "3_managers/transcription/hearing.hpp"
#include "3_managers/transcription/live/live_stream.hpp"
#include "3_managers/transcription/live/stream_pieces.hpp"
#include "3_managers/transcription/log_target.hpp"
#include "1_ground/settings/settings.hpp"
#include "1_ground/env/variables.hpp"

namespace vimse::transcription_testing {
namespace {

using namespace std::chrono_literals;

class LiveStream : public TranscriptionFixture {
 protected:
  void TearDown() override {
    ::unsetenv("KVISL_HOERING_LIVE");
    env::reread_dictation_switches();
    if (tm_) {
      audio::stop_live_stream(tm_->live_slots(), tm_->stream_flag());
      EXPECT_TRUE(test::eventually([&] { return tm_->active_stream().load() == 0; })) << "a live worker still runs";
    }
    TranscriptionFixture::TearDown();
  }

  void start_with(const std::string& id, bool streams, bool chunking = true, const std::string& sim = "") {
    ModelMap map;
    map.emplace(id, tone_model(id, "tone", {}, streams));
    settings_->update([&](AppSettings& s) {
      s.long_form_chunking = chunking;
      return true;
    });
    start_manager(std::move(map), test::real_workers(sim));
    ASSERT_TRUE(tm_->load_transcription_model(id));
  }

  // The take in four blocks, as the recorder's delivery thread hands them on.
  void feed(const std::vector<float>& audio) {
    const std::size_t block = (audio.size() + 3) / 4;
    for (std::size_t at = 0; at < audio.size(); at += block)
      tm_->push_live_samples(std::span<const float>(audio).subspan(at, std::min(block, audio.size() - at)));
  }

  // The stop's side: Finish with the take's length and the worker's answer (none: channel closed).
  std::optional<LiveReply> finish(std::uint64_t total) {
    auto live = tm_->live_slots().take_live_result();
    if (!live) return std::nullopt;
    auto [reply, answer] = base::make_channel<LiveReply>();
    EXPECT_TRUE(live->sender.send(LiveFinish{total, std::move(reply)}));
    live.reset();
    return answer.recv();
  }

  bool worker_ended() {
    return test::eventually([&] { return tm_->active_stream().load() == 0; });
  }

  std::vector<StreamTextEvent> text_events() const {
    std::vector<StreamTextEvent> out;
    for (const auto& e : events_->emitted())
      if (e.event == kStreamTextEvent) out.push_back(base::json::from_str<StreamTextEvent>(e.json).value());
    return out;
  }

  const TakeServices services_ = take_services();
  base::ManualClock manual_;  // the manager's clock where a test sets clock_ to it
};

TEST_F(LiveStream, StreamsTextEventsAndAnswersWithTheFinalText) {
  base::log::ScopedCapture logs;
  start_with("tone", true);
  start_stream(tm_, services_);
  feed(audio_);
  auto reply = finish(audio_.size());
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->kind, LiveReply::Kind::Transcript) << reply->error;
  EXPECT_EQ(reply->transcript->text, "hei verden");
  EXPECT_TRUE(reply->transcript->boundaries.empty());
  ASSERT_TRUE(worker_ended());
  EXPECT_FALSE(tm_->stream_flag().load());  // the ending worker cleared it

  // Every event carries both fields; the last one holds the words the engine heard so far.
  const auto texts = text_events();
  ASSERT_FALSE(texts.empty());
  for (const auto& e : events_->emitted())
    if (e.event == kStreamTextEvent) {
      EXPECT_NE(e.json.find("\"committed\":"), std::string::npos) << e.json;
      EXPECT_NE(e.json.find("\"tentative\":"), std::string::npos) << e.json;
    }
  EXPECT_TRUE(logs.contains("Live streaming transcription started (model 'tone', backend '"));
  EXPECT_TRUE(logs.contains("Live preview finalized in "));
}

TEST_F(LiveStream, TheTakeUsesTheLiveResultAndRaisesTheStreamFlag) {
  start_with("tone", true);
  start_stream(tm_, services_);
  feed(audio_);
  // The flag rises with the first text the current stream emits.
  ASSERT_TRUE(test::eventually([&] { return tm_->stream_flag().load(); }));
  auto take = audio::transcribe_take(tm_, audio_, services_, AppKind::Annet);
  ASSERT_TRUE(take) << take.error();
  EXPECT_EQ(take->raw_text, "hei verden");
  EXPECT_FALSE(tm_->live_slots().take_live_result()) << "the stop took the feed";
}

// An engine that decodes whole pieces works at every revision on the audio its stream has not
// settled; 45 s of speech without a sentence's pause is never settled by the tone engine. The
// stream ends at a gap between words once 20 s are open and the next piece gets its own, so no
// revision works on more than 30 s (the whole take, on one stream), no word is lost or split at
// a piece's end, and the preview carries the ended pieces' text. Sentences, which the engine
// settles at their pauses, keep the take on one stream. The worker feeds each piece's stream at
// most a second (and a block) ahead of the engine's answers, a new piece's from its start; the
// blocks come at once, faster than any engine, and the test's clock stands, so a slow machine
// only makes the take slower.
TEST_F(LiveStream, EachRevisionWorksOnTheOpenPieceOnly) {
  clock_ = &manual_;
  start_with("tone", true);
  struct Take {
    const char* words;
    std::uint64_t pieces_from, pieces_to, longest_from, longest_to;  // ms
  };
  for (const Take& t : {Take{" dette er en lang setning uten pause", 2, 3, 15'000, 30'000},
                        Take{" Dette er en prøve av en lang diktering.", 1, 1, 0, 10'000}}) {
    std::string words;
    while (transcribe::tools::encode_tones(words).samples.size() < 45 * 16000) words += t.words;
    const auto tones = transcribe::tools::encode_tones(words);
    const std::string expected = transcribe::tools::expected_text(tones, false);
    base::log::ScopedCapture logs;
    start_stream(tm_, services_);
    const std::size_t block = 2048;
    for (std::size_t at = 0; at < tones.samples.size(); at += block)
      tm_->push_live_samples(std::span<const float>(tones.samples).subspan(at, std::min(block, tones.samples.size() - at)));
    auto reply = finish(tones.samples.size());
    ASSERT_TRUE(reply) << t.words;
    ASSERT_EQ(reply->kind, LiveReply::Kind::Transcript) << reply->error;
    EXPECT_EQ(reply->transcript->text, expected) << t.words;

    std::uint64_t pieces = 0, longest = 0, behind = ~0ull;
    constexpr std::string_view kPieces = "Live preview pieces: ", kLongest = ", the longest revision on ",
                               kBehind = ", the engine at most ";
    for (const std::string& line : logs.messages()) {
      if (!line.starts_with(kPieces)) continue;
      pieces = std::stoull(line.substr(kPieces.size()));
      longest = std::stoull(line.substr(line.find(kLongest) + kLongest.size()));
      behind = std::stoull(line.substr(line.find(kBehind) + kBehind.size()));
    }
    EXPECT_LE(behind, (16000 + block) / 16) << t.words << ": the engine was " << behind << " ms behind the blocks fed";
    EXPECT_GE(pieces, t.pieces_from) << t.words;
    EXPECT_LE(pieces, t.pieces_to) << t.words;
    EXPECT_GE(longest, t.longest_from) << t.words;
    EXPECT_LE(longest, t.longest_to) << t.words << ": a revision worked on " << longest << " ms of audio";
    const auto texts = text_events();
    ASSERT_FALSE(texts.empty());
    const std::string parts[] = {texts.back().committed, texts.back().tentative};
    EXPECT_EQ(audio_toolkit::join_piece_texts(parts), expected) << t.words << ": the preview holds the whole take";
    ASSERT_TRUE(worker_ended());
  }
}

// An engine whose feeds stay unanswered ten seconds sends the take to batch; one that answers
// within them, however late in the take, keeps it live. The feeds are held and the test's clock
// counts the silence.
TEST_F(LiveStream, TenSecondsWithoutTheEngineAnsweringSendTheTakeToBatch) {
  base::log::ScopedCapture logs;
  test::HeldFeed held;
  clock_ = &manual_;
  start_with("tone", true, true, held.sim());
  manual_.wait_for_waiters(1);  // the idle watcher
  const auto tones = transcribe::tools::encode_tones(" dette er en prøve av en lang diktering.");
  ASSERT_GT(tones.samples.size(), 2 * 16000u) << "more than the second the engine may be behind";
  constexpr std::string_view kSilent = "The engine did not answer the live stream for 10 s; the take goes to batch";
  for (const auto wait : {9s, 10s}) {
    held.hold();
    start_stream(tm_, services_);
    feed(tones.samples);
    // The worker waits for the engine on the test's clock.
    ASSERT_TRUE(test::eventually([&] { return manual_.waiters() >= 2; }));
    manual_.advance(wait);
    if (wait == 10s) ASSERT_TRUE(test::eventually([&] { return logs.contains(kSilent); }));
    held.release();
    auto reply = finish(tones.samples.size());
    ASSERT_TRUE(reply);
    if (wait == 9s) {
      ASSERT_EQ(reply->kind, LiveReply::Kind::Transcript) << reply->error;
      EXPECT_EQ(reply->transcript->text, transcribe::tools::expected_text(tones, false));
      EXPECT_FALSE(logs.contains(kSilent));
    } else {
      EXPECT_EQ(reply->kind, LiveReply::Kind::UseBatch);
    }
    ASSERT_TRUE(worker_ended());
  }
}

// The first dictation after a minute's pause warms the engine up one second into the take; the
// stream goes on beside it, so both takes show their preview to the end.
TEST_F(LiveStream, TwoDictationsAMinuteApartBothStreamToTheEnd) {
  base::log::ScopedCapture logs;
  clock_ = &manual_;
  base::ManualClock& manual = manual_;
  start_with("tone", true);
  manual.wait_for_waiters(1);  // the idle watcher
  const std::size_t half = audio_.size() / 2;
  // The take's text events.
  auto dictate = [&](bool warms_up) -> std::vector<StreamTextEvent> {
    const std::size_t before = text_events().size();
    start_stream(tm_, services_);
    feed(std::vector<float>(audio_.begin(), audio_.begin() + static_cast<std::ptrdiff_t>(half)));
    // The stream has begun and shows text before the warm-up's second is up.
    EXPECT_TRUE(test::eventually([&] { return text_events().size() > before; }));
    if (warms_up) {
      manual.wait_for_waiters(2);
      manual.advance(1s);
      EXPECT_TRUE(test::eventually([&] { return logs.contains("Warm-up after 65s idle took "); }));
    }
    feed(std::vector<float>(audio_.begin() + static_cast<std::ptrdiff_t>(half), audio_.end()));
    auto reply = finish(audio_.size());
    EXPECT_TRUE(reply && reply->kind == LiveReply::Kind::Transcript);
    if (reply && reply->transcript) EXPECT_EQ(reply->transcript->text, "hei verden");
    EXPECT_TRUE(worker_ended());
    const auto all = text_events();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  };
  const auto first = dictate(false);
  EXPECT_FALSE(logs.contains("Warm-up after"));
  manual.advance(65s);
  const auto second = dictate(true);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(second, first);
  EXPECT_FALSE(logs.contains("falling back to batch transcription"));
}

TEST_F(LiveStream, SilenceGivesUseBatch) {
  base::log::ScopedCapture logs;
  start_with("tone", true);
  start_stream(tm_, services_);
  const auto quiet = transcribe::tools::silence(1000);
  feed(quiet);
  auto reply = finish(quiet.size());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, LiveReply::Kind::UseBatch);
  EXPECT_TRUE(logs.contains("Live transcription produced no text; retrying in batch"));
}

TEST_F(LiveStream, AFailedFinalizeFallsBackToBatchAndACancelFailsTheTake) {
  base::log::ScopedCapture logs;
  start_with("tone", true, true, "fail=stream_finalize:1:8");
  start_stream(tm_, services_);
  feed(audio_);
  auto reply = finish(audio_.size());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, LiveReply::Kind::UseBatch);
  EXPECT_TRUE(logs.contains("Live transcription could not be finalized; falling back to batch transcription"));
  ASSERT_TRUE(worker_ended());
  EXPECT_EQ(tm_->current_model_id(), "tone") << "the engine still holds the model";

  // A cancel between the begin and the finalize: the engine answers Cancelled.
  start_stream(tm_, services_);
  feed(audio_);
  // Once the stream shows text it has begun under the old generation.
  ASSERT_TRUE(test::eventually([&] { return tm_->stream_flag().load(); }));
  tm_->engine().supervisor->generation.fetch_add(1);
  reply = finish(audio_.size());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, LiveReply::Kind::Failed);
  EXPECT_EQ(reply->error, kDecodeCancelledText);
  EXPECT_TRUE(logs.contains("Live transcription finalize stopped: transcription was cancelled"));
}

TEST_F(LiveStream, BlocksDroppedFromAFullFeedSendTheTakeToBatch) {
  base::log::ScopedCapture logs;
  start_with("tone", true);
  start_stream(tm_, services_);
  feed(audio_);
  // The worker's feed as the stop takes it, with the drops its full channel counted.
  auto live = tm_->live_slots().take_live_result();
  ASSERT_TRUE(live);
  live->dropped->store(3);
  auto [reply, answer] = base::make_channel<LiveReply>();
  ASSERT_TRUE(live->sender.send(LiveFinish{audio_.size(), std::move(reply)}));
  live.reset();
  auto got = answer.recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, LiveReply::Kind::UseBatch);
  EXPECT_TRUE(logs.contains("Live feed dropped 3 audio blocks while the engine was behind; transcribing in batch"));
}

TEST(LiveFeedBound, AFullFeedDropsAndCountsWithoutWaiting) {
  base::log::ScopedCapture logs;
  LiveStreamSlots slots;
  auto [sender, receiver] = base::make_channel<LiveFeedMessage>(2);
  LiveFeed feed{std::move(sender)};
  auto dropped = feed.dropped;
  slots.set_live_feed(std::move(feed));
  const std::vector<float> block(512, 0.1f);
  for (int i = 0; i < 5; ++i) slots.push_live_samples(block);
  EXPECT_EQ(dropped->load(), 3u);
  EXPECT_EQ(logs.messages(kTranscriptionLogTarget),
            std::vector<std::string>{"Live feed full (the engine is behind the recording); dropping its audio blocks"});
  EXPECT_TRUE(receiver.try_recv());
  EXPECT_TRUE(receiver.try_recv());
  EXPECT_FALSE(receiver.try_recv());
  // The stop is not held up by a full feed either: the feed closes when the stop lets it go.
  for (int i = 0; i < 2; ++i) slots.push_live_samples(block);
  std::atomic<bool> flag{true};
  audio::stop_live_stream(slots, flag);
  EXPECT_FALSE(flag.load());
  std::size_t queued = 0;
  while (receiver.recv()) ++queued;
  EXPECT_EQ(queued, 2u) << "two blocks and no Stop; then the feed is closed";
}

TEST_F(LiveStream, WithoutALoadedModelTheTakeGoesToBatch) {
  base::log::ScopedCapture logs;
  ModelMap map;
  map.emplace("tone", tone_model("tone"));
  start_manager(std::move(map));
  start_stream(tm_, services_);
  ASSERT_TRUE(worker_ended());
  EXPECT_FALSE(tm_->live_slots().live_active().load());
  EXPECT_FALSE(tm_->live_slots().take_live_result());
  EXPECT_TRUE(logs.contains("Live preview: model '' is not a loaded engine_binding model"));
}

TEST_F(LiveStream, RefusesASecondStreamAndTakesTheFeedOnce) {
  base::log::ScopedCapture logs;
  start_with("tone", true);
  start_stream(tm_, services_);
  const std::uint64_t first = tm_->active_stream().load();
  EXPECT_EQ(first, 1u);
  start_stream(tm_, services_);
  EXPECT_TRUE(logs.contains("start_stream called while a stream worker is already active"));
  EXPECT_EQ(tm_->active_stream().load(), first);

  auto live = tm_->live_slots().take_live_result();
  ASSERT_TRUE(live);
  EXPECT_FALSE(tm_->live_slots().take_live_result());
  // The worker still runs until it hears the end: a new stream is refused although the feed is gone.
  start_stream(tm_, services_);
  EXPECT_EQ(tm_->stream_counter().load(), 2u);
  (void)live->sender.send(LiveStop{});
  live.reset();
  ASSERT_TRUE(worker_ended());
  start_stream(tm_, services_);
  EXPECT_EQ(tm_->active_stream().load(), 2u);
}

TEST_F(LiveStream, OfStartsThatRaceOneStartsAWorkerAndEveryOtherWarns) {
  base::log::ScopedCapture logs;
  start_with("tone", true);
  constexpr int kStarts = 8;
  std::atomic<int> ready{0};
  std::vector<std::thread> starters;
  for (int i = 0; i < kStarts; ++i)
    starters.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kStarts) std::this_thread::yield();  // all start together
      start_stream(tm_, services_);
    });
  for (auto& t : starters) t.join();
  const auto warnings = logs.messages(kTranscriptionLogTarget);
  const auto count = [&](std::string_view line) { return std::count(warnings.begin(), warnings.end(), line); };
  // A start that came too late saw the running worker; one that passed the check beside the
  // winner lost the race for the stream number.
  EXPECT_EQ(count("start_stream called while a stream worker is already active") +
                count("start_stream lost a race with another stream worker"),
            kStarts - 1);
  const std::uint64_t running = tm_->active_stream().load();
  EXPECT_NE(running, 0u);
  EXPECT_LT(running, tm_->stream_counter().load());
  ASSERT_TRUE(tm_->live_slots().take_live_result());
  EXPECT_FALSE(tm_->live_slots().take_live_result()) << "one feed";
}

TEST_F(LiveStream, TheLiveHearingStartsUnlessSwitchedOff) {
  hearing_available_ = true;
  ModelMap map;
  map.emplace("tone", tone_model("tone"));
  map.emplace(std::string(kSecondHearingModelId), tone_model(std::string(kSecondHearingModelId)));
  start_manager(std::move(map));
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  ASSERT_TRUE(loaded_model_info(tm_->hearing_engine()));

  ::setenv("KVISL_HOERING_LIVE", "0", 1);
  env::reread_dictation_switches();
  start_stream(tm_, services_);
  EXPECT_FALSE(tm_->live_slots().take_stream_worker());
  audio::stop_live_stream(tm_->live_slots(), tm_->stream_flag());
  ASSERT_TRUE(worker_ended());

  ::setenv("KVISL_HOERING_LIVE", "1", 1);
  env::reread_dictation_switches();
  start_stream(tm_, services_);
  auto hearing = tm_->live_slots().take_stream_worker();
  ASSERT_TRUE(hearing);
  (void)hearing->send(HearingStop{});
}

TEST_F(LiveStream, PiecesGiveTheLiveResultOnlyForTheWholeTake) {
  base::log::ScopedCapture logs;
  start_with(kBase, false);
  start_stream(tm_, services_);
  feed(audio_);
  auto reply = finish(audio_.size());
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->kind, LiveReply::Kind::Transcript) << reply->error;
  EXPECT_EQ(reply->transcript->text, "hei verden");
  EXPECT_TRUE(logs.contains("Live dictation pieces started (model '" + kBase + "')"));
  EXPECT_TRUE(logs.contains(" dictation pieces were decoded while recording"));
  ASSERT_TRUE(worker_ended());

  // Blocks that reached the take before the stream began: the live result does not cover it.
  start_stream(tm_, services_);
  feed(audio_);
  reply = finish(audio_.size() + 1600);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, LiveReply::Kind::UseBatch);
  EXPECT_TRUE(logs.contains(fmt::format("Live pieces saw {} of the recording's {} samples; transcribing it in batch",
                                        audio_.size(), audio_.size() + 1600)));
}

TEST_F(LiveStream, StopWhilePiecesDecodeAnswersNothing) {
  start_with(kBase, false);
  start_stream(tm_, services_);
  auto live = tm_->live_slots().take_live_result();
  ASSERT_TRUE(live);
  auto [reply, answer] = base::make_channel<LiveReply>();
  (void)live->sender.send(LiveSamples{audio_});
  (void)live->sender.send(LiveStop{});
  // A Finish queued behind the Stop is never read.
  (void)live->sender.send(LiveFinish{audio_.size(), std::move(reply)});
  live.reset();
  EXPECT_FALSE(answer.recv()) << "the worker ended without an answer";
  ASSERT_TRUE(worker_ended());
}

TEST_F(LiveStream, ChunksJoinTheWindowsOfTheTake) {
  base::log::ScopedCapture logs;
  start_with("plain", false);
  start_stream(tm_, services_);
  feed(audio_);
  auto reply = finish(audio_.size());
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->kind, LiveReply::Kind::Transcript) << reply->error;
  EXPECT_EQ(reply->transcript->text, "hei verden");
  EXPECT_TRUE(logs.contains("Live long-form chunking started (model 'plain')"));
  ASSERT_TRUE(worker_ended());

  start_stream(tm_, services_);
  feed(audio_);
  reply = finish(audio_.size() * 2);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, LiveReply::Kind::UseBatch);
  EXPECT_TRUE(logs.contains("Live chunks saw "));
}

TEST_F(LiveStream, AChunkFailureWhileRecordingGivesUseBatch) {
  base::log::ScopedCapture logs;
  start_with("plain", false, true, "fail=run:1+:8");
  start_stream(tm_, services_);
  // More than a window and its margin, so a window is decoded (and fails) while recording.
  std::vector<float> take;
  while (take.size() < 800'000) take.insert(take.end(), audio_.begin(), audio_.end());
  feed(take);
  auto reply = finish(take.size());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, LiveReply::Kind::UseBatch);
  EXPECT_TRUE(logs.contains("Chunk decoding stopped: "));
  EXPECT_TRUE(logs.contains("Live chunks failed ("));
}

// A detector whose frame's probability is the frame's first sample, so a block carries its own.
class SampleIsProbability final : public audio_toolkit::ScoringVadDetector {
 public:
  base::Result<audio_toolkit::VadFrame, std::string> push_frame(std::span<const float>) override {
    return audio_toolkit::VadFrame::noise();
  }
  std::size_t frame_size() const override { return 512; }
  void reset() override {}
  base::Result<std::vector<float>, std::string> frame_probabilities(std::span<const float> samples) override {
    std::vector<float> out;
    for (std::size_t at = 0; at + 512 <= samples.size(); at += 512) out.push_back(samples[at]);
    return out;
  }
};

// Where a stream's piece ends: the sample count of the open audio at which push() first says so,
// for audio given as runs of (seconds, probability) fed in 512-sample blocks.
TEST(StreamPieces, EndAtAPauseAtAGapOrAtTheLongestBound) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, float>> runs;
    bool detector = true;
    std::uint64_t settled = 0;  // the engine's settled samples, as every update reports them
    std::optional<double> ends_at;  // seconds; none: not in the audio given
  };
  const Case cases[] = {
      {"a pause of 0.3 s after 10 s", {{12.0, 0.9f}, {0.32, 0.1f}, {5.0, 0.9f}}, true, 0, 12.32},
      {"a pause before 10 s does not end it", {{8.0, 0.9f}, {0.64, 0.1f}, {1.0, 0.9f}}, true, 0, std::nullopt},
      {"a word's gap after 20 s", {{21.0, 0.9f}, {0.032, 0.4f}, {5.0, 0.9f}}, true, 0, 21.032},
      {"a dip above the speech threshold is no gap", {{21.0, 0.9f}, {0.032, 0.6f}, {10.0, 0.9f}}, true, 0, 30.0},
      {"speech without a gap ends at 30 s", {{35.0, 0.9f}}, true, 0, 30.0},
      {"without a detector only at 30 s", {{12.0, 0.9f}, {1.0, 0.1f}, {22.0, 0.9f}}, false, 0, 30.0},
      {"audio the engine settled is not open", {{12.0, 0.9f}, {1.0, 0.1f}, {22.0, 0.9f}}, true, 1u << 30, std::nullopt},
  };
  for (const Case& c : cases) {
    const bool detector = c.detector;
    StreamPieceBounds bounds([detector]() -> base::Result<std::unique_ptr<audio_toolkit::ScoringVadDetector>, std::string> {
      if (!detector) return base::err(std::string("no detector here"));
      return std::unique_ptr<audio_toolkit::ScoringVadDetector>(std::make_unique<SampleIsProbability>());
    });
    std::vector<float> audio;
    for (const auto& [seconds, p] : c.runs) audio.resize(audio.size() + static_cast<std::size_t>(seconds * 16000), p);
    std::optional<double> ended;
    for (std::size_t at = 0; at < audio.size() && !ended; at += 512) {
      const auto block = std::span<const float>(audio).subspan(at, std::min<std::size_t>(512, audio.size() - at));
      if (bounds.push(block, c.settled)) ended = static_cast<double>(at + block.size()) / 16000.0;
    }
    if (c.ends_at) {
      ASSERT_TRUE(ended) << c.name;
      EXPECT_NEAR(*ended, *c.ends_at, 0.033) << c.name;
      EXPECT_EQ(bounds.length(), 0u) << c.name << ": the next piece begins empty";
    } else {
      EXPECT_FALSE(ended) << c.name << " ended at " << ended.value_or(0);
    }
  }
}

TEST(LiveMode, FollowsTheModelAndTheChunkingSetting) {
  struct Case {
    bool streams;
    bool long_form;
    std::string id;
    bool chunking;
    LiveMode mode;
  };
  const Case cases[] = {
      {true, true, kBase, true, LiveMode::Streaming},
      {false, true, kBase, false, LiveMode::DictationPieces},
      {false, true, "plain", true, LiveMode::BatchOnly},  // takes long input itself
      {false, false, "plain", true, LiveMode::LongFormChunking},
      {false, false, "plain", false, LiveMode::BatchOnly},
  };
  for (const auto& c : cases) {
    LoadedInfo loaded;
    loaded.capabilities.supports_streaming = c.streams;
    loaded.supports_long_form = c.long_form;
    AppSettings settings;
    settings.long_form_chunking = c.chunking;
    EXPECT_EQ(choose_live_mode(loaded, c.id, settings), c.mode) << c.id << " " << c.streams << c.long_form;
  }
}

FeedOutcome update_with(std::optional<std::pair<std::string, std::string>> text) {
  FeedOutcome out;
  if (text) out.text = StreamText{text->first + text->second, text->first, text->second};
  out.update.revision = 3;
  out.update.input_received_ms = 1200;
  return out;
}

TEST(StreamUpdate, EmitsOnlyUpdatesWithTextAndBothFields) {
  auto sink = std::make_shared<bindings::RecordingEventSink>(std::vector<std::string>{"main", "pill"});
  auto state = new_stream_callback_state(sink, {}, ChineseScript::AsTranscribed, std::string("nb"));
  int raised = 0;
  state.on_text = [&] { ++raised; };
  on_stream_update(state, update_with(std::nullopt));
  EXPECT_TRUE(sink->emitted().empty());
  EXPECT_EQ(state.stats->stats.revision, 3u);
  EXPECT_EQ(state.stats->stats.input_received_ms, 1200u);

  on_stream_update(state, update_with(std::pair{std::string(), std::string("hei")}));
  const auto emitted = sink->emitted();
  ASSERT_EQ(emitted.size(), 2u);  // to every page
  EXPECT_EQ(emitted[0].event, kStreamTextEvent);
  EXPECT_EQ(emitted[0].json, R"({"committed":"","tentative":"hei"})");
  EXPECT_EQ(state.stats->stats.updates_emitted, 1u);
  EXPECT_EQ(raised, 1);
}

TEST(StreamUpdate, ChineseIsConvertedOnceTheJoinedPreviewIsDetected) {
  auto sink = std::make_shared<bindings::RecordingEventSink>(std::vector<std::string>{"main"});
  auto state = new_stream_callback_state(sink, {"zh", "en"}, ChineseScript::Simplified, std::nullopt);
  ASSERT_TRUE(state.needs_detection);
  const std::string short_text = "這是";  // two characters: too short to detect
  on_stream_update(state, update_with(std::pair{short_text, std::string("一個")}));
  EXPECT_FALSE(state.target);
  EXPECT_EQ(sink->emitted().back().json, R"({"committed":"這是","tentative":"一個"})");

  const std::string committed = "這是一個測試";
  const std::string tentative = "句子，我們說話";
  on_stream_update(state, update_with(std::pair{committed, tentative}));
  ASSERT_TRUE(state.target);
  EXPECT_EQ(*state.target, audio_toolkit::ChineseTextKind::Mandarin);
  const auto expected = StreamTextEvent{
      audio_toolkit::convert_chinese_script(committed, audio_toolkit::ChineseTextKind::Mandarin,
                                            ChineseScript::Simplified),
      audio_toolkit::convert_chinese_script(tentative, audio_toolkit::ChineseTextKind::Mandarin,
                                            ChineseScript::Simplified)};
  EXPECT_NE(expected.committed, committed) << "the conversion changed nothing";
  EXPECT_EQ(sink->emitted().back().json, base::json::to_string(expected));

  // A named stream language needs no detection.
  auto named = new_stream_callback_state(sink, {}, ChineseScript::Simplified, std::string("yue"));
  EXPECT_FALSE(named.needs_detection);
  EXPECT_EQ(named.target, audio_toolkit::ChineseTextKind::Cantonese);
}

}  // namespace
}  // namespace vimse::transcription_testing

namespace vimse::transcription_testing {
namespace {

// By hand (not in CI): --gtest_also_run_disabled_tests --gtest_filter='*StopToTranscript*'.
// A 20 s take fed at recording speed while the stream decodes, against the batch run of the same
// take: the time from the stop to the transcript should be at most a quarter of the batch time.
class LiveBenchmark : public LiveStream {};

TEST_F(LiveBenchmark, DISABLED_StopToTranscriptAgainstBatch) {
  start_with("tone", true);
  std::string text;
  std::vector<float> take;
  while (take.size() < 20u * 16000u) {
    text += "hei verden dette er en prøve fra kvisla ";
    take = transcribe::tools::encode_tones(text).samples;
  }
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };

  const auto batch_start = Clock::now();
  auto batch = tm_->transcribe_once(tm_->engine().supervisor->generation.load(), take, {}, "tone");
  const double batch_ms = ms(Clock::now() - batch_start);
  ASSERT_TRUE(batch);

  start_stream(tm_, services_);
  const std::size_t block = 1600;  // 100 ms, as the recorder delivers
  for (std::size_t at = 0; at < take.size(); at += block) {
    tm_->push_live_samples(std::span<const float>(take).subspan(at, std::min(block, take.size() - at)));
    std::this_thread::sleep_for(100ms);  // the recorder's pace, which the measured figure is about
  }
  const auto stop = Clock::now();
  auto reply = finish(take.size());
  const double live_ms = ms(Clock::now() - stop);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->kind, LiveReply::Kind::Transcript) << reply->error;
  EXPECT_EQ(reply->transcript->text, batch->text);
  std::printf("take %.1f s: batch %.1f ms, stop to transcript %.1f ms (%.1f %%)\n", take.size() / 16000.0, batch_ms,
              live_ms, 100.0 * live_ms / batch_ms);
  EXPECT_LE(live_ms, batch_ms / 4);
}

}  // namespace
}  // namespace vimse::transcription_testing
