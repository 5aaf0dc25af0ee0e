// The kvisl-text command, run as a child process: arguments and standard input, the counts line,
// one stage alone, and the errors that exit 2 with nothing on standard output.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dict_fixture.hpp"
#include "layout.hpp"
#include "pipeline.hpp"
#include "platform/child_process.hpp"
#include "seeded_dictionary.hpp"

extern char** environ;

namespace kvisl_text {
namespace {

namespace fs = std::filesystem;

// A code of -1 means that no child was started. It differs from the 0, 1 and 2 the tests expect,
// so a failed start cannot pass for a result of the tool.
struct ToolRun {
  int code = -1;
  std::string out, err;
};

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a folder that the constructor creates and the destructor removes with all its
// files. run() uses the same three file names every time, so a later run overwrites an earlier
// one. Results stay comparable because run() copies the output into the strings of ToolRun before
// it returns.
class ToolTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time out of each other's folders.
  ToolTest() : dir_(fs::temp_directory_path() / ("kvisl-text-tool-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~ToolTest() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& content) const {
    const fs::path p = dir_ / name;
    // The stream is a temporary, flushed and closed at the end of this statement, so the content
    // is on file before a child opens the path.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  // Runs the tool to its end and collects what it wrote. The streams are files instead of pipes,
  // so the child can write any amount while the parent only waits; with a pipe that nobody reads,
  // a long output would block both.
  ToolRun run(std::vector<std::string> args, const std::string& input = {}, const fs::path& stdout_to = {}) const {
    const fs::path in = write("in.txt", input), err = dir_ / "err.txt";
    const fs::path out = stdout_to.empty() ? dir_ / "out.txt" : stdout_to;
    // O_TRUNC clears what an earlier run in the same test left behind. O_CLOEXEC keeps these
    // descriptors from staying open in the child under their own numbers.
    const int fds[3] = {::open(in.c_str(), O_RDONLY | O_CLOEXEC),
                        ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
                        ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    platform::ChildSpec child_request;
    child_request.program = KVISL_TEXT_TOOL;
    child_request.args = std::move(args);
    child_request.environment = platform::inherited_environment();
    child_request.streams = {fds[0], fds[1], fds[2]};
    child_request.tie = platform::ChildTie::Plain;
    // If one of the files did not open, nothing is spawned and an error result takes its place, so
    // both failures leave through the one check below.
    const bool opened = fds[0] >= 0 && fds[1] >= 0 && fds[2] >= 0;
    auto spawned = opened ? platform::spawn_child(child_request)
                          : base::Result<platform::SpawnedPid, std::error_code>(
                                base::err(std::make_error_code(std::errc::bad_file_descriptor)));
    // The parent's copies are closed whether or not the spawn worked, and before the early return,
    // so no path leaks them. A descriptor of -1 was never opened.
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
    if (!spawned) return {};
    const pid_t pid = spawned->pid;
    int status = 0;
    // A signal can interrupt the wait. Without the retry, status would still be 0, which reads as
    // a normal exit with code 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal becomes 128 plus its number, as in a shell: signal 9 gives 137. A stdout
    // target chosen by the caller is not read back; /dev/full, for one, yields zero bytes without
    // end.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), stdout_to.empty() ? slurp(out) : "",
            slurp(err)};
  }

  // A folder given where a dictionary file belongs.
  fs::path dir_for_dictionary() const { return dir_; }

 private:
  fs::path dir_;
};

using testing::seeded;

TEST_F(ToolTest, ArgumentsAndStandardInputGiveTheSameText) {
  const ToolRun args = run({"--level", "l2", "eh", "jeg", "tror", "vi", "sees", "på", "mandag", "17.5"});
  const ToolRun stdin_run = run({"--level", "l2"}, "eh jeg tror vi sees på mandag 17.5\n");
  ASSERT_EQ(args.code, 0) << args.err;
  EXPECT_EQ(args.out, stdin_run.out);
  // Spells out the options the command line above must amount to: "l2" is level 1 here, and the
  // kind is 4 when no --kind-code is given.
  PipelineOptions o;
  o.group_four_digits = 1;
  o.small_numbers_as_words = 1;
  o.message_layout = 1;
  o.style = 1;
  o.level = 1;
  o.kind_code = 4;
  // The tool adds one newline to the text of the pipeline, also when its input from standard input
  // already ended in one.
  EXPECT_EQ(args.out, process_text(seeded(), "eh jeg tror vi sees på mandag 17.5", {}, o).text + "\n");
}

TEST_F(ToolTest, CountsAreOneJsonLineOnStandardError) {
  const ToolRun r = run({"--counts", "--kind-code", "3", "eh jeg tror ehm det ny linje går bra"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Position 0 means that nothing, not even a warning, comes before the JSON object.
  EXPECT_EQ(r.err.find("{\"fillers_removed\":"), 0u) << r.err;
  EXPECT_NE(r.err.find("\"line_breaks\":1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\"signals\":[6]"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

TEST_F(ToolTest, OneStageWithItsArguments) {
  const ToolRun r = run({"--stage", "render_dates", "mandag 17.5"});
  // No capital and no closing stop: the other steps of the pipeline do not run.
  EXPECT_EQ(r.out, "mandag 17. mai\n");
  const ToolRun en = run({"--stage", "mark_stressed_en", "en eller to"});
  EXPECT_EQ(en.out, "én eller to\n");
  // The arguments reach the stage: the e-mail layout sets the greeting on a line of its own.
  const std::string letter = "hei ola takk for sist";
  const ToolRun email = run({"--stage", "layout_greeting_and_sign_off", "--args", R"({"email": true})", letter});
  const ToolRun plain = run({"--stage", "layout_greeting_and_sign_off", "--args", R"({"email": false})", letter});
  ASSERT_EQ(email.code, 0) << email.err;
  // The expected text comes from calling the stage directly, so this checks how the argument is
  // passed on and not the layout itself.
  EXPECT_EQ(email.out, layout_greeting_and_sign_off(letter, true) + "\n");
  EXPECT_EQ(plain.out, layout_greeting_and_sign_off(letter, false) + "\n");
  // If both layouts were equal, a tool that ignored --args would go unnoticed.
  EXPECT_NE(email.out, plain.out);

  const ToolRun list = run({"--list-stages"});
  // The newline in front ties the name to the start of a line, so "name_key" is not found inside a
  // longer name that ends in it.
  for (const char* unit : {"apply_spoken_symbols", "remove_restarted_phrases", "apply_restated_sentence_corrections",
                           "apply_instead_of_corrections", "apply_punctuation_rules", "normalize_sign_off_phrase",
                           "format_greeting_name", "join_greeting_line", "capitalize_proper_names", "name_key",
                           "sound_key"})
    EXPECT_NE(list.out.find(std::string("\n") + unit), std::string::npos) << unit;
}

TEST_F(ToolTest, UnitsOfTheirOwnAndTheWordKeys) {
  struct Row {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Row> rows = {
      {{"--stage", "name_key", "christian"}, "kristian"},
      {{"--stage", "sound_key", "gerd"}, "jerd"},
      {{"--stage", "normalize_sign_off_phrase", "VENNLIG HILSEN"}, "Vennlig hilsen"},
      {{"--stage", "format_greeting_name", "kari"}, "Kari"},
      {{"--stage", "apply_instead_of_corrections", "Send det til Per. Nei vent, skriv Kari i stedet for Per."},
       "Send det til Kari."},
      {{"--stage", "apply_punctuation_rules", "det går bra spørsmålstegn"}, "det går bra?"},
  };
  for (const Row& r : rows) {
    const ToolRun run_ = run(r.args);
    EXPECT_EQ(run_.code, 0) << run_.err;
    EXPECT_EQ(run_.out, r.out + "\n") << r.args[1];
  }
}

TEST_F(ToolTest, AFailedWriteOfTheOutputExitsOne) {
  // Writing to /dev/full fails with "no space left on device", so the tool gets through its work
  // and fails only on output. That is exit code 1, apart from the 2 for bad input.
  const ToolRun r = run({"hei"}, {}, "/dev/full");
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("kvisl-text: ")) << r.err;
}

TEST_F(ToolTest, DictionaryEntriesAreSeeded) {
  const fs::path dict = write("dict.json", R"([{"id":"1","kind":"Ord","spoken":[],"written":"Kvislatun","enabled":true,"scope":"Personlig","source":"Manuell","added":0}])");
  const ToolRun r = run({"--dictionary", dict.string(), "vi bor på kvislatun"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Looks only for the written form, so the capital and stop that the pipeline may add elsewhere
  // do not matter.
  EXPECT_NE(r.out.find("Kvislatun"), std::string::npos) << r.out;
}

TEST_F(ToolTest, BadInputExitsTwoWithNothingOnStandardOutput) {
  const fs::path broken = write("broken.json", "[{\"id\": ");
  // The three dictionary rows fail in different ways: JSON that breaks off, a path that does not
  // exist and a folder. The byte FF cannot occur in UTF-8. The blank after the escape is needed,
  // since "d" is a hex digit and would be read as part of it.
  const std::vector<std::vector<std::string>> cases = {
      {"--level", "l9", "hei"},
      {"--no-such-option", "hei"},
      {"--dictionary", broken.string(), "hei"},
      {"--dictionary", "/no/such/file.json", "hei"},
      {"--dictionary", dir_for_dictionary().string(), "hei"},
      {"--pause", "x:1", "hei"},
      {"--stage", "no_such_stage", "hei"},
      {"hei \xFF du"},
  };
  for (const auto& args : cases) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.code, 2) << args.front();
    EXPECT_EQ(r.out, "") << args.front();
    EXPECT_TRUE(r.err.starts_with("kvisl-text: ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // C3 opens a two-byte character, but a blank follows instead of the second byte, so standard
  // input is checked for valid UTF-8 as the arguments are.
  const ToolRun from_stdin = run({}, "hei \xC3 du");
  EXPECT_EQ(from_stdin.code, 2);
  EXPECT_EQ(from_stdin.out, "");
}

}  // namespace
}  // namespace kvisl_text
