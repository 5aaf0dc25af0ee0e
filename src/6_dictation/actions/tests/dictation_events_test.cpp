// The dictation events' payloads and the cloud card.
#include <gtest/gtest.h>

#include "dictation_fixture.hpp"

namespace vimse::actions::testing {
namespace {

// The payload is built from plain arguments, with no application, so the stop moment is a fixed
// 100 s instead of a clock reading.
TEST(DictationEvents, TheCompletionPayloadMeasuresTheAudioAndTheWait) {
  const base::Instant stop{std::chrono::seconds(100)};
  auto e = transcription_complete_payload(TranscriptionOutcome::empty, 8000, stop, stop + 1500ms, std::nullopt,
                                          std::nullopt);
  // 8000 samples at 16000 a second give 0.5 s, and 1500 ms after the stop gives 1.5. Without a
  // text pair both text fields are still written, as empty strings. Comparing the whole JSON also
  // pins key names and their order.
  EXPECT_EQ(base::json::to_string(e),
            R"({"outcome":"empty","audio_seconds":0.5,"wait_seconds":1.5,"raw_text":"","text":""})");
  // The timeline's wait wins; a stop moment in the future waits zero.
  e = transcription_complete_payload(TranscriptionOutcome::typed, 16000, stop, stop + 2s, 0.25,
                                     std::make_pair(std::string("hei"), std::string("Hei.")));
  // The two moments lie 2 s apart, yet the 0.25 passed in is what gets reported.
  EXPECT_EQ(base::json::to_string(e),
            R"({"outcome":"typed","audio_seconds":1.0,"wait_seconds":0.25,"raw_text":"hei","text":"Hei."})");
  // Here the end lies 1 s before the stop; the difference of -1 s must come out as 0.0, not
  // negative.
  e = transcription_complete_payload(TranscriptionOutcome::failed, 0, stop + 1s, stop, std::nullopt, std::nullopt);
  EXPECT_EQ(e.wait_seconds, 0.0);
}

class DictationEventsSent : public DictationFixture {};

TEST_F(DictationEventsSent, ThePhaseIsAlwaysWorkingWithItsKind) {
  emit_stream_phase(*app_, true);
  emit_stream_phase(*app_, false);
  // The flag picks the kind: true gives "polishing", false "transcribing". The list is in sending
  // order.
  EXPECT_EQ(typed("stream-phase-event"), (std::vector<std::string>{R"({"phase":"working","kind":"polishing"})",
                                                                   R"({"phase":"working","kind":"transcribing"})"}));
  // A dictation without a timeline record still gets its event.
  emit_transcription_complete(*app_, TranscriptionOutcome::silent, 0, base::system_clock().monotonic(), 999);
  // Id 999 was never started in this test. The assertion must stop the test on no event, since
  // completion() is then empty and the next line dereferences it.
  ASSERT_EQ(completions().size(), 1u);
  EXPECT_EQ(completion()->outcome, TranscriptionOutcome::silent);
}

TEST_F(DictationEventsSent, ACardTellsItsReasonToEveryPage) {
  emit_sky_kort(*app_, SkyKortReason::nett, std::nullopt, false);
  emit_sky_kort(*app_, SkyKortReason::konto, std::nullopt, true);
  emit_sky_kort(*app_, SkyKortReason::mikrofon_nektet, std::nullopt, false);
  // The fixture records these through application listeners, apart from the typed events.
  // Comparing the full list also shows that no recording or transcription error was sent along.
  EXPECT_EQ(plain_events(), (std::vector<std::string>{R"(kvisl-sky-kort {"grunn":"nett","nullstilles":null,"skrevet":false})",
                                                      R"(kvisl-sky-kort {"grunn":"konto","nullstilles":null,"skrevet":true})",
                                                      R"(kvisl-sky-kort {"grunn":"mikrofon_nektet","nullstilles":null,"skrevet":false})"}));
  // These reasons are only checked for having a code; apart from konto, none is sent above.
  for (auto r : {SkyKortReason::konto, SkyKortReason::lang, SkyKortReason::server, SkyKortReason::opptatt,
                 SkyKortReason::mikrofon})
    EXPECT_FALSE(sky_kort_code(r).empty());
}

}  // namespace
}  // namespace vimse::actions::testing
