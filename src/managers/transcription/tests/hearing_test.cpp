// The second hearing of a take through the real worker: the pending slot, the decode on the
// second-hearing engine, the empty answer and late load when that model is missing, and the
// cases that register nothing.
#include <gtest/gtest.h>

#include "log.hpp"
#include "manager_fixture.hpp"
#include "managers/transcription/hearing.hpp"

namespace vimse::transcription_testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Runs load_hearing_model against a real manager and reads the outcome from the process-wide slot.
// A test sets hearing_available_, calls start to choose whether the second-hearing model is
// registered, loads "tone" where a main model is needed, and then takes the pending entry. Because
// the slot outlives a single test, it is emptied before and after each one. Waits on the answer
// channel have a time limit, so a missing answer fails the test instead of hanging it.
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
    ModelMap map;
    map.emplace("tone", tone_model("tone"));
    if (with_hearing_model)
      map.emplace(std::string(kSecondHearingModelId), tone_model(std::string(kSecondHearingModelId)));
    start_manager(std::move(map));
  }

  std::optional<PendingSecondHearing> take_pending() {
    auto slot = pending_second_hearing().lock();
    auto out = std::move(*slot);
    // A moved-from optional still counts as filled; without the reset a second call would return a
    // hollow entry instead of none.
    slot->reset();
    return out;
  }
};

TEST_F(Hearing, DecodesTheTakeOnTheSecondHearingEngine) {
  base::log::ScopedCapture logs;
  hearing_available_ = true;
  start(true);
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  // Loading the main model also brought up the hearing engine, which is what sends the take down
  // the decoding path.
  ASSERT_TRUE(loaded_model_info(tm_->hearing_engine()));

  const auto started = SteadyClock::now();
  load_hearing_model(tm_, audio_, started, take_services());
  auto pending = take_pending();
  ASSERT_TRUE(pending);
  // The start time is handed through unchanged, so a reader can tell which take the entry belongs
  // to.
  EXPECT_EQ(pending->take_start, started);
  EXPECT_DOUBLE_EQ(pending->audio_seconds, static_cast<double>(audio_.size()) / 16000.0);
  auto answer = pending->result.recv_timeout(std::chrono::seconds(10));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "hei verden");
  EXPECT_TRUE(test::eventually([&] { return logs.contains("Second hearing: 1 window(s), "); }));
}

// Both models are loaded throughout, so only the two early checks can keep the slot empty: first
// the missing audio, then the switched-off polish.
TEST_F(Hearing, RegistersNothingWithoutThePolishOrWithoutAudio) {
  start(true);
  hearing_available_ = true;
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  load_hearing_model(tm_, {}, SteadyClock::now(), take_services());
  EXPECT_FALSE(take_pending());
  hearing_available_ = false;
  load_hearing_model(tm_, audio_, SteadyClock::now(), take_services());
  EXPECT_FALSE(take_pending());
}

TEST_F(Hearing, AMissingModelAnswersEmptyAndLoadsItForTheNextTake) {
  base::log::ScopedCapture logs;
  hearing_available_ = true;
  start(false);
  // Before any main load there is nothing to load the second-hearing model with.
  load_hearing_model(tm_, audio_, SteadyClock::now(), take_services());
  auto pending = take_pending();
  ASSERT_TRUE(pending);
  // The "?" stands in for a timeout or a closed channel, so the check passes only if an empty
  // answer was really sent.
  EXPECT_EQ(pending->result.recv_timeout(std::chrono::seconds(1)).value_or(HearingResult{"?", 0}).text, "");

  // This load leaves a backend and device choice behind, which the later call needs to load the
  // missing model.
  ASSERT_TRUE(tm_->load_transcription_model("tone"));  // the second-hearing model is not there yet
  ASSERT_FALSE(loaded_model_info(tm_->hearing_engine()));
  {
    // The inner block releases the registry lock before the next hearing starts; the late load on
    // the other thread may need the registry too.
    auto registry = models_->registry().lock();
    registry->emplace(std::string(kSecondHearingModelId), tone_model(std::string(kSecondHearingModelId)));
  }
  load_hearing_model(tm_, audio_, SteadyClock::now(), take_services());
  pending = take_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->result.recv_timeout(std::chrono::seconds(1)).value_or(HearingResult{"?", 0}).text, "");
  // The load runs on its own thread after the empty answer, so its result has to be polled for.
  EXPECT_TRUE(test::eventually([&] { return loaded_model_info(tm_->hearing_engine()).has_value(); }));
}

// Both takes decode, but each has its own channel, so the first text cannot turn up as the second
// one's answer.
TEST_F(Hearing, ALaterTakeReplacesTheEarlierOne) {
  hearing_available_ = true;
  start(true);
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  const auto first = SteadyClock::now();
  load_hearing_model(tm_, audio_, first, take_services());
  // A start time one second later tells the two entries apart without any waiting.
  const auto second = first + std::chrono::seconds(1);
  const auto other = transcribe::tools::encode_tones("en annen tekst").samples;
  load_hearing_model(tm_, other, second, take_services());
  auto pending = take_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->take_start, second);
  auto answer = pending->result.recv_timeout(std::chrono::seconds(10));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "en annen tekst");
}

}  // namespace
}  // namespace vimse::transcription_testing
