// `kvisla --speed-test` as a user runs it: a tone-coded WAV fed through the recording manager and
// the real engine worker, the report line, and the refusals with their exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "tone_take.hpp"
#include "tool_process.hpp"

namespace {

namespace fs = std::filesystem;
using vimse::test::ToolRun;

using vimse::test::kToneHeard;
using vimse::test::kToneSentence;
const std::string kTone = "kvisl-tone-test";

// Keys come in the object's own iteration order, so comparing the list catches an extra, a missing
// or a misplaced field.
std::vector<std::string> keys_of(const base::json::Value& object) {
  std::vector<std::string> keys;
  for (const auto& m : object.as_object()) keys.push_back(m.key);
  return keys;
}

// Each test gets its own tool home with a freshly written take in it. home_ must stay declared
// before wav_, because wav_'s initializer reads home_.root() and members are initialized in
// declaration order.
class SpeedTestE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // WAV.
    ASSERT_TRUE(vimse::test::write_tone_take(wav_, kToneSentence, &error)) << error;
  }
  // stdout_to picks another destination for standard output; the closed-reader case below passes
  // "broken-pipe".
  ToolRun run(std::vector<std::string> args, const std::string& stdout_to = {}) {
    return home_.run(std::move(args), {}, stdout_to);
  }
  // Uses EXPECT because the ASSERT macros need a function that returns void. Output that does not
  // parse gives a null value after the failure is recorded.
  static base::json::Value report(const ToolRun& r) {
    EXPECT_FALSE(r.out.empty());
    // The first line break must also be the last character. For empty output both sides are npos,
    // since size() - 1 wraps round, so the check above is the one that catches it.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    auto parsed = base::json::parse(std::string_view(r.out).substr(0, r.out.empty() ? 0 : r.out.size() - 1));
    EXPECT_TRUE(parsed) << r.out;
    return parsed ? std::move(*parsed) : base::json::Value();
  }

  vimse::test::ToolHome home_{"kvisla-speedtest"};
  fs::path wav_ = home_.root() / "hei.wav";
};

TEST_F(SpeedTestE2e, ThreeRunsReportTheTakesWordsAndTheMiddleTime) {
  // The plain tool's text is the text path's answer for this take.
  const ToolRun plain = run({"--transcribe-file", wav_.string(), "--model", kTone, "--json"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  // The string is copied out here because the parsed report is a temporary that ends with this
  // statement.
  const std::string written = report(plain).find("text")->as_string();
  ASSERT_FALSE(written.empty());

  const ToolRun r = run({"--speed-test", "--transcribe-file", wav_.string(), "--model", kTone, "--repeat", "3", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("error: "), std::string::npos) << r.err;
  const base::json::Value got = report(r);
  EXPECT_EQ(keys_of(got), (std::vector<std::string>{"bound_backend", "key_up_to_text_ms", "load_ms", "model", "p50_ms",
                                                    "pace", "pair", "runs"}));
  EXPECT_EQ(got.find("model")->as_string(), kTone);
  EXPECT_EQ(got.find("bound_backend")->as_string(), "cpu");
  EXPECT_EQ(got.find("pace")->as_f64(), 1.0);
  std::vector<double> times;
  for (const auto& t : got.find("key_up_to_text_ms")->as_array()) times.push_back(t.as_f64());
  ASSERT_EQ(times.size(), 3u);
  // Sorting a copy leaves times in run order, which the loop below needs to match each time with
  // its run. Of three sorted values the middle one is at index 1.
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(got.find("p50_ms")->as_f64(), sorted[1]);
  const auto& runs = got.find("runs")->as_array();
  ASSERT_EQ(runs.size(), 3u);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& run = runs[i];
    EXPECT_EQ(keys_of(run), (std::vector<std::string>{"audio_s", "kept_s", "key_up_to_text_ms", "raw", "synthetic",
                                                      "text", "words", "words_per_kept_s"}));
    // raw is what the model heard, while text must equal the plain tool's answer, so both tools
    // are held to the same text path.
    EXPECT_EQ(run.find("raw")->as_string(), kToneHeard);
    EXPECT_EQ(run.find("text")->as_string(), written);
    EXPECT_EQ(run.find("words")->as_u64(), 5u);
    // The time stands in the report twice, in the list and in the run's own record, and the two
    // must be exactly equal.
    EXPECT_EQ(run.find("key_up_to_text_ms")->as_f64(), times[i]);
  }

  // Numbers only without --json and --debug-pieces. A warm-up wait that would overflow the clock
  // is cut to one that does not; without a polish server here it ends at once.
  const ToolRun bare = home_.run({"--speed-test", "--transcribe-file", wav_.string(), "--model", kTone,
                                  "--speed-pace", "4"},
                                 {"KVISL_FINPUSS_WARM_WAIT_MS=18446744073709551615"});
  ASSERT_EQ(bare.code, 0) << bare.err;
  EXPECT_NE(bare.err.find("finpuss server warm: false\n"), std::string::npos) << bare.err;
  const base::json::Value numbers = report(bare);
  EXPECT_EQ(numbers.find("pace")->as_f64(), 4.0);
  ASSERT_EQ(numbers.find("runs")->as_array().size(), 1u);
  EXPECT_EQ(keys_of(numbers.find("runs")->as_array()[0]),
            (std::vector<std::string>{"audio_s", "kept_s", "key_up_to_text_ms", "synthetic", "words",
                                      "words_per_kept_s"}));
  // Neither the word nor the file name hei.wav may show up in a numbers-only report.
  EXPECT_EQ(bare.out.find("hei"), std::string::npos) << bare.out;
}

// Bad arguments and an unreadable input end with 2, and a model that fails to load ends with 1.
// Standard output stays empty in all the table's cases.
TEST_F(SpeedTestE2e, RefusalsEndWithTheirLineAndCode) {
  const fs::path missing = home_.root() / "missing.wav";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // 1e999 is too large for a double and becomes infinity, which is how a finite-looking argument
  // reaches the finite-number refusal.
  const std::vector<Case> cases = {
      {{"--speed-test", "--transcribe-file", missing.string(), "--model", kTone},
       2,
       "error: failed to read " + missing.string() + ": No such file or directory (os error 2)\n"},
      {{"--speed-test", "--transcribe-file", wav_.string(), "--model", kTone, "--speed-pace", "1e999"},
       2,
       "error: --speed-pace must be a finite number\n"},
      {{"--speed-test", "--transcribe-file", wav_.string(), "--model", "no-such-model"},
       1,
       "error: load_model('no-such-model') failed: "},
      {{"--speed-test", "--model", kTone},
       2,
       "error: the following required arguments were not provided:\n  --transcribe-file <WAV>\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args.back();
    // The expected text is searched for within stderr, because the load failure goes on after the
    // given prefix and other lines may stand around it.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args.back() << ": " << r.err;
  }

  // A reader that has gone away is a failed print, not a death by signal.
  const ToolRun closed =
      run({"--speed-test", "--transcribe-file", wav_.string(), "--model", kTone, "--speed-pace", "8"}, "broken-pipe");
  EXPECT_EQ(closed.code, 1) << closed.err;
  EXPECT_NE(closed.err.find("failed printing to stdout"), std::string::npos) << closed.err;

  // The always-on microphone is refused before any model is loaded.
  const fs::path data = home_.root() / "data" / "no.brattelidan.dictation";
  fs::create_directories(data);
  // Written straight to the settings file the tool reads at start. It comes last because the runs
  // of this test share one home, and the setting would make later speed tests refuse as well.
  std::ofstream(data / "settings_store.json") << R"({"settings": {"always_on_microphone": true}})";
  const ToolRun always_on = run({"--speed-test", "--transcribe-file", wav_.string(), "--model", kTone});
  EXPECT_EQ(always_on.code, 2) << always_on.err;
  EXPECT_EQ(always_on.out, "");
  EXPECT_NE(always_on.err.find("error: --speed-test refuses to run with the always-on microphone setting\n"),
            std::string::npos)
      << always_on.err;
  EXPECT_EQ(always_on.err.find("Loaded engine_binding model"), std::string::npos) << always_on.err;
}

}  // namespace
