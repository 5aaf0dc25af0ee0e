// `kvisla --transcribe-file` as a user runs it: a tone-coded WAV through the real engine worker,
// the result line in both forms, and the refusals with their exit codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "platform/testing/run_command.hpp"
#include "tools/gguf_writer.hpp"
#include "tone_take.hpp"
#include "tools/tone_encoder.hpp"
#include "tool_process.hpp"
#include "tools/wav_writer.hpp"

namespace {

namespace fs = std::filesystem;
using vimse::test::ToolRun;

using vimse::test::kToneHeard;
using vimse::test::kToneSentence;

// What the kvisl-text command writes for the heard words with its defaults, which are the built-in
// text options the one-shot tool uses.
std::string normalised_heard() {
  // The words go through a shell command line, so they are quoted to stay one argument despite
  // their spaces. Only the output is taken, not an exit code; a command that printed nothing gives
  // an empty string, which the caller rules out before comparing.
  std::string out = platform::testing::run_command(std::string(KV_BINARY_DIR) + "/kvisl-text/tools/kvisl-text " +
                                                  platform::testing::shell_quoted(std::string(kToneHeard)))
                        .out;
  // The result is compared with a regex group and a JSON string, neither of which carries the
  // line's closing newline.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Appends the lowest `bytes` bytes of v, least significant first, as WAV fields are stored: 16000
// is 0x3E80, so four bytes come out as 80 3E 00 00. Higher bytes are dropped.
void put(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A WAV header of any shape over a short run of zero bytes.
void write_wav_header(const fs::path& path, std::uint16_t format, std::uint32_t rate, std::uint16_t channels,
                      std::uint16_t bits, std::uint32_t data = 64) {
  std::string b = "RIFF";
  // The RIFF size counts what follows its own field: 4 bytes of "WAVE", 24 of the fmt chunk and 8
  // of the data chunk's header make 36, plus the data. The default 64 bytes of data give 100.
  put(b, 36 + data, 4);
  b += "WAVEfmt ";
  put(b, 16, 4);
  put(b, format, 2);
  put(b, channels, 2);
  put(b, rate, 4);
  // Bytes per second, then bytes per frame: 44100 Hz, 2 channels and 16 bits give 176400 and 4.
  put(b, rate * channels * bits / 8, 4);
  put(b, channels * bits / 8, 2);
  put(b, bits, 2);
  b += "data";
  put(b, data, 4);
  const std::size_t head = b.size();
  // The stream is a temporary, so it is closed at the end of this statement and the 44 header
  // bytes are in the file before resize_file extends it. A named stream would still be open,
  // possibly with its bytes unflushed.
  std::ofstream(path, std::ios::binary) << b;
  // The data as a hole in the file: a long one costs no disk.
  fs::resize_file(path, head + data);
}

// Each test gets a fixture of its own, and with it an emptied scratch home holding one tone-coded
// take. The home is removed again when the fixture is destroyed, so files a test writes under its
// root need no cleanup.
class TranscribeE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure in SetUp keeps the test body from running, so no test starts without its
    // take.
    ASSERT_TRUE(vimse::test::write_tone_take(wav_, kToneSentence, &error)) << error;
  }
  ToolRun run(std::vector<std::string> args) { return home_.run(std::move(args)); }

  // Must stay declared before wav_, whose initialiser calls home_.root(); members are initialised
  // in declaration order.
  vimse::test::ToolHome home_{"kvisla-transcribe"};
  fs::path wav_ = home_.root() / "hei.wav";
};

TEST_F(TranscribeE2e, ATakeIsHeardThroughTheWorkerAndReportedInEitherForm) {
  const ToolRun text = run({"--transcribe-file", wav_.string(), "--model", "kvisl-tone-test"});
  ASSERT_EQ(text.code, 0) << text.err;
  // regex_match has to cover the whole of standard output, so any extra line fails the test. The
  // dot does not match a newline, which holds the captured text to one line.
  const std::regex line(
      "model=kvisl-tone-test device=settings backend=cpu audio=[0-9]+\\.[0-9]{2}s load=[0-9]+ms best=[0-9]+ms "
      "rtf=[0-9]+\\.[0-9]{2}x\ntext: (.*)\n");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(text.out, parts, line)) << text.out;
  const std::string written = normalised_heard();
  ASSERT_FALSE(written.empty());
  // If the written text equalled the heard words, the next check could not tell whether the text
  // stage had run at all.
  EXPECT_NE(written, kToneHeard);
  EXPECT_EQ(parts[1].str(), written);
  EXPECT_EQ(text.err.find("error: "), std::string::npos) << text.err;

  // With --device-index the report names "index 0" as the requested device, where the run above,
  // given no device, says "settings".
  const ToolRun json = run({"--transcribe-file", wav_.string(), "--model", "kvisl-tone-test", "--json", "--repeat",
                            "3", "--device-index", "0"});
  ASSERT_EQ(json.code, 0) << json.err;
  ASSERT_FALSE(json.out.empty());
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one line";
  auto parsed = base::json::parse(json.out.substr(0, json.out.size() - 1));
  ASSERT_TRUE(parsed) << json.out;
  std::vector<std::string> keys;
  for (const auto& m : parsed->as_object()) keys.push_back(m.key);
  // The whole list is compared, in order, so an added, missing, renamed or moved key fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"audio_secs", "best_ms", "bound_backend", "load_ms", "model", "raw",
                                            "requested_device", "rtf", "text", "transcribe_ms"}));
  EXPECT_EQ(parsed->find("requested_device")->as_string(), "index 0");
  EXPECT_EQ(parsed->find("bound_backend")->as_string(), "cpu");
  EXPECT_EQ(parsed->find("raw")->as_string(), kToneHeard);
  EXPECT_EQ(parsed->find("text")->as_string(), written);
  const auto& runs = parsed->find("transcribe_ms")->as_array();
  ASSERT_EQ(runs.size(), 3u);
  std::uint64_t best = runs[0].as_u64();
  for (const auto& r : runs) best = std::min(best, r.as_u64());
  EXPECT_EQ(parsed->find("best_ms")->as_u64(), best);

  const ToolRun once = run({"--transcribe-file", wav_.string(), "--model", "kvisl-tone-test", "--json", "--repeat", "0"});
  ASSERT_EQ(once.code, 0) << once.err;
  auto one = base::json::parse(once.out.substr(0, once.out.size() - 1));
  ASSERT_TRUE(one) << once.out;
  EXPECT_EQ(one->find("transcribe_ms")->as_array().size(), 1u) << "--repeat 0 is one run";
}

TEST_F(TranscribeE2e, TheRunSwitchesReportOnStandardError) {
  const fs::path dict = home_.root() / "ord.json";
  // Three entries in three forms: an object with "write", a bare string and one with a "kind". The
  // count expected below is 2, not 3.
  std::ofstream(dict) << R"({"entries": [{"write": "Tromsø"}, "Bodø", {"kind": "tekstbit", "written": "Hilsen Ola"}]})";
  const ToolRun r = run({"--transcribe-file", wav_.string(), "--model", "kvisl-tone-test", "--dictionary",
                         dict.string(), "--marks-model", "nb-whisper-small-q5_0", "--debug-pieces"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("dictionary: 2 terms from " + dict.string() + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("marks partner: nb-whisper-small-q5_0\n"), std::string::npos) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\n\\{\"pieces\":\\[.*\\],\"run\":1\\}\n"))) << r.err;
}

// A take of a product model is decoded in pieces cut at its pauses by voice activity detection,
// with the VAD model found among the executable's own resources.
TEST_F(TranscribeE2e, AProductModelsTakeIsCutAtItsPausesByVoiceActivity) {
  // A product model by its name, one that neither streams nor decodes long audio itself.
  transcribe::tools::GgufWriter model;
  // The preset comes first, so that the two capability flags set after it are the ones that hold.
  transcribe::tools::apply_preset(model, "tone");
  model.set_bool("stt.capability.streaming", false);
  model.set_bool("stt.capability.long_form", false);
  // ToolHome points XDG_DATA_HOME at the root's "data" folder, so the run looks for models below
  // it. The file's name without its extension is what --model is given.
  const fs::path models = home_.root() / "data" / "no.brattelidan.dictation" / "models";
  fs::create_directories(models);
  std::string error;
  ASSERT_TRUE(model.write((models / "nb-whisper-e2e.gguf").string(), &error)) << error;

  // About 20 s: sentences with a second and a half of silence after each.
  std::vector<float> take;
  // The length is tested before each sentence, so the take ends at 320000 samples or a little
  // over, always on a full pause of 24000 samples. The number in each sentence makes their order
  // visible in the result.
  for (int i = 0; take.size() < 20 * 16000; ++i) {
    const auto tones = transcribe::tools::encode_tones("setning nummer " + std::to_string(i) + " har noen ord i seg");
    take.insert(take.end(), tones.samples.begin(), tones.samples.end());
    take.resize(take.size() + 24000, 0.0f);
  }
  const fs::path wav = home_.root() / "long.wav";
  ASSERT_TRUE(transcribe::tools::write_wav(wav.string(), take, 16000, transcribe::tools::WavFormat::Pcm16, &error))
      << error;

  const ToolRun r = run({"--transcribe-file", wav.string(), "--model", "nb-whisper-e2e", "--debug-pieces", "--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find("Voice activity detection failed"), std::string::npos) << r.err;
  std::smatch found;
  ASSERT_TRUE(std::regex_search(r.err, found, std::regex("\n(\\{\"pieces\":.*\\})\n"))) << r.err;
  auto pieces = base::json::parse(found[1].str());
  ASSERT_TRUE(pieces) << found[1].str();
  // A take decoded whole would be one piece; two or more show that it was cut.
  EXPECT_GE(pieces->find("pieces")->as_array().size(), 2u) << found[1].str();
  auto line = base::json::parse(r.out.substr(0, r.out.size() - 1));
  ASSERT_TRUE(line) << r.out;
  // rfind from position 0 tests for a prefix: the first two sentences must come out complete, in
  // order and joined by one space. Later ones are not compared.
  EXPECT_EQ(line->find("raw")->as_string().rfind("setning nummer 0 har noen ord i seg setning nummer 1", 0), 0u)
      << r.out;
}

TEST_F(TranscribeE2e, RefusalsEndWithTheirLineAndCode) {
  const fs::path stereo = home_.root() / "stereo.wav", floats = home_.root() / "float.wav",
                 text = home_.root() / "notes.wav", missing = home_.root() / "missing.wav",
                 no_dict = home_.root() / "none.json", long_take = home_.root() / "long.wav";
  write_wav_header(stereo, 1, 44100, 2, 16);
  // 300 minutes of silence, beyond what one transcription takes.
  write_wav_header(long_take, 1, 16000, 1, 16, 300u * 60u * 16000u * 2u);
  // 61 minutes: within that, but beyond the tone model's own hour, refused from the header.
  const fs::path over_model = home_.root() / "over-model.wav";
  write_wav_header(over_model, 1, 16000, 1, 16, 61u * 60u * 16000u * 2u);
  write_wav_header(floats, 3, 16000, 1, 32);
  // The name ends in .wav but the content is plain text, so the refusal has to come from reading
  // the header.
  std::ofstream(text) << "just some words";
  const std::string tone = "kvisl-tone-test";
  // `err` need only occur somewhere in standard error, which lets the load failure give just the
  // start of its message.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // Code 2 goes with unusable arguments or input, code 1 with the model that fails to load. The
  // last two cases pass no --model, so they also require their own error to be reported ahead of
  // the missing model. The capital "NB" is refused although the lower-case name is accepted in the
  // switches test.
  const std::vector<Case> cases = {
      {{"--transcribe-file", missing.string(), "--model", tone},
       2,
       "error: cannot open " + missing.string() + ": No such file or directory (os error 2)\n"},
      {{"--transcribe-file", stereo.string(), "--model", tone},
       2,
       "error: expected 16 kHz mono 16-bit PCM WAV, got 44100 Hz / 2 ch / 16-bit Int\n"},
      {{"--transcribe-file", floats.string(), "--model", tone},
       2,
       "error: expected 16 kHz mono 16-bit PCM WAV, got 16000 Hz / 1 ch / 32-bit Float\n"},
      {{"--transcribe-file", long_take.string(), "--model", tone},
       2,
       "error: " + long_take.string() + ": The file is too long to transcribe: 300 minutes (limit 279 minutes)\n"},
      {{"--transcribe-file", over_model.string(), "--model", tone},
       2,
       "error: " + over_model.string() + ": The file is too long to transcribe: 61 minutes (limit 60 minutes)\n"},
      {{"--transcribe-file", text.string(), "--model", tone},
       2,
       "error: failed to read " + text.string() + ": not a WAV file: no RIFF WAVE header\n"},
      {{"--transcribe-file", wav_.string()}, 2, "error: no model selected (pass --model or pick one in the app)\n"},
      {{"--transcribe-file", wav_.string(), "--model", ""},
       2,
       "error: no model selected (pass --model or pick one in the app)\n"},
      {{"--transcribe-file", wav_.string(), "--model", "no-such-model"}, 1, "error: load_model('no-such-model') failed: "},
      {{"--transcribe-file", wav_.string(), "--marks-model", "NB-whisper-small-q5_0"},
       2,
       "error: --marks-model NB-whisper-small-q5_0 is not a Kvisla model\n"},
      {{"--transcribe-file", wav_.string(), "--dictionary", no_dict.string()},
       2,
       "error: --dictionary " + no_dict.string() + ": No such file or directory (os error 2)\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
    // A refused run must leave standard output empty, so that a reader of the result line never
    // gets part of one.
    EXPECT_EQ(r.out, "") << c.args.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args.back() << ": " << r.err;
  }
}

}  // namespace
