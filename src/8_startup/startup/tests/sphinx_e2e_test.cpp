// Real recorded English speech through `kvisla --transcribe-file` with the bundled sphinx model:
// the real worker, the system's recogniser, and the word error rate against the transcripts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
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

  // The recogniser's "go forward ten meters" as a WAV file.
  static ::testing::AssertionResult write_goforward(const fs::path& wav) {
    auto samples = tt::read_pcm16_raw(std::string(tt::kSpeechTestData) + "/goforward.raw");
    if (!samples) return ::testing::AssertionFailure() << "goforward.raw does not read";
    std::string error;
    if (!tt::write_wav(wav.string(), *samples, 16000, tt::WavFormat::Pcm16, &error))
      return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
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
  const fs::path wav = home_.root() / "goforward.wav";
  ASSERT_TRUE(write_goforward(wav));
  EXPECT_EQ(heard(wav.string()), "go forward ten meters");

  const vimse::test::ToolRun list = home_.run({"--list-models"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("kvisl-sphinx-en-us"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("kvisl-tone-test"), std::string::npos) << list.out;
}

// The recogniser module is opened from the program's own folder, never beside the engine library
// or through a search path: a copy of the program whose folder holds no module, or one cut short,
// fails the load with the module's name and the reason (a cut module does not kill the worker
// inside the dynamic linker), and the tool ends as on any failed load.
TEST_F(SphinxE2e, ARecogniserModuleMissingOrCutShortIsNamedInTheLoadError) {
  const fs::path wav = home_.root() / "goforward.wav";
  ASSERT_TRUE(write_goforward(wav));
  const fs::path bin = fs::path(KV_BINARY_DIR) / "bin", folder = home_.root() / "program";
  fs::create_directories(folder);
  fs::copy_file(bin / "kvisla", folder / "kvisla");
  fs::copy_file(bin / "libtranscribe.so", folder / "libtranscribe.so");  // the program's own, beside it
  fs::create_directory_symlink(bin / "resources", folder / "resources");
  home_.use_program(folder / "kvisla");
  const std::string module = vimse::test::slurp(bin / "libtranscribe_sphinx.so");
  ASSERT_GT(module.size(), 8192u);
  const struct {
    const char* name;
    std::optional<std::string> bytes;  // none: no module
    std::string reason;
  } cases[] = {
      {"missing", std::nullopt, "No such file or directory"},
      {"cut short", module.substr(0, module.size() / 2), "the file is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(folder / "libtranscribe_sphinx.so");
    if (c.bytes) std::ofstream(folder / "libtranscribe_sphinx.so", std::ios::binary) << *c.bytes;
    const vimse::test::ToolRun r = home_.run({"--transcribe-file", wav.string(), "--model", "kvisl-sphinx-en-us"});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("libtranscribe_sphinx.so could not be loaded: " + c.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("unsupported model architecture"), std::string::npos) << r.err;
  }
}

}  // namespace

#endif
