// The real executable in a one-shot start: the model list on standard output, nothing but notes
// and errors on standard error, no window, and the tool's exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/json.hpp"
#include "tool_process.hpp"

namespace {

using vimse::test::ToolRun;

class OneShotE2e : public ::testing::Test {
 protected:
  ToolRun run(std::vector<std::string> args, const std::string& stdout_to = {}) {
    return home_.run(std::move(args), {}, stdout_to);
  }
  vimse::test::ToolHome home_{"kvisla-oneshot"};
};

TEST_F(OneShotE2e, ListModelsPrintsTheListAndEnds) {
  const ToolRun text = run({"--list-models"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.err.find("error: "), std::string::npos) << text.err;
  EXPECT_EQ(text.out.find("main window:"), std::string::npos) << "no window in a one-shot start";
  std::istringstream lines(text.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  ASSERT_EQ(line, "Available models (\u2713 = installed):") << text.out;
  const std::regex row("  (\u2713| )  \\S+ *  .+");
  std::size_t rows = 0;
  for (; std::getline(lines, line); ++rows) EXPECT_TRUE(std::regex_match(line, row)) << line;
  EXPECT_GT(rows, 0u);

  const ToolRun json = run({"--list-models", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  ASSERT_FALSE(json.out.empty());
  EXPECT_EQ(json.out.back(), '\n');
  auto parsed = base::json::parse(json.out);
  ASSERT_TRUE(parsed) << json.out;
  ASSERT_TRUE(parsed->is_array());
  EXPECT_EQ(parsed->as_array().size(), rows);
  EXPECT_EQ(json.out.find("\n  {\n    \"id\": "), 1u) << "pretty-printed, the id first";
}

// What another program may leave in the models folder and the hub cache: FIFOs, links to an
// endless device, names with a line break. The list comes at once and shows none of them.
TEST_F(OneShotE2e, ListModelsIgnoresFifosDevicesAndControlCharacters) {
  namespace fs = std::filesystem;
  const fs::path models = home_.root() / "data" / "no.brattelidan.dictation" / "models";
  const fs::path hub = home_.root() / "hf" / "hub";
  const fs::path repo = hub / "models--acme--asr";
  for (const fs::path& dir : {models, repo / "refs", repo / "snapshots" / "c1"}) fs::create_directories(dir);
  ASSERT_EQ(::mkfifo((models / "fifo.gguf").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", models / "zero.gguf");
  std::ofstream(models / "two\nlines.gguf") << "GGUF";
  ASSERT_EQ(::mkfifo((repo / "refs" / "main").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", repo / "refs" / "v1");
  ASSERT_EQ(::mkfifo((repo / "snapshots" / "c1" / "fifo.gguf").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", repo / "snapshots" / "c1" / "zero.gguf");
  std::ofstream(repo / "snapshots" / "c1" / "two\nlines.gguf") << "GGUF";

  const auto began = std::chrono::steady_clock::now();
  const ToolRun r = home_.run({"--list-models"}, {"HF_HOME=" + (home_.root() / "hf").string()});
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_EQ(r.code, 0) << r.err;
  // A FIFO opened for reading would block for good; a busy machine alone never takes a minute.
  EXPECT_LT(took, std::chrono::seconds(60));
  for (std::string_view name : {"fifo", "zero", "lines", "acme"}) EXPECT_EQ(r.out.find(name), std::string::npos) << name;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  const std::regex row("  (\u2713| )  \\S+ *  .+");
  while (std::getline(lines, line)) EXPECT_TRUE(std::regex_match(line, row)) << line;
}

}  // namespace

namespace {

TEST_F(OneShotE2e, AFailedPrintEndsWithCodeOne) {
  for (const std::string target : {"/dev/full", "broken-pipe"}) {
    const ToolRun r = run({"--list-models"}, target);
    EXPECT_EQ(r.code, 1) << target;
    EXPECT_NE(r.err.find("error: headless transcription panicked: failed printing to stdout: "), std::string::npos)
        << target << ": " << r.err;
  }
}

}  // namespace

namespace {

// A log folder that cannot be made does not stop a run: it goes on without its file, says why
// once, and the records raised before logging was set up still reach the console.
TEST_F(OneShotE2e, ALogFolderThatCannotBeMadeLeavesOnlyTheFileOut) {
  const auto data = home_.root() / "data" / "no.brattelidan.dictation";
  std::filesystem::create_directories(data);
  std::ofstream(data / "logs") << "a file where the log folder goes";

  const ToolRun quiet = home_.run({"--list-models"}, {"VIMSE_LOG=off"});
  ASSERT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_NE(quiet.out.find("Available models"), std::string::npos);
  EXPECT_TRUE(std::regex_match(quiet.err, std::regex("logging without the log file this run: failed to create the log "
                                                     "folder .*/logs: Not a directory\n")))
      << quiet.err;

  const ToolRun talkative = run({"--list-models"});
  ASSERT_EQ(talkative.code, 0) << talkative.err;
  std::size_t notes = 0;
  for (auto at = talkative.err.find("logging without the log file"); at != std::string::npos;
       at = talkative.err.find("logging without the log file", at + 1))
    ++notes;
  EXPECT_EQ(notes, 1u) << talkative.err;
  EXPECT_NE(talkative.err.find("[vimse_app_lib::kvisl::oppdatering][WARN] oppdatering: "), std::string::npos)
      << "a record held before logging was set up: " << talkative.err;
}

}  // namespace
