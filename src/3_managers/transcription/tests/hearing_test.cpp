// The second hearing of a take through the real worker: the pending slot, the decode on the
// second-hearing engine, the empty answer and late load when that model is missing, and the
// cases that register nothing.
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "manager_fixture.hpp"
#include "3_managers/transcription/hearing.hpp"
#include "1_ground/settings/settings.hpp"
#include "base/thread.hpp"

namespace vimse::transcription_testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The pending slot is reached through a free function and so outlives a single test. It is emptied
// on both sides of each test, so that no test finds a hearing left by another.
class Hearing : public TranscriptionFixture {
 protected:
  void SetUp() override {
    TranscriptionFixture::SetUp();
    pending_second_hearing().lock()->reset();
  }
  void TearDown() override {
    pending_second_hearing().lock()->reset();
    TranscriptionFixture::TearDown();
  }

  // The main model "tone", with the second-hearing model in the registry or not.
  void start(bool with_hearing_model) {
    // Registers models but loads none, so a test can look at the state before the first main load.
    ModelMap map;
    map.emplace("tone", tone_model("tone"));
    if (with_hearing_model)
      map.emplace(std::string(kSecondHearingModelId), tone_model(std::string(kSecondHearingModelId)));
    start_manager(std::move(map));
  }

  // The main model "tone" and the second-hearing model, both loaded, the workers started with `sim`.
  void start_loaded(const std::string& sim = "") {
    // Only "tone" is loaded by name. The last assertion checks that this load also brought the
    // second-hearing model into its own engine, which the live tests need before they send audio.
    hearing_available_ = true;
    ModelMap map;
    map.emplace("tone", tone_model("tone"));
    map.emplace(std::string(kSecondHearingModelId), tone_model(std::string(kSecondHearingModelId)));
    start_manager(std::move(map), test::real_workers(sim));
    ASSERT_TRUE(tm_->load_transcription_model("tone"));
    ASSERT_TRUE(loaded_model_info(tm_->hearing_engine()));
  }

  // The live hearing of `take` in blocks, on a thread of its own; its feed's sender.
  base::Sender<HearingFeed> hear(const std::vector<float>& take) {
    auto [sender, receiver] = base::make_channel<HearingFeed>();
    auto loaded = loaded_model_info(tm_->hearing_engine());
    // The lambda is mutable because it moves its captured engine and receiver on into hear_live;
    // captures of a plain lambda are const and could not be moved from.
    auto thread = base::spawn_thread("kvisl-hearing-live", 0,
                                     [engine = tm_->hearing_engine(), receiver = std::move(receiver)]() mutable {
                                       hear_live(std::move(engine), std::move(receiver), RunOptions{},
                                                 VadBackend::Silero, take_services());
                                     });
    EXPECT_TRUE(thread);
    // Nobody joins the thread. A test learns the outcome through the reply channel it sends with
    // HearingFinish.
    thread->detach();
    // One second of sound at 16 kHz. The last block may be shorter: a take of 40,000 samples goes
    // out as 16,000, 16,000 and 8,000.
    const std::size_t block = 16'000;
    for (std::size_t at = 0; at < take.size(); at += block)
      (void)sender.send(HearingSamples{std::vector<float>(take.begin() + at,
                                                          take.begin() + std::min(take.size(), at + block))});
    // The explicit move is needed because sender is a structured binding, which a return statement
    // does not move from by itself.
    return std::move(sender);
  }

  // A take longer than one hearing window and its margin.
  std::vector<float> long_take() const {
    // Adds whole copies of audio_ until there are at least 640,000 samples, 40 s at 16 kHz, so no
    // phrase is cut at the end. An empty audio_ would make the loop endless.
    std::vector<float> take;
    while (take.size() < 640'000) take.insert(take.end(), audio_.begin(), audio_.end());
    return take;
  }

  // Asks for the result and waits for it without a time limit. The answer is empty when the
  // reply's sender is dropped unused, which StopBeforeFinishGivesNoReply checks for a stopped
  // hearing.
  std::optional<HearingResult> finish(base::Sender<HearingFeed> feed) {
    auto [reply, answer] = base::make_channel<HearingResult>(1);
    (void)feed.send(HearingFinish{std::move(reply)});
    // Lets go of this end of the feed before the blocking wait, so the hearing is not left with a
    // sender that will send no more.
    feed = {};
    return answer.recv();
  }

  // The slot is reset after the move because a moved-from optional still counts as filled, and the
  // next call would find a hollow entry. Both steps happen under one lock.
  std::optional<PendingSecondHearing> take_pending() {
    auto slot = pending_second_hearing().lock();
    auto out = std::move(*slot);
    slot->reset();
    return out;
  }
};

TEST_F(Hearing, DecodesTheTakeOnTheSecondHearingEngine) {
  base::log::ScopedCapture logs;
  hearing_available_ = true;
  start(true);
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  ASSERT_TRUE(loaded_model_info(tm_->hearing_engine()));

  const auto started = SteadyClock::now();
  load_hearing_model(tm_, audio_, started, take_services(), AppKind::Annet);
  // The slot is filled by the time load_hearing_model returns; the text itself comes later through
  // the entry's result channel.
  auto pending = take_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->take_start, started);
  EXPECT_DOUBLE_EQ(pending->audio_seconds, static_cast<double>(audio_.size()) / 16000.0);
  auto answer = pending->result.recv_timeout(std::chrono::seconds(10));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "hei verden");
  // Polled, since the log line may be written after the answer has been received.
  EXPECT_TRUE(test::eventually([&] { return logs.contains("Second hearing: 1 window(s), "); }));
}

TEST_F(Hearing, RegistersNothingWithoutThePolishOrWithoutAudio) {
  start(true);
  hearing_available_ = true;
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  // With the model loaded and the hearing available, the empty take is the only reason left to
  // register nothing. The second call turns this round: real audio, but the hearing is not
  // available.
  load_hearing_model(tm_, {}, SteadyClock::now(), take_services(), AppKind::Annet);
  EXPECT_FALSE(take_pending());
  hearing_available_ = false;
  load_hearing_model(tm_, audio_, SteadyClock::now(), take_services(), AppKind::Annet);
  EXPECT_FALSE(take_pending());
}

TEST_F(Hearing, AMissingModelAnswersEmptyAndLoadsItForTheNextTake) {
  base::log::ScopedCapture logs;
  hearing_available_ = true;
  start(false);
  // Before any main load there is nothing to load the second-hearing model with.
  load_hearing_model(tm_, audio_, SteadyClock::now(), take_services(), AppKind::Annet);
  // An entry is registered even with no model to decode with, so whoever takes it gets a quick
  // empty answer instead of finding no entry.
  auto pending = take_pending();
  ASSERT_TRUE(pending);
  // The "?" stands in for a timeout, so an answer that never came cannot pass for an empty text.
  EXPECT_EQ(pending->result.recv_timeout(std::chrono::seconds(1)).value_or(HearingResult{"?", 0}).text, "");

  ASSERT_TRUE(tm_->load_transcription_model("tone"));  // the second-hearing model is not there yet
  ASSERT_FALSE(loaded_model_info(tm_->hearing_engine()));
  {
    // The inner block releases the registry lock before the next call, which has to find the new
    // entry to load it.
    auto registry = models_->registry().lock();
    registry->emplace(std::string(kSecondHearingModelId), tone_model(std::string(kSecondHearingModelId)));
  }
  load_hearing_model(tm_, audio_, SteadyClock::now(), take_services(), AppKind::Annet);
  pending = take_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->result.recv_timeout(std::chrono::seconds(1)).value_or(HearingResult{"?", 0}).text, "");
  // The load goes on after the empty answer, so this take gains nothing from it; the engine is
  // polled until the model is there for the next one.
  EXPECT_TRUE(test::eventually([&] { return loaded_model_info(tm_->hearing_engine()).has_value(); }));
}

TEST_F(Hearing, ALaterTakeReplacesTheEarlierOne) {
  hearing_available_ = true;
  start(true);
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  const auto first = SteadyClock::now();
  load_hearing_model(tm_, audio_, first, take_services(), AppKind::Annet);
  // A start time made one second later differs from the first for certain, whatever the resolution
  // of the clock.
  const auto second = first + std::chrono::seconds(1);
  const auto other = transcribe::tools::encode_tones("en annen tekst").samples;
  // The first entry is deliberately not taken, so this call meets a full slot and must overwrite
  // it. The different phrase proves that the answer belongs to the second take too.
  load_hearing_model(tm_, other, second, take_services(), AppKind::Annet);
  auto pending = take_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->take_start, second);
  auto answer = pending->result.recv_timeout(std::chrono::seconds(10));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "en annen tekst");
}

TEST_F(Hearing, LiveHearingOfAShortTakeDecodesOnlyTheFlushedWindow) {
  base::log::ScopedCapture logs;
  start_loaded();
  // Samples and the finish request travel through the same channel in order, so the whole take is
  // read before the finish.
  auto result = finish(hear(audio_));
  ASSERT_TRUE(result);
  // The expected text passes through the same normalising as the hearing's own, so the test does
  // not depend on what that does to the phrase.
  EXPECT_EQ(result->text, normalize_hearing_text("hei verden", take_services(), AppKind::Annet));
  EXPECT_GE(result->elapsed_ms, 0);
  EXPECT_TRUE(logs.contains("Second hearing (live): 0 window(s) before key-up, 1 after, "));
}

TEST_F(Hearing, LiveHearingDecodesWindowsBeforeKeyUp) {
  base::log::ScopedCapture logs;
  start_loaded();
  // At 40 s the take fills a window while samples are still arriving, so one decode comes before
  // the finish request.
  auto result = finish(hear(long_take()));
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->text);
  // A search instead of a comparison, because the take repeats the phrase and the text holds more
  // than one copy.
  EXPECT_NE(result->text->find(normalize_hearing_text("hei verden", take_services(), AppKind::Annet)), std::string::npos)
      << *result->text;
  EXPECT_TRUE(logs.contains("Second hearing (live): 1 window(s) before key-up, "));
  EXPECT_FALSE(logs.contains(", failed"));
}

TEST_F(Hearing, OneFailedLiveWindowLeavesNoText) {
  base::log::ScopedCapture logs;
  start_loaded("fail=run:1:8");  // the first run of each worker fails, later ones would not
  auto result = finish(hear(long_take()));
  ASSERT_TRUE(result);
  // The text is unset, not empty: one lost window discards the whole hearing, even where other
  // windows could be decoded.
  EXPECT_FALSE(result->text);
  EXPECT_TRUE(logs.contains("Second hearing decode stopped ("));
  EXPECT_TRUE(logs.contains(" ms after key-up, failed"));
}

TEST_F(Hearing, StopBeforeFinishGivesNoReply) {
  start_loaded();
  auto feed = hear(audio_);
  // Built by hand instead of through finish(), because the stop has to enter the feed ahead of the
  // finish request.
  auto [reply, answer] = base::make_channel<HearingResult>(1);
  (void)feed.send(HearingStop{});
  (void)feed.send(HearingFinish{std::move(reply)});  // never read
  feed = {};
  // The reply's sender sits inside the unread finish message, so recv comes back empty once that
  // message is destroyed with the feed.
  EXPECT_FALSE(answer.recv());
}

TEST_F(Hearing, TheTakeEndAsksTheLiveHearingFirst) {
  start_loaded();
  // The slot holds the feed's sender, the only handle through which the running hearing can be
  // asked to finish.
  tm_->live_slots().set_stream_worker(hear(audio_));
  load_hearing_model(tm_, audio_, SteadyClock::now(), take_services(), AppKind::Annet);
  // An empty slot shows that load_hearing_model took the sender out itself, so the answer below
  // comes from the live hearing.
  EXPECT_FALSE(tm_->live_slots().take_stream_worker()) << "the take's end took the live hearing";
  auto pending = take_pending();
  ASSERT_TRUE(pending);
  auto answer = pending->result.recv_timeout(std::chrono::seconds(10));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, normalize_hearing_text("hei verden", take_services(), AppKind::Annet));
}

}  // namespace
}  // namespace vimse::transcription_testing
