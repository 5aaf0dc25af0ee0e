// Real recorded English speech through `kvisla --transcribe-file` with the bundled sphinx model:
// the real worker, the system's recogniser, and the word error rate against the transcripts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "tool_process.hpp"
#include "tools/speech_corpus.hpp"
#include "tools/wav_writer.hpp"

#ifdef KVISL_SPHINX_MODEL_PATH

namespace {

namespace fs = std::filesystem;
namespace tt = transcribe::tools;

class SphinxE2e : public ::testing::Test {
 protected:
  // The raw text the engine heard (the text stage is for Norwegian and is not what is measured).
  std::string heard(const std::string& wav) {
    const vimse::test::ToolRun r =
        home_.run({"--transcribe-file", wav, "--model", "kvisl-sphinx-en-us", "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    auto parsed = base::json::parse(r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1));
    if (!parsed) {
      ADD_FAILURE() << r.out << r.err;
      return {};
    }
    return parsed->find("raw")->as_string();
  }

  vimse::test::ToolHome home_{"kvisla-sphinx"};
};

TEST_F(SphinxE2e, TheLibriVoxRecordingsAreHeardWithinTheErrorRate) {
  const auto recordings = tt::librivox_recordings();
  ASSERT_EQ(recordings.size(), 5u);
  tt::WordErrors total;
  for (const auto& rec : recordings) {
    const std::string text = heard(rec.wav);
    const tt::WordErrors e = tt::word_errors(rec.reference, tt::split_words(text));
    std::printf("%s: %zu/%zu word errors: %s\n", rec.id.c_str(), e.errors, e.words, text.c_str());
    total += e;
  }
  std::printf("word error rate over the five LibriVox recordings: %.1f %% (%zu of %zu words)\n",
              100.0 * total.rate(), total.errors, total.words);
  EXPECT_LE(total.rate(), 0.40);
}

TEST_F(SphinxE2e, GoForwardIsHeardExactlyAndTheModelIsListed) {
  auto samples = tt::read_pcm16_raw(std::string(tt::kSpeechTestData) + "/goforward.raw");
  ASSERT_TRUE(samples);
  const fs::path wav = home_.root() / "goforward.wav";
  std::string error;
  ASSERT_TRUE(tt::write_wav(wav.string(), *samples, 16000, tt::WavFormat::Pcm16, &error)) << error;
  EXPECT_EQ(heard(wav.string()), "go forward ten meters");

  const vimse::test::ToolRun list = home_.run({"--list-models"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("kvisl-sphinx-en-us"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("kvisl-tone-test"), std::string::npos) << list.out;
}

}  // namespace

#endif
