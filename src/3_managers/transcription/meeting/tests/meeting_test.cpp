// Meeting transcription with tone-coded tracks made by kvisl-tone, the real worker in engines of
// the meeting's own, and a scripted MeetingProgress: the model choice, the mix of the two tracks,
// yielding to a dictation, stops, a partner that does not load and silence.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "base/log.hpp"
#include "merge.hpp"
#include "3_managers/transcription/meeting/meeting.hpp"
#include "3_managers/transcription/tests/manager_fixture.hpp"
#include "1_ground/settings/settings.hpp"
#include "base/thread.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"

namespace vimse::transcription_testing {
namespace {

using meeting::MeetingOutcome;
using Kind = MeetingOutcome::Kind;
const std::string kMedium = "nb-whisper-medium-q5_0";

// A dictation as the meeting sees it. The watcher's questions come from another thread: the
// first `dictations` of them that find a decode running start a dictation, which ends after the
// loop has waited `waits` times. With a gate (the worker's hold file) every run is held out until
// the last of those dictations has ended, so each one finds its run still running however slow
// the machine; a new count of dictations after the first window closes the gate again.
class ScriptedProgress final : public meeting::MeetingProgress {
 public:
  bool dictation_active() override {
    if (std::this_thread::get_id() != loop_) {
      if (watcher_fails) {
        release();
        throw std::runtime_error("the dictation state failed");
      }
      if (!dictating_ && dictations > 0) {
        --dictations;
        dictating_ = true;
      }
      return dictating_;
    }
    if (always_dictating) return true;
    if (dictating_ && ++waited_ > waits) {
      dictating_ = false;
      waited_ = 0;
      if (dictations == 0) release();
    }
    return dictating_;
  }
  bool keep_going() override { return ++questions_ <= stop_after_questions; }
  void report_progress(double done, double total) override {
    if (loop_fails && done > 0) throw std::runtime_error("the progress report failed");
    std::lock_guard lock(mutex_);
    reports.emplace_back(done, total);
    if (done > 0 && after_first_window) {
      dictations = *after_first_window;
      after_first_window.reset();
      hold();
    }
  }

  void hold() {
    if (gate) std::ofstream(*gate).put('x');
  }
  void release() {
    if (gate) fs::remove(*gate);
  }

  std::atomic<int> dictations{0};
  // The dictations still to come once the first window is decoded.
  std::optional<int> after_first_window;
  int waits = 2;
  bool always_dictating = false;
  // The watcher's first question throws (and lets the held runs go); the loop's first report
  // after a window throws.
  bool watcher_fails = false;
  bool loop_fails = false;
  int stop_after_questions = 1 << 30;
  std::optional<fs::path> gate;
  std::mutex mutex_;
  std::vector<std::pair<double, double>> reports;

 private:
  const std::thread::id loop_ = std::this_thread::get_id();
  std::atomic<bool> dictating_{false};
  int waited_ = 0;
  std::atomic<int> questions_{0};
};

class Meeting : public TranscriptionFixture {
 protected:
  // A track made by kvisl-tone: the words after `lead_ms` of silence, and `tail_ms` after them.
  fs::path track(const std::string& name, const std::string& words, int lead_ms = 300, int tail_ms = 300) {
    const fs::path out = dir_ / name;
    const fs::path tool = fs::path(test::kvisla_path()).parent_path() / "kvisl-tone";
    const std::string cmd = "'" + tool.string() + "' --lead " + std::to_string(lead_ms) + " --tail " +
                            std::to_string(tail_ms) + " -o '" + out.string() + "' " + words;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  }
  fs::path silent_track(const std::string& name, double seconds) {
    const fs::path out = dir_ / name;
    EXPECT_TRUE(audio_toolkit::save_wav_file(out, transcribe::tools::silence(seconds * 1000)));
    return out;
  }

  void models(bool verbatim, bool partner, bool medium) {
    ModelMap map;
    if (verbatim) map.emplace(kVerbatim, tone_model(kVerbatim));
    if (partner) map.emplace(kBase, tone_model(kBase, "tone-marks"));
    if (medium) map.emplace(kMedium, tone_model(kMedium));
    map.emplace("tone", tone_model("tone"));
    models_ = std::shared_ptr<model::ModelManager>(manager(std::move(map)));
  }

  meeting::MeetingServices services(std::string sim = "") {
    meeting::MeetingServices s;
    s.read_settings = [this] { return settings_->read(); };
    s.models = models_;
    s.resources = take_services().resources();
    s.engines = EngineThreadOptions{test::real_workers(std::move(sim)),
                                    test::short_timeouts(std::chrono::seconds(20), std::chrono::seconds(20))};
    s.gpu_forced_off = [] { return false; };
    s.clock = meeting_clock_;
    return s;
  }

  // 150 cancellations of the first window, which is then decoded, and `second` of the second
  // window (a long pause parts them), each dictation over after one wait of the loop.
  MeetingOutcome run_with_cancellations(int second);

  MeetingOutcome run(const fs::path& mic, const fs::path& system, std::string sim = "") {
    auto opened = meeting::open_meeting_audio(mic, system);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    if (!opened) return {};
    total_ = opened->total_samples;
    return meeting::transcribe_meeting(services(std::move(sim)), opened->reader, opened->total_samples, progress_);
  }

  // The transcript of words as the meeting's text pipeline leaves it.
  static std::string normalised(const std::string& words) { return meeting::normalize_meeting_text(words, std::nullopt); }

  void TearDown() override {
    // The meeting's engines end on their own once their handles are gone.
    EXPECT_TRUE(test::eventually([&] { return test::thread_count() <= threads_before_; }));
    TranscriptionFixture::TearDown();
  }

  // Holds the workers' runs out until the scripted dictations are over; the workers' sim setting.
  std::string held_runs() {
    progress_.gate = dir_ / "hold";
    progress_.hold();
    return "hold=" + progress_.gate->string();
  }

  ScriptedProgress progress_;
  const base::Clock* meeting_clock_ = nullptr;  // the meeting's waits; none: the system's
  std::uint64_t total_ = 0;
};

// The meeting's waits and polls at a hundredth of their length: the same steps, sooner.
class HurriedClock final : public base::Clock {
 public:
  base::Instant monotonic() const override { return base::system_clock().monotonic(); }
  base::Instant boot_time() const override { return base::system_clock().boot_time(); }
  base::WallTime wall() const override { return base::system_clock().wall(); }
  void sleep_for(base::Nanos d) const override { std::this_thread::sleep_for(d / 100); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, base::Instant deadline,
                  const std::function<bool()>& pred) const override {
    return base::system_clock().wait_until(lock, cv, deadline, pred);
  }
};

TEST_F(Meeting, TheModelIsTheVerbatimOneWithItsPartnerElseTheMediumOneElseNone) {
  struct Case {
    bool verbatim, partner, medium;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {true, true, true, kVerbatim},
      {true, true, false, kVerbatim},
      {true, false, true, kMedium},  // the verbatim model's partner is missing
      {false, true, true, kMedium},
      {false, false, false, std::nullopt},
  };
  ::unsetenv("KVISL_MOTE_MODELL");
  for (const Case& c : cases) {
    fs::remove_all(models_dir_);
    fs::create_directories(models_dir_);
    models(c.verbatim, c.partner, c.medium);
    EXPECT_EQ(meeting::meeting_transcription_model(*models_), c.chosen)
        << c.verbatim << c.partner << c.medium;
  }
  ::setenv("KVISL_MOTE_MODELL", "tone", 1);
  EXPECT_EQ(meeting::meeting_transcription_model(*models_), "tone");
  ::unsetenv("KVISL_MOTE_MODELL");

  // Without an answer the selected model serves.
  set_settings("tone", true);
  auto out = run(track("mic.wav", "hei"), dir_ / "none.wav");
  ASSERT_EQ(out.kind, Kind::Finished) << out.error;
  EXPECT_EQ(out.transcript.model_id, "tone");
}

TEST_F(Meeting, AMicrophoneTrackAloneWithThePartnersMarks) {
  models(true, true, false);
  base::log::ScopedCapture logs;
  auto out = run(track("mic.wav", "Hei verden."), dir_ / "missing.wav");
  ASSERT_EQ(out.kind, Kind::Finished) << out.error;
  EXPECT_EQ(out.transcript.model_id, kVerbatim);
  EXPECT_EQ(out.transcript.text, normalised(kvisl_text::merge_piece_texts("hei verden", "Hei verden.")));
  EXPECT_TRUE(logs.contains("Meeting: punctuation partner 'nb-whisper-base-q5_0' on '"));
  EXPECT_EQ(out.transcript.window_count, 1u);
  ASSERT_EQ(out.transcript.spans.size(), 1u);
  EXPECT_EQ(out.transcript.spans[0].words, 2u);
  EXPECT_DOUBLE_EQ(out.transcript.audio_seconds, static_cast<double>(total_) / 16000);
  ASSERT_GE(progress_.reports.size(), 2u);
  EXPECT_EQ(progress_.reports.front().first, 0);
}

TEST_F(Meeting, TracksOfDifferentLengthsMixAndTheTailPassesAlone) {
  models(false, false, true);
  // The microphone speaks first and is short; the system audio speaks after it has ended.
  auto out = run(track("mic.wav", "hei", 300, 300), track("sys.wav", "verden", 2500, 400));
  ASSERT_EQ(out.kind, Kind::Finished) << out.error;
  EXPECT_EQ(out.transcript.text, normalised("hei verden"));
  ASSERT_FALSE(out.transcript.spans.empty());
  EXPECT_DOUBLE_EQ(out.transcript.spans.back().end_seconds, static_cast<double>(total_) / 16000);
  EXPECT_EQ(out.transcript.spans.front().start_seconds, 0);
  EXPECT_EQ(progress_.reports.back().first, out.transcript.spans.back().end_seconds);
}

TEST_F(Meeting, ADictationCancelsTheWindowWhichIsDecodedAgainAfterwards) {
  models(false, false, true);
  progress_.dictations = 1;
  base::log::ScopedCapture logs;
  // The first run is held until the dictation has cancelled it and ended; the second runs free.
  auto out = run(track("mic.wav", "hei verden", 300, 1500), dir_ / "none.wav", held_runs());
  ASSERT_EQ(out.kind, Kind::Finished) << out.error;
  EXPECT_EQ(out.transcript.text, normalised("hei verden"));
  EXPECT_EQ(out.transcript.retries, 1u);
  EXPECT_TRUE(logs.contains("(1 retried after a dictation)"));
}

TEST_F(Meeting, AFaultOnTheWatcherReachesTheCrashHookAndTheMeetingGoesOn) {
  models(false, false, true);
  progress_.watcher_fails = true;
  std::mutex mutex;
  std::vector<std::string> panics;
  base::PanicHook previous = base::set_panic_hook([&](const base::PanicInfo& info) {
    std::lock_guard lock(mutex);
    panics.push_back(info.thread);
  });
  // The run is held until the watcher has asked, so it does ask.
  auto out = run(track("mic.wav", "hei verden"), dir_ / "none.wav", held_runs());
  base::set_panic_hook(std::move(previous));
  ASSERT_EQ(out.kind, Kind::Finished) << out.error;
  EXPECT_EQ(out.transcript.text, normalised("hei verden"));
  EXPECT_EQ(panics, std::vector<std::string>{"meeting-watch"});
}

TEST_F(Meeting, AFaultInTheLoopLeavesWithTheWatcherEnded) {
  models(false, false, true);
  progress_.loop_fails = true;
  const auto mic = track("mic.wav", "hei verden");
  EXPECT_THROW(run(mic, dir_ / "none.wav"), std::runtime_error);
}

MeetingOutcome Meeting::run_with_cancellations(int second) {
  progress_.dictations = 150;
  progress_.after_first_window = second;
  progress_.waits = 1;
  static const HurriedClock hurried;
  meeting_clock_ = &hurried;
  return run(track("mic.wav", "hei", 300, 41'000), track("sys.wav", "verden", 42'000, 300), held_runs());
}

TEST_F(Meeting, The200thCancellationIsStillWaitedOut) {
  models(false, false, true);
  auto out = run_with_cancellations(50);
  ASSERT_EQ(out.kind, Kind::Finished) << out.error;
  EXPECT_EQ(out.transcript.retries, 200u);
}

TEST_F(Meeting, The201stCancellationFailsTheMeetingEvenAcrossWindows) {
  models(false, false, true);
  auto out = run_with_cancellations(51);
  ASSERT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.error, "Meeting window cancelled too often");
  std::lock_guard lock(progress_.mutex_);
  EXPECT_EQ(progress_.reports.size(), 2u) << "the first window was decoded";
}

TEST_F(Meeting, APartnerThatDoesNotLoadLeavesTheWordsAlone) {
  models(true, true, false);
  std::ofstream(models_dir_ / (kBase + ".gguf"), std::ios::trunc) << "not a model file";
  base::log::ScopedCapture logs;
  auto out = run(track("mic.wav", "Hei verden."), dir_ / "none.wav");
  ASSERT_EQ(out.kind, Kind::Finished) << out.error;
  EXPECT_EQ(out.transcript.text, normalised("hei verden"));
  EXPECT_TRUE(logs.contains("Meeting: punctuation partner failed to load ("));
  EXPECT_TRUE(logs.contains("); words alone"));
}

TEST_F(Meeting, AStopWhileAWindowWaitsIsStoppedNotPartial) {
  models(false, false, true);
  progress_.always_dictating = true;
  progress_.stop_after_questions = 2;
  auto out = run(track("mic.wav", "hei verden"), dir_ / "none.wav");
  EXPECT_EQ(out.kind, Kind::Stopped);
  EXPECT_TRUE(out.transcript.text.empty());
}

TEST_F(Meeting, SilenceOnlyFinishesEmptyWithTheWarning) {
  models(false, false, true);
  base::log::ScopedCapture logs;
  auto out = run(silent_track("mic.wav", 3), silent_track("sys.wav", 2));
  ASSERT_EQ(out.kind, Kind::Finished) << out.error;
  EXPECT_EQ(out.transcript.text, "");
  EXPECT_TRUE(logs.contains("Meeting: the transcript is empty"));
  EXPECT_DOUBLE_EQ(out.transcript.spans.back().end_seconds, 3.0);
}

TEST(MeetingText, SilencePhrasesAreStrippedFromTheEnd) {
  EXPECT_EQ(meeting::strip_silence_phrases("Takk for at du så på videoen."), "");
  EXPECT_EQ(meeting::strip_silence_phrases("Vi sees i morgen. Takk for at du så på videoen."), "Vi sees i morgen.");
  EXPECT_EQ(meeting::strip_silence_phrases("Hei. Hvordan går det?"), "Hei. Hvordan går det?");
}

TEST(MeetingAudio, NeitherTrackReadableFails) {
  auto opened = meeting::open_meeting_audio("/nonexistent/a.wav", "/nonexistent/b.wav");
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace vimse::transcription_testing
