// A dictation on the desktop, end to end, through the built kvisla in a scratch home that picks
// the tone test model with onboarding done: the page's start-up calls, notepad in front with text
// on the clipboard, left Ctrl and left Win held while a tone-coded sentence plays into the
// microphone, the real worker's transcript typed into notepad, the history row, the clipboard
// given back, and a clean exit on SIGTERM. Once on the simulated microphone, once on PulseAudio's
// (a server of the test's own), where the start and stop sounds must reach the output.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>
#include <cstring>
#include <future>

#include <fmt/core.h>

#include "base/json.hpp"
#include "kvisla_run.hpp"
#include "output_monitor.hpp"
#include "3_managers/transcription/take.hpp"
#include "platform/testing/pulse_server.hpp"
#include "tools/tone_encoder.hpp"
#include "tools/wav_writer.hpp"

namespace kvisla_e2e {
namespace {

constexpr std::string_view kSentence = "Hei, dette er en test av diktering klokka 14.";
constexpr std::string_view kEarlierClipboard = "det som lå der fra før";

// What the take's text stage makes of what the tone model hears, for a document program
// (notepad), with the stored text settings' defaults and the built-in word list.
std::string expected_typed_text(const transcribe::tools::ToneAudio& audio) {
  const std::string heard = transcribe::tools::expected_text(audio, false);
  return vimse::norwegian_text_stage(heard, {}, kvisl::TextSettings{}, vimse::AppKind::Dokument);
}

std::string keys(std::initializer_list<std::pair<const char*, bool>> records) {
  std::string out = "{\"keys\":[";
  bool first = true;
  for (const auto& [key, down] : records) {
    out += fmt::format("{}{{\"key\":\"{}\",\"down\":{}}}", first ? "" : ",", key, down ? "true" : "false");
    first = false;
  }
  return out + "]}";
}

class DesktopDictation : public ::testing::Test {
 protected:
  void SetUp() override {
    audio_ = transcribe::tools::encode_tones(kSentence, {.sample_rate = 48000});
    expected_ = expected_typed_text(audio_);
    ASSERT_FALSE(expected_.empty());
    wav_ = run_.root() / "sentence.wav";
    std::string error;
    ASSERT_TRUE(transcribe::tools::write_wav(wav_.string(), audio_.samples, 48000, transcribe::tools::WavFormat::Pcm16,
                                             &error))
        << error;
    // The scratch home: the tone model chosen, onboarding done.
    std::ofstream(run_.data_dir() / "settings_store.json")
        << R"({"settings":{"selected_model":"kvisl-tone-test","onboarding_completed":true}})";
  }

  // Everything up to the held keys: the page's start-up calls, notepad in front, the clipboard.
  void prepare() {
    const auto unready = run_.notepad_in_front();
    ASSERT_FALSE(unready) << *unready;
    ASSERT_EQ(run_.post("/test/clipboard", "{\"text\":" + base::json::quote(kEarlierClipboard) + "}").first, 200);
  }

  // After the keys were let go: the typed text everywhere it belongs, then a clean exit.
  void check_outcome() {
    const auto complete = run_.event("transcription-complete-event");
    ASSERT_TRUE(complete) << "no transcription-complete-event\n" << run_.current_log();
    EXPECT_EQ(json_string(*complete, "outcome"), "typed") << *complete;
    EXPECT_EQ(json_string(*complete, "text"), expected_) << *complete;
    const auto [status, front] = run_.get("/test/foreground");
    EXPECT_EQ(json_string(front, "exe"), "notepad.exe");
    EXPECT_EQ(json_string(front, "text"), expected_) << front;

    // The clipboard comes back once the paste has settled (the restore sends no event).
    std::string clipboard;
    EXPECT_TRUE(base::testing::await_state(
        "the earlier clipboard back",
        [&] { return (clipboard = json_string(run_.get("/test/clipboard").second, "text")) == kEarlierClipboard; },
        [&] { return "the clipboard holds \"" + clipboard + "\""; }, 20ms));

    const std::vector<int> workers = run_.workers();
    EXPECT_FALSE(workers.empty()) << "the engine worker was never seen";
    EXPECT_EQ(run_.terminate(), 0) << run_.log();
    // The worker ends when its input closes with the exit; it may take a moment to notice.
    // An orphan's end sends this process nothing.
    EXPECT_TRUE(base::testing::await_state(
        "the engine workers ended", [&] { return run_.workers().empty(); },
        [&] { return std::to_string(run_.workers().size()) + " workers left after the exit"; }));

    SQLite::Database db = run_.history_db();
    SQLite::Statement row(db, "SELECT transcription_text, app_kind FROM transcription_history ORDER BY id DESC");
    ASSERT_TRUE(row.executeStep()) << "no history row";
    EXPECT_EQ(row.getColumn(0).getString(), expected_);
    EXPECT_EQ(row.getColumn(1).getString(), "dokument");
    EXPECT_FALSE(row.executeStep()) << "one dictation, one row";
  }

  KvislaRun run_;
  transcribe::tools::ToneAudio audio_;
  std::string expected_;
  fs::path wav_;
};

TEST_F(DesktopDictation, ASentenceOnTheSimulatedMicrophoneIsTypedIntoNotepad) {
  const auto failed = run_.start({});
  ASSERT_FALSE(failed) << *failed;
  prepare();
  if (HasFatalFailure()) return;

  ASSERT_EQ(run_.post("/test/keys", keys({{"ctrl_left", true}, {"super_left", true}})).first, 200);
  ASSERT_TRUE(run_.event("recording-state-event")) << "the chord started no take\n" << run_.current_log();
  const auto [played, answer] = run_.post("/test/microphone?wait=1", slurp(wav_), "audio/wav");
  ASSERT_EQ(played, 200) << answer << "\n" << run_.current_log();
  ASSERT_EQ(run_.post("/test/keys", keys({{"super_left", false}, {"ctrl_left", false}})).first, 200);
  check_outcome();
}

// A quit while a take is still being transcribed ends the program and its engine worker within a
// second: the engine is held in the take's work (as a long take's backlog holds it), and neither
// the program nor the worker waits for that work to end.
TEST_F(DesktopDictation, AQuitWhileATakeIsTranscribedEndsWithinASecond) {
  const fs::path hold = run_.root() / "hold-the-engine";
  std::ofstream(hold) << "held";
  const auto failed = run_.start({"KVISL_TRANSCRIBE_SIM=hold=" + hold.string(), "VIMSE_LOG=debug"});
  ASSERT_FALSE(failed) << *failed;
  prepare();
  if (HasFatalFailure()) return;
  ASSERT_EQ(run_.post("/test/keys", keys({{"ctrl_left", true}, {"super_left", true}})).first, 200);
  ASSERT_TRUE(run_.event("recording-state-event")) << "the chord started no take\n" << run_.current_log();
  ASSERT_EQ(run_.post("/test/microphone?wait=1", slurp(wav_), "audio/wav").first, 200);
  ASSERT_EQ(run_.post("/test/keys", keys({{"super_left", false}, {"ctrl_left", false}})).first, 200);
  // The take's processing waits for the held engine.
  ASSERT_TRUE(run_.log_shows("Recording stopped and samples retrieved")) << run_.current_log();
  ASSERT_FALSE(run_.workers().empty()) << "no engine worker runs";

  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(run_.terminate(), 0) << run_.log();
  std::vector<int> left;
  while (!(left = run_.workers()).empty() && std::chrono::steady_clock::now() - asked < 5s)
    std::this_thread::sleep_for(10ms);  // an orphan's end sends this process nothing
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_EQ(left, std::vector<int>{}) << "workers left after the exit";
  EXPECT_LT(took, 1s) << "the quit took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms\n" << run_.log();
}

TEST_F(DesktopDictation, OnPulseAudioTheSentenceIsHeardAndTheStartAndStopSoundsPlay) {
  if (auto missing = platform::testing::PulseServer::missing_program())
    GTEST_SKIP() << *missing << " is not installed: the PulseAudio dictation is skipped";
  platform::testing::PulseServer pulse;
  auto started = pulse.start();
  ASSERT_TRUE(started) << started.error();
  // The output's monitor, recorded all along: what kvisla plays.
  const OutputMonitor monitor(pulse);
  ASSERT_TRUE(monitor.recording()) << monitor.error();

  const auto failed = run_.start({"KVISL_TEST_MICROPHONE=pulse", "PULSE_SERVER=" + pulse.server_address()});
  ASSERT_FALSE(failed) << *failed;
  ASSERT_NE(run_.log().find("Recording and playing through PulseAudio"), std::string::npos) << run_.log();
  // The simulated microphone is not in use here.
  EXPECT_EQ(run_.post("/test/microphone", slurp(wav_), "audio/wav").first, 409);
  prepare();
  if (HasFatalFailure()) return;

  const std::size_t before_start = monitor.size();
  ASSERT_EQ(run_.post("/test/keys", keys({{"ctrl_left", true}, {"super_left", true}})).first, 200);
  // The start sound, before the sentence: the take is listening once it has played.
  ASSERT_TRUE(monitor.wait_for_sound(before_start)) << "no start sound on kvisl_out.monitor\n" << run_.current_log();

  auto feed = pulse.run("paplay", {"-d", "kvisl_feed", wav_.string()});
  ASSERT_TRUE(feed) << feed.error();
  ASSERT_TRUE((*feed)->wait());
  // The sentence has played, but its end may still be on the way to the take.
  const auto [heard, why] = run_.get("/test/heard");
  ASSERT_EQ(heard, 200) << why << "\n" << run_.current_log();
  const std::size_t before_stop = monitor.size();
  ASSERT_EQ(run_.post("/test/keys", keys({{"super_left", false}, {"ctrl_left", false}})).first, 200);
  check_outcome();

  EXPECT_TRUE(monitor.wait_for_sound(before_stop)) << "no stop sound on kvisl_out.monitor";
}

}  // namespace
}  // namespace kvisla_e2e
