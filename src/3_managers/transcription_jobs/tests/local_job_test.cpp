// The local path of a background job with the real worker and the tone model: windows and
// pieces as the chunker cuts real audio, and a scripted decoder where a test needs texts or
// cancellations the tone code cannot give.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "base/log.hpp"
#include "3_managers/transcription_jobs/local_job.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/tests/manager_fixture.hpp"

namespace vimse::transcription_testing {
namespace {

using transcription_job::LocalJobHooks;
using transcription_job::LocalJobOutcome;
using End = LocalJobOutcome::End;

std::vector<float> concat(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
std::vector<float> tones(const char* text) { return transcribe::tools::encode_tones(text).samples; }
std::vector<float> quiet(double seconds) { return transcribe::tools::silence(seconds * 1000); }

class LocalJob : public TranscriptionFixture {
 protected:
  void SetUp() override {
    TranscriptionFixture::SetUp();
    // The windows, joins and fillers are the cleanup's; a Norwegian selection's text stage is
    // the normaliser's (the job queue's retry test).
    settings_->update([](AppSettings& s) {
      s.selected_language = "en";
      return true;
    });
    start_with_tone_loaded();
    if (HasFatalFailure()) return;
    hooks_.resources = take_services().resources();
    hooks_.report_running = [this](std::uint8_t p) { percents_.push_back(p); };
  }

  LocalJobOutcome run(const std::vector<float>& samples) {
    return transcription_job::transcribe_job_locally(tm_, cancel_, samples, hooks_);
  }

  // Each call answers the next scripted text (or cancel); the lengths of the pieces are noted.
  void script(std::deque<std::optional<std::string>> answers) {
    answers_ = std::move(answers);
    hooks_.decode_piece = [this](std::vector<float> piece, const PreparedRun&) -> base::Result<Transcript, DecodeStopped> {
      pieces_.push_back(piece.size());
      if (answers_.empty()) {
        if (!fallback_) return base::err(DecodeStopped::failed("no more answers"));
        Transcript t;
        t.text = *fallback_;
        return t;
      }
      auto next = std::move(answers_.front());
      answers_.pop_front();
      if (!next) return base::err(DecodeStopped::cancelled());
      Transcript t;
      t.text = std::move(*next);
      return t;
    };
  }

  LocalJobHooks hooks_;
  std::atomic<bool> cancel_{false};
  std::vector<std::uint8_t> percents_;
  std::deque<std::optional<std::string>> answers_;
  std::vector<std::size_t> pieces_;
  std::optional<std::string> fallback_;
};

TEST_F(LocalJob, WindowsBecomeParagraphsAndPiecesOfAWindowOneLine) {
  struct Case {
    const char* name;
    std::vector<float> audio;
    const char* text;
  };
  const Case cases[] = {
      {"one push, one window", tones("hei verden"), "hei verden"},
      // 35 s: one window, cut in two pieces at the quiet middle.
      {"two pieces of one window", concat({tones("hei"), quiet(34), tones("verden")}), "hei verden"},
      // 75 s: two pushes of at most 60 s, and windows on both sides of the long pause.
      {"two windows over two pushes", concat({tones("hei"), quiet(37), quiet(37), tones("verden")}), "hei\n\nverden"},
  };
  for (const Case& c : cases) {
    percents_.clear();
    auto out = run(c.audio);
    ASSERT_EQ(out.end, End::Text) << c.name << ": " << out.text;
    EXPECT_EQ(out.text, c.text) << c.name;
    ASSERT_FALSE(percents_.empty()) << c.name;
    EXPECT_EQ(percents_.back(), 100) << c.name;
    for (std::size_t i = 1; i < percents_.size(); ++i) EXPECT_LT(percents_[i - 1], percents_[i]) << c.name;
    EXPECT_NE(percents_.front(), 0) << c.name << ": the worker sent 0 already";
  }
}

TEST_F(LocalJob, JoinsScriptsWithoutSpacesAndDropsAParagraphTheCleanupEmpties) {
  // One window of two pieces.
  script({std::string("你好"), std::string("world")});
  auto han = run(concat({tones("hei"), quiet(34), tones("verden")}));
  EXPECT_EQ(han.end, End::Text) << han.text;
  EXPECT_EQ(han.text, "你好world");
  EXPECT_EQ(pieces_.size(), 2u);
  EXPECT_EQ(transcription_job::join_window_pieces(std::vector<std::string>{" Hei ", "", "verden"}), "Hei verden");
  EXPECT_EQ(transcription_job::join_window_pieces(std::vector<std::string>{"世界", "こんにちは"}), "世界こんにちは");

  // Several windows; every piece after the first hears only a filler.
  script({std::string("hei")});
  fallback_ = "uhm";
  base::log::ScopedCapture logs;
  auto out = run(concat({tones("hei"), quiet(37), quiet(37), tones("verden")}));
  EXPECT_EQ(out.end, End::Text) << out.text;
  EXPECT_EQ(out.text, "hei");
  EXPECT_TRUE(logs.contains("in 1 paragraphs took")) << "the emptied paragraphs are not counted";
}

TEST_F(LocalJob, APieceCancelledFromOutsideIsDecodedAgainAtMostThreeTimes) {
  script({std::nullopt, std::nullopt, std::string("hei")});
  auto decoded = run(tones("hei"));
  EXPECT_EQ(decoded.end, End::Text);
  EXPECT_EQ(decoded.text, "hei");
  EXPECT_EQ(pieces_.size(), 3u);

  script({std::nullopt, std::nullopt, std::nullopt, std::string("hei")});
  pieces_.clear();
  auto failed = run(tones("hei"));
  EXPECT_EQ(failed.end, End::Failed);
  EXPECT_EQ(failed.text, "transcription was cancelled");
  EXPECT_EQ(pieces_.size(), 3u);

  script({});
  auto engine_error = run(tones("hei"));
  EXPECT_EQ(engine_error.end, End::Failed);
  EXPECT_EQ(engine_error.text, "engine_binding transcription failed: no more answers");
}

TEST_F(LocalJob, ACancelWhileADictationRecordsEndsTheJobWithoutProgress) {
  base::ManualClock clock;
  std::atomic<bool> dictating{true};
  hooks_.clock = &clock;
  hooks_.dictating = [&] { return dictating.load(); };
  std::optional<LocalJobOutcome> out;
  std::thread job([&] { out = run(tones("hei verden")); });
  clock.wait_for_waiters(1);
  cancel_ = true;
  clock.advance(std::chrono::milliseconds(200));
  job.join();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->end, End::Cancelled);
  EXPECT_TRUE(percents_.empty());
}

TEST_F(LocalJob, WithoutALoadedModelTheJobFails) {
  tm_->unload_model();
  auto out = run(tones("hei"));
  EXPECT_EQ(out.end, End::Failed);
  EXPECT_EQ(out.text, "Model is not loaded for transcription.");
}

}  // namespace
}  // namespace vimse::transcription_testing
