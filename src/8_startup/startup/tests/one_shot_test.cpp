/*
 * Runs the one-shot command line inside the test process and compares exit codes and exact output
 * text. A case builds a CliArgs, fills in the functions of OneShotServices that it needs, and
 * passes both with an output pair to run_one_shot_tool. When a flag asks for device listing or
 * transcription and that function is empty, the run ends with an error line and code 1. The last
 * case goes through run_one_shot_guarded, which also turns exceptions and failed prints into code
 * 1 and calls unload_model once a run, whether it succeeds or fails.
 */
#include "8_startup/startup/one_shot.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "3_managers/model/model_info.hpp"
#include "8_startup/startup/tests/tool_streams.hpp"

namespace vimse {
namespace {

using model::ModelInfo;

using Streams = test::ToolStreams;

// Fields not set here keep their defaults, and the JSON case below spells those out, such as an
// empty description and a size_mb of 0. A changed default in ModelInfo shows up there.
ModelInfo info(std::string id, std::string name, bool downloaded, bool recommended) {
  ModelInfo m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.is_downloaded = downloaded;
  m.is_recommended = recommended;
  return m;
}

// The function owns the list and returns a copy at each call, so one OneShotServices can serve
// several runs. The other functions stay empty, which the cases for services not built yet rely
// on.
OneShotServices with_models(std::vector<ModelInfo> models) {
  OneShotServices s;
  s.list_model_infos = [models = std::move(models)] { return models; };
  return s;
}

CliArgs list_models(bool json = false) {
  CliArgs cli;
  cli.list_models = true;
  cli.json = json;
  return cli;
}

TEST(OneShotListModels, TextListPadsIdsToTheLongestAndMarksInstalledAndRecommended) {
  const std::vector<ModelInfo> models = {info("small", "Small", true, false),
                                         info("large-v3-nob", "Large Norsk", false, true)};
  // The longest id, large-v3-nob, has 12 characters, so small (5) gets 7 spaces of padding before
  // the two that separate the columns. A model that is not installed has a space in place of the
  // tick, which keeps the ids aligned.
  EXPECT_EQ(format_model_list(models),
            "Available models (\u2713 = installed):\n"
            "  \u2713  small         Small\n"
            "     large-v3-nob  Large Norsk  [recommended]\n");
  EXPECT_EQ(format_model_list({}), "No models available.\n");

  Streams s;
  EXPECT_EQ(run_one_shot_tool(list_models(), with_models(models), s.output()), 0);
  EXPECT_EQ(s.out(), format_model_list(models));
  EXPECT_EQ(s.err(), "");
}

TEST(OneShotListModels, JsonListHasTheRecordsKeysInOrderAndEverySourceForm) {
  ModelInfo local = info("mine", "Mine", true, false);
  local.source = model::LocalSource{};
  ModelInfo hub = info("hub", "Hub", false, true);
  hub.source = model::HuggingFaceSource{"owner/repo", "abc123"};
  hub.supported_languages = {"nb", "nn"};
  // A float widened to double would print as 0.8500000238418579; the expected 0.85 holds the
  // writer to the short form. A zero score keeps its decimal and prints as 0.0.
  hub.accuracy_score = 0.85f;
  ModelInfo url = info("url", "Url", false, false);
  url.source = model::UrlSource{"https://example.invalid/m.bin", std::nullopt};
  url.size_mb = 487;

  Streams s;
  EXPECT_EQ(run_one_shot_tool(list_models(true), with_models({local, hub, url}), s.output()), 0);
  const std::string out = s.out();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  // Compared as one block of text, so key order, indentation and the comma between fields are all
  // part of what is checked. A field added to the record must be added here at its place.
  const std::string expected_hub =
      "  {\n"
      "    \"id\": \"hub\",\n"
      "    \"name\": \"Hub\",\n"
      "    \"description\": \"\",\n"
      "    \"filename\": \"\",\n"
      "    \"source\": {\n"
      "      \"HuggingFace\": {\n"
      "        \"repo_id\": \"owner/repo\",\n"
      "        \"revision\": \"abc123\"\n"
      "      }\n"
      "    },\n"
      "    \"size_mb\": 0,\n"
      "    \"is_downloaded\": false,\n"
      "    \"is_downloading\": false,\n"
      "    \"partial_size\": 0,\n"
      "    \"accuracy_score\": 0.85,\n"
      "    \"speed_score\": 0.0,\n"
      "    \"supports_translation\": false,\n"
      "    \"is_recommended\": true,\n"
      "    \"supported_languages\": [\n"
      "      \"nb\",\n"
      "      \"nn\"\n"
      "    ],\n"
      "    \"supports_language_selection\": false,\n"
      "    \"is_custom\": false,\n"
      "    \"supports_streaming\": false,\n"
      "    \"supports_language_detection\": false\n"
      "  }";
  EXPECT_EQ(out.substr(0, 2), "[\n");
  EXPECT_NE(out.find(expected_hub), std::string::npos) << out;
  // A source without data of its own is a bare string, while the others are an object with the
  // form's name as its single key. An absent sha256 is written as null and not left out.
  EXPECT_NE(out.find("\"source\": \"Local\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"source\": {\n      \"Url\": {\n        \"url\": \"https://example.invalid/m.bin\",\n"
                     "        \"sha256\": null\n      }\n    }"),
            std::string::npos)
      << out;

  Streams empty;
  // An empty list must still be valid JSON for a program reading it, so the sentence used by the
  // text form does not appear.
  EXPECT_EQ(run_one_shot_tool(list_models(true), with_models({}), empty.output()), 0);
  EXPECT_EQ(empty.out(), "[]\n");
}

TEST(OneShotDevices, DeviceLinesAndTheServiceThatIsNotThereYet) {
  // Memory is given in bytes and printed in whole megabytes: 512 * 1048576 + 5 bytes becomes
  // 512MB, the 5 bytes dropped. The CPU entry covers the fallbacks: no index prints as a dash, and
  // an empty description gives way to the name.
  DeviceInfo gpu{.name = "Vulkan0", .description = "Radeon 780M", .kind = "GPU", .memory_total = (512ull << 20) + 5,
                 .index = 0};
  DeviceInfo cpu{.name = "CPU", .description = "", .kind = "CPU", .memory_total = 0};
  EXPECT_EQ(format_device_list({gpu, cpu}),
            "engine_binding compute devices:\n"
            "  index=0 kind=GPU name=Radeon 780M vram=512MB\n"
            "  index=- kind=CPU name=CPU vram=0MB\n");
  EXPECT_EQ(format_device_list({}), "No engine_binding compute devices registered.\n");

  CliArgs both = list_models();
  both.list_devices = true;
  {
    // With the devices listed, a --list-models beside it is not served.
    OneShotServices s = with_models({info("small", "Small", true, false)});
    s.list_compute_devices = [&] { return base::Result<std::vector<DeviceInfo>, std::string>({cpu}); };
    Streams io;
    EXPECT_EQ(run_one_shot_tool(both, s, io.output()), 0);
    EXPECT_EQ(io.out(), "engine_binding compute devices:\n  index=- kind=CPU name=CPU vram=0MB\n");
  }
  {
    OneShotServices s;
    // The function exists but fails. Its own text, "no worker", stays out of the error line, which
    // points to the log, and standard output stays empty.
    s.list_compute_devices = [] { return base::Result<std::vector<DeviceInfo>, std::string>(base::err("no worker")); };
    Streams io;
    EXPECT_EQ(run_one_shot_tool(both, s, io.output()), 1);
    EXPECT_EQ(io.err(), "error: compute devices could not be listed (see the log for why)\n");
    EXPECT_EQ(io.out(), "");
  }
  {
    Streams io;
    // The model list could be served here, yet the missing device function decides the result.
    EXPECT_EQ(run_one_shot_tool(both, with_models({}), io.output()), 1);
    EXPECT_EQ(io.err(), "error: --list-devices is not built yet\n");
  }
}

TEST(OneShotDispatch, LaterStepsRunAfterTheListingsOnlyWithAWavFile) {
  CliArgs wav = list_models();
  wav.transcribe_file = "x.wav";
  OneShotServices s = with_models({});
  int later_runs = 0;
  s.run_tool_steps = [&](const CliArgs& cli, ToolOutput& out) {
    ++later_runs;
    out.out("text: hei\n");
    // Returns 2 if the arguments arrive without the file, so the expected 0 checks both that they
    // are passed on and that this code becomes the exit code.
    return cli.transcribe_file ? 0 : 2;
  };
  Streams io;
  EXPECT_EQ(run_one_shot_tool(wav, s, io.output()), 0);
  EXPECT_EQ(io.out(), "No models available.\ntext: hei\n");
  EXPECT_EQ(later_runs, 1);

  Streams listing;
  EXPECT_EQ(run_one_shot_tool(list_models(), s, listing.output()), 0);
  // Still 1: a plain listing ends the run before the later steps although the function is set.
  EXPECT_EQ(later_runs, 1);

  CliArgs file_only;
  file_only.transcribe_file = "x.wav";
  Streams missing;
  EXPECT_EQ(run_one_shot_tool(file_only, with_models({}), missing.output()), 1);
  EXPECT_EQ(missing.err(), "error: --transcribe-file is not built yet\n");
}

TEST(OneShotGuard, PanicsAndFailedPrintsEndWithCodeOneAndTheModelUnloaded) {
  int unloads = 0;
  OneShotServices s;
  s.unload_model = [&] { ++unloads; };
  s.list_model_infos = []() -> std::vector<ModelInfo> { throw std::runtime_error("registry gone"); };
  {
    Streams io;
    EXPECT_EQ(run_one_shot_guarded(list_models(), s, io.output()), 1);
    EXPECT_EQ(io.err(), "error: headless transcription panicked: registry gone\n");
  }
  // An int is not a std::exception and has no message to show, so the fixed text "unknown panic"
  // takes its place.
  s.list_model_infos = []() -> std::vector<ModelInfo> { throw 7; };
  {
    Streams io;
    EXPECT_EQ(run_one_shot_guarded(list_models(), s, io.output()), 1);
    EXPECT_EQ(io.err(), "error: headless transcription panicked: unknown panic\n");
  }
  // Standard output cannot take the list.
  std::FILE* full = std::fopen("/dev/full", "w");
  // Opening /dev/full succeeds; it is the writing that fails, with ENOSPC, whose system text ends
  // the error line below.
  ASSERT_NE(full, nullptr);
  std::FILE* err = std::tmpfile();
  ToolOutput broken(full, err);
  s.list_model_infos = [] { return std::vector<ModelInfo>{info("small", "Small", true, false)}; };
  EXPECT_EQ(run_one_shot_guarded(list_models(), s, broken), 1);
  // The stream stands at the end of what was written, and C requires a repositioning between
  // writing and reading the same stream.
  std::rewind(err);
  // Zero-filled, with one byte less read than it holds, so the text is terminated whatever its
  // length.
  char buf[256] = {};
  (void)!std::fread(buf, 1, sizeof buf - 1, err);
  EXPECT_EQ(std::string(buf), "error: headless transcription panicked: failed printing to stdout: No space left on device\n");
  std::fclose(full);
  std::fclose(err);
  // One for each failed run so far: the exception, the thrown int and the full device.
  EXPECT_EQ(unloads, 3);

  Streams ok;
  // The same services with a working output: success unloads the model too, which brings the count
  // to 4.
  EXPECT_EQ(run_one_shot_guarded(list_models(), s, ok.output()), 0);
  EXPECT_EQ(unloads, 4);
}

}  // namespace
}  // namespace vimse
