// A dictation from the key press to the paste step: the real coordinator, recording manager,
// engine worker with the tone model and history, the microphone playing a tone-coded sentence.
#include <gtest/gtest.h>

#include "6_dictation/actions/action_map.hpp"
#include "3_managers/history/page_ops.hpp"
#include "5_desktop/shortcut/operation_cancel.hpp"
#include "3_managers/history/history_ops.hpp"
#include "dictation_fixture.hpp"
#include "small_disk.hpp"
#include "tools/tone_encoder.hpp"
#include "base/unicode.hpp"

namespace vimse::actions::testing {
namespace {

class DictationRoad : public DictationFixture {};

TEST_F(DictationRoad, APressAndAReleaseTypeTheSpokenSentenceAndKeepIt) {
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  start_coordinator();
  base::log::ScopedCapture logs;

  handle_shortcut(*app_, "transcribe", "ctrl+super", true);
  ASSERT_TRUE(wait_until("the take live", [&] { return rm_->take_live.load(); }));
  // The take is the press's dictation's: a microphone failure in it would mark that dictation.
  EXPECT_EQ(rm_->take_dictation_id.load(), dictations_->load());
  auto stream = backend_->wait_for_stream();
  for (std::size_t at = 0; at < audio_.size(); at += 480)
    stream->push(std::span<const float>(audio_).subspan(at, std::min<std::size_t>(480, audio_.size() - at)));
  // The release comes once the pill shows streamed text, as after a spoken sentence: whether the
  // pill turns to "transcribing" or stays live depends on that, so the test does not leave it to
  // how fast the engine answers.
  ASSERT_TRUE(wait_until("the stream started", [&] { return tm_->stream_flag().load(); }));
  handle_shortcut(*app_, "transcribe", "ctrl+super", false);

  ASSERT_TRUE(wait_until("a completion", [&] { return !completions().empty(); }));
  ASSERT_TRUE(wait_until("the take's processing ended", [&] { return !take_processing.load(); }));
  const auto done = completion();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->outcome, TranscriptionOutcome::typed);
  EXPECT_EQ(done->raw_text, "hei verden");
  EXPECT_NE(base::unicode::to_lower(done->text).find("verden"), std::string::npos) << done->text;
  EXPECT_EQ(completions().size(), 1u);

  // One row names the take's WAV file, and the event's audio length is the row's.
  ASSERT_EQ(history_rows(), 1);
  const std::string file = sql("SELECT file_name FROM transcription_history;");
  EXPECT_EQ(file, "vimse-1772000000.wav");
  EXPECT_EQ(sql("SELECT transcription_text FROM transcription_history;"), done->text);
  EXPECT_EQ(recordings(), std::vector<std::string>{"vimse-1772000000.wav"});
  const long audio_ms = std::stol(sql("SELECT audio_ms FROM transcription_history;"));
  EXPECT_EQ(static_cast<long>(done->audio_seconds * 1000.0 + 1e-6), audio_ms);
  EXPECT_GE(done->audio_seconds, static_cast<double>(audio_.size() - 512) / 16000.0);

  // The pill followed the take, live until its end, and said it was working; the text never
  // reached the log.
  EXPECT_EQ(pill(), (std::vector<std::string>{"streaming", "ended"}));
  EXPECT_EQ(typed("stream-phase-event"), std::vector<std::string>{R"({"phase":"working","kind":"transcribing"})"});
  bool redacted = false;
  for (const auto& line : logs.messages()) {
    EXPECT_EQ(base::unicode::to_lower(line).find("verden"), std::string::npos) << line;
    redacted = redacted || (line.find("Transcription completed in") != std::string::npos &&
                               line.find("'[REDACTED]'") != std::string::npos);
  }
  EXPECT_TRUE(redacted);
}

// A full disk: the dictation is typed, but neither its WAV file nor its row find room ("database or
// disk is full"). The user is told why in Norwegian, and the text and the take are held; once there
// is room, the next dictation stores the held one first, under its own time and with its audio.
TEST_F(DictationRoad, ADictationOnAFullDiskIsHeldUntilThereIsRoomAndTheUserIsToldWhy) {
  fakes::SmallDisk disk(dir_ / "disk", 4 << 20);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  // The history's file and the recordings move onto the small disk; the fixture's paths lead there.
  fs::copy_file(dir_ / "history.db", disk.path() / "history.db");
  fs::remove(dir_ / "history.db");
  fs::create_symlink(disk.path() / "history.db", dir_ / "history.db");
  fs::remove(dir_ / "recordings");
  fs::create_directory(disk.path() / "recordings");
  fs::create_symlink(disk.path() / "recordings", dir_ / "recordings");
  settings_->update([](AppSettings& s) {
    s.app_language = "nb";
    return true;
  });
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  start_coordinator();

  disk.fill();
  press_play_and_release();
  ASSERT_TRUE(wait_until("one completion and the take's processing ended", [&] { return completions().size() == 1 && !take_processing.load(); }));
  const auto first = completion();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->outcome, TranscriptionOutcome::typed);
  EXPECT_EQ(history_rows(), 0);
  EXPECT_EQ(history::unsaved_dictation_count(*history_), 1u);
  const auto told = plain_events();
  const std::string line =
      "transcription-error \"Diktatet ble ikke lagret i historikken fordi disken er full. Teksten og lyden er tatt vare "
      "på så lenge programmet er åpent, og lagres ved neste diktat når det er plass igjen.\"";
  EXPECT_NE(std::find(told.begin(), told.end(), line), told.end()) << ::testing::PrintToString(told);

  disk.unfill();
  history_clock_.advance(5s);
  press_play_and_release();
  ASSERT_TRUE(wait_until("two completions and the take's processing ended", [&] { return completions().size() == 2 && !take_processing.load(); }));
  EXPECT_EQ(history::unsaved_dictation_count(*history_), 0u);
  EXPECT_EQ(sql("SELECT file_name, timestamp, transcription_text FROM transcription_history ORDER BY id;"),
            "vimse-1772000000.wav|1772000000|" + first->text + "\nvimse-1772000005.wav|1772000005|" + completion()->text);
  // The held take's audio was written when its row was.
  for (const char* name : {"vimse-1772000000.wav", "vimse-1772000005.wav"})
    EXPECT_GT(fs::file_size(dir_ / "recordings" / name), 44u) << name;
}

// A signs out and B signs in while A's dictation is still with the cloud: the dictation is A's, as
// whoever was signed in at its start. Its row, its statistics and its kept audio are A's, and B's
// pages hear nothing of it.
TEST_F(DictationRoad, ADictationIsTheOwnersWhoStartedItWhoeverSignsInMeanwhile) {
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  settings_->update([](AppSettings& s) {
    s.kvisl.privacy.audio_retention = ::kvisl::AudioRetention::Off;  // the take stays in memory
    return true;
  });
  start_coordinator();
  sky_->mode = FakeSky::Mode::Take;
  sky_->text = "A sin hemmelige diktat";
  sky_->hold = std::make_shared<Gate>();
  sign_in("user-a");

  press_play_and_release();
  ASSERT_TRUE(wait_until("the cloud dictation asked for", [&] { return sky_->dictations.load() == 1; }));
  sign_in(std::nullopt);
  sign_in("user-b");
  sky_->hold->release();

  ASSERT_TRUE(wait_until("one history row and the take's processing ended", [&] { return history_rows() == 1 && !take_processing.load(); }));
  EXPECT_EQ(sql("SELECT transcription_text, eier FROM transcription_history;"), "A sin hemmelige diktat|user-a");
  EXPECT_EQ(sql("SELECT eier, dictations FROM kvisl_stats_day;"), "user-a|1");
  EXPECT_TRUE(typed("history-update-payload").empty());
  // The take kept in memory is the row's, and so A's: B finds no recording of it.
  const std::int64_t id = std::stoll(sql("SELECT id FROM transcription_history;"));
  ASSERT_TRUE(history_->kept_take().lock()->has_value());
  EXPECT_EQ((*history_->kept_take().lock())->history_id, id);
  const std::int64_t ids[] = {id};
  EXPECT_EQ(history::entries_with_recording(*history_, ids).value(), std::vector<std::int64_t>{});
  sign_in("user-a");
  EXPECT_EQ(history::entries_with_recording(*history_, ids).value(), std::vector<std::int64_t>{id});
}

// B signs in between the key press and its release: the dictation is A's, whose it was when the
// key went down, not whoever is signed in at the stop.
TEST_F(DictationRoad, ASignInBetweenThePressAndTheReleaseLeavesTheDictationTheStartersOwn) {
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  start_coordinator();
  sky_->mode = FakeSky::Mode::Take;
  sky_->text = "A sin diktat";
  sign_in("user-a");

  handle_shortcut(*app_, "transcribe", "ctrl+super", true);
  ASSERT_TRUE(wait_until("the take live", [&] { return rm_->take_live.load(); }));
  sign_in("user-b");
  auto stream = backend_->wait_for_stream();
  for (std::size_t at = 0; at < audio_.size(); at += 480)
    stream->push(std::span<const float>(audio_).subspan(at, std::min<std::size_t>(480, audio_.size() - at)));
  handle_shortcut(*app_, "transcribe", "ctrl+super", false);

  ASSERT_TRUE(wait_until("one history row and the take's processing ended", [&] { return history_rows() == 1 && !take_processing.load(); }));
  EXPECT_EQ(sql("SELECT transcription_text, eier FROM transcription_history;"), "A sin diktat|user-a");
  EXPECT_TRUE(typed("history-update-payload").empty());
}

// A's take fails once B has signed in (the cloud hands it back, and the local model is gone by
// then): the row kept for a later try, with its audio, is A's.
TEST_F(DictationRoad, ATakeThatFailsAfterASwitchIsKeptForTheStarter) {
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  start_coordinator();
  sky_->card = SkyKortReason::nett;
  sky_->hold = std::make_shared<Gate>();
  sign_in("user-a");

  press_play_and_release();
  ASSERT_TRUE(wait_until("the cloud dictation asked for", [&] { return sky_->dictations.load() == 1; }));
  sign_in("user-b");
  tm_->unload_model();
  settings_->update([](AppSettings& s) {
    s.selected_model = "missing";
    return true;
  });
  sky_->hold->release();

  ASSERT_TRUE(wait_until("one history row and the take's processing ended", [&] { return history_rows() == 1 && !take_processing.load(); }));
  ASSERT_EQ(completion()->outcome, TranscriptionOutcome::failed);
  EXPECT_EQ(sql("SELECT file_name, transcription_text, eier FROM transcription_history;"),
            "vimse-1772000000-venter.wav||user-a");
  EXPECT_TRUE(typed("history-update-payload").empty());
}

// Escape sent with the release: the cancel gets in before the stop runs. The take has one
// ending, the cancel's; the stop finds it over and says nothing.
TEST_F(DictationRoad, ACancelThatGetsInBeforeTheStopLeavesTheTakeOneEnding) {
  ASSERT_TRUE(tm_->load_transcription_model("tone"));
  auto action = find_shortcut_action("transcribe");
  ASSERT_TRUE(action);
  action->start(*app_, "transcribe", "ctrl+super");
  ASSERT_TRUE(wait_until("the take live", [&] { return rm_->take_live.load(); }));
  cancel_current_operation(*app_);
  action->stop(*app_, "transcribe", "ctrl+super");
  ASSERT_TRUE(wait_until("the take's processing ended", [&] { return !take_processing.load(); }));
  EXPECT_TRUE(completions().empty()) << "the stop gave the cancelled take a second ending";
}

}  // namespace
}  // namespace vimse::actions::testing
