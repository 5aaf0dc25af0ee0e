// The engine library's detector on the bundled model, its creation failures, and model loading.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>

#include "audio_fixtures.hpp"
#include "2_tools/audio_toolkit/vad/model_file.hpp"
#include "2_tools/audio_toolkit/vad/silero.hpp"
#include "2_tools/audio_toolkit/vad/vad.hpp"
#include "tools/gguf_writer.hpp"

namespace vimse::audio_toolkit {
namespace {

namespace fs = std::filesystem;

// The build tree holds the bundled models under resources/models.
ResourceResolver build_resources() {
  // Resources are named from two levels above the models folder, as in resources/models, so both
  // folder names are cut off. The macro must not end in a slash, because the first parent_path()
  // would then remove only that slash.
  return [](std::string_view relative) -> base::Result<fs::path, std::string> {
    return fs::path(KVISL_MODELS_DIR).parent_path().parent_path() / relative;
  };
}

ResourceResolver resources_in(fs::path dir) {
  // The folder is captured by value, so the resolver stays usable after this call. It does not
  // look whether the file exists; a missing one fails later, at loading.
  return [dir](std::string_view relative) -> base::Result<fs::path, std::string> { return dir / relative; };
}

std::vector<float> tone(std::size_t n, float amplitude) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 440 * i / 16000.0));
  return x;
}

TEST(SileroVad, ScoresFramesOfTheBundledModel) {
  auto made = create_vad_detector(VadBackend::Silero, build_resources());
  ASSERT_TRUE(made) << made.error();
  ScoringVadDetector& vad = **made;
  ASSERT_EQ(vad.frame_size(), 512u);

  // 20 silent frames and then 20 of tone, 40 in all: index 5 lies well inside the silence, and
  // index 30 is the eleventh tone frame, when the model has had time to react.
  std::vector<float> audio(512 * 20, 0.0f);
  const auto loud = tone(512 * 20, 0.3f);
  audio.insert(audio.end(), loud.begin(), loud.end());
  const auto probs = vad.frame_probabilities(audio);
  ASSERT_TRUE(probs) << probs.error();
  ASSERT_EQ(probs->size(), 40u);
  EXPECT_LT((*probs)[5], 0.3f);
  EXPECT_GT((*probs)[30], 0.3f);

  // The session carries its state from feed to feed until reset.
  EXPECT_TRUE(vad.push_frame(std::span<const float>(loud).first(512))->is_speech());
  vad.reset();
  EXPECT_FALSE(vad.push_frame(std::vector<float>(512, 0.0f))->is_speech());

  EXPECT_EQ(vad.push_frame(std::vector<float>(511)).error(), "expected 512 samples, got 511");
  EXPECT_EQ(vad.frame_probabilities(std::vector<float>(1000)).error(),
            "expected whole 512-sample frames, got 1000 samples");
}

TEST(SileroVad, ModelFormatChecks) {
  EXPECT_EQ(*check_vad_model_format(16000, 512), 512u);
  EXPECT_EQ(check_vad_model_format(8000, 512).error(), "unsupported VAD model: 8000 Hz, 512 samples per frame");
  EXPECT_EQ(check_vad_model_format(16000, 0).error(), "unsupported VAD model: 16000 Hz, 0 samples per frame");
}

class SileroCreation : public audio_test::ScratchDir {};

// Each of the first three cases changes what lies at the same path under `dir_`, so the order of
// the steps matters. The outer prefix comes first in a message, then the text of the layer that
// failed.
TEST_F(SileroCreation, FailuresAreLayered) {
  // A VAD model at 8000 Hz.
  fs::create_directories(dir_ / "resources/models");
  transcribe::tools::GgufWriter w;
  ASSERT_TRUE(transcribe::tools::apply_preset(w, "vad"));
  w.set_u32("vad.sample_rate", 8000);
  std::string error;
  ASSERT_TRUE(w.write((dir_ / kVadModelResource).string(), &error)) << error;
  EXPECT_EQ(create_vad_detector(VadBackend::Silero, resources_in(dir_)).error(),
            "Failed to create SileroVad: unsupported VAD model: 8000 Hz, 512 samples per frame");

  // A speech model is no VAD model.
  transcribe::tools::GgufWriter speech;
  ASSERT_TRUE(transcribe::tools::apply_preset(speech, "tone"));
  ASSERT_TRUE(speech.write((dir_ / kVadModelResource).string(), &error)) << error;
  // rfind(prefix, 0) can match only at position 0, so this is a starts-with test; the text after
  // the prefix is left open.
  EXPECT_EQ(create_vad_detector(VadBackend::Silero, resources_in(dir_)).error().rfind(
                "Failed to create SileroVad: Model does not support VAD: not implemented by this model: vad info: ", 0),
            0u);

  fs::remove(dir_ / kVadModelResource);
  EXPECT_EQ(create_vad_detector(VadBackend::Silero, resources_in(dir_)).error().rfind(
                "Failed to create SileroVad: Failed to load VAD model: model file not found: load ", 0),
            0u);

  auto unresolved = [](std::string_view) -> base::Result<fs::path, std::string> {
    return base::err(std::string("no resource folder"));
  };
  EXPECT_EQ(create_vad_detector(VadBackend::Silero, unresolved).error(),
            "Failed to create SileroVad: Failed to resolve VAD path: no resource folder");
}

TEST(LoadModelFile, RefusesPathsTheLibraryCannotTake) {
  // The byte 0xFF never occurs in UTF-8. The message shows U+FFFD (EF BF BD) in its place, which
  // keeps the message itself valid UTF-8.
  auto bad_utf8 = load_model_file(fs::path(std::string("/tmp/\xff.gguf")), {});
  ASSERT_FALSE(bad_utf8);
  EXPECT_EQ(bad_utf8.error().kind, EngineErrorKind::InvalidArgument);
  EXPECT_EQ(bad_utf8.error().message, "non-UTF-8 path: /tmp/\xEF\xBF\xBD.gguf");

  // The length 13 is needed: without it the string would end at the NUL and be the ordinary path
  // /tmp/a.
  auto nul = load_model_file(fs::path(std::string("/tmp/a\0b.gguf", 13)), {});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind, EngineErrorKind::InteriorNul);
}

// These need a process whose library has not started its backends yet: each runs in a fresh copy
// of the test program.
class FreshProcess : public ::testing::Test {
 protected:
  // In this style the child runs the test program again from its start instead of going on from a
  // fork, so it inherits no started backends.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The variable has to be set before the first detector is created, and it changes only the child's
// environment. The child reports through its exit code: 2 for a wrong first error, 3 for a
// different second one, 4 if Earshot fails too.
TEST_F(FreshProcess, AFailedCpuStartFailsSileroButNotEarshot) {
  EXPECT_EXIT(
      {
        setenv("KVISL_TRANSCRIBE_SIM", "fail=init_backends_ex:1:8", 1);
        auto silero = create_vad_detector(VadBackend::Silero, build_resources());
        const std::string expected_start =
            "Failed to create SileroVad: Failed to initialize engine_binding CPU backend: backend error: "
            "init_backends_with: ";
        if (silero || silero.error().rfind(expected_start, 0) != 0) std::exit(2);
        // The outcome is kept: a second attempt fails the same way without a new start.
        unsetenv("KVISL_TRANSCRIBE_SIM");
        auto again = create_vad_detector(VadBackend::Silero, build_resources());
        if (again || again.error() != silero.error()) std::exit(3);
        if (!create_vad_detector(VadBackend::Earshot, build_resources())) std::exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// load_model_file() is called directly, since creating a Silero detector would start the CPU
// backend first. Exit code 2 means the load succeeded or failed with another kind, 3 a message
// without the path prefix, 4 one without the hint on backend modules.
TEST_F(FreshProcess, ALoadBeforeAnyBackendExplainsWhy) {
  EXPECT_EXIT(
      {
        auto loaded = load_model_file(KVISL_VAD_MODEL_PATH, {TRANSCRIBE_BACKEND_CPU_ACCEL, nullptr});
        if (loaded || loaded.error().kind != EngineErrorKind::Backend) std::exit(2);
        const std::string& m = loaded.error().message;
        if (m.rfind(std::string("load ") + KVISL_VAD_MODEL_PATH + ": ", 0) != 0) std::exit(3);
        if (m.find("(status 8); dynamic-backends builds require backend modules to be loaded before model load. ") ==
            std::string::npos)
          std::exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vimse::audio_toolkit
