// The real executable in a one-shot start: the model list on standard output, nothing but notes
// and errors on standard error, no window, and the tool's exit code.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "json.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kBinary = fs::path(KV_BINARY_DIR) / "bin" / "kvisla";

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class OneShotE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kvisla-oneshot-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "run");
  }
  void TearDown() override { fs::remove_all(root_); }

  // stdout_to: a file path, or "broken-pipe" for a pipe whose reader is gone.
  ToolRun run(std::vector<std::string> args, std::string stdout_to = {}) {
    std::vector<std::string> env;
    // Leaves out the variables that lead to the user's home, display and session bus; the three
    // set below then stand only once in the block.
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view v(*e);
      if (v.starts_with("XDG_") || v.starts_with("HOME=") || v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_") ||
          v.starts_with("DBUS_SESSION_BUS_ADDRESS=") || v.starts_with("VIMSE_LOG=") || v.starts_with("HF_HOME="))
        continue;
      env.emplace_back(v);
    }
    env.push_back("HOME=" + root_.string());
    env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());

    const fs::path out = root_ / "out.txt", err = root_ / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // -1 marks that no pipe was made; the close after the spawn depends on it.
    int pipe_fds[2] = {-1, -1};
    if (stdout_to == "broken-pipe") {
      // The read end is closed before the spawn, so the pipe has no reader left and the child's
      // first write to it raises SIGPIPE or fails with EPIPE.
      EXPECT_EQ(::pipe(pipe_fds), 0);
      ::close(pipe_fds[0]);
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    } else {
      const std::string target = stdout_to.empty() ? out.string() : stdout_to;
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), kBinary.string());
    std::vector<char*> argv, envp;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    ToolRun r;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy by now; without this the test process would keep one more
    // descriptor open after a broken-pipe run.
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Only the default file is read back. Reading /dev/full yields zero bytes without end, so
    // slurp would not return.
    r.out = stdout_to.empty() ? slurp(out) : std::string();
    r.err = slurp(err);
    return r;
  }

  fs::path root_;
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
  // Two spaces, the mark or a space, two spaces, the id, at least two spaces, then text, as in "
  // abc    Some name". The check mark is several bytes in UTF-8, which std::regex over char sees
  // as separate characters, so it stands in an alternation and not in a bracket set.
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
  // Both forms must list the same number of models: one array element for each line after the
  // heading.
  EXPECT_EQ(parsed->as_array().size(), rows);
  // Offset 0 is the opening bracket, so a match at 1 means that the first object follows it at
  // once.
  EXPECT_EQ(json.out.find("\n  {\n    \"id\": "), 1u) << "pretty-printed, the id first";
}

TEST_F(OneShotE2e, ToolsThatWaitForTheEngineSayFailAndExitOne) {
  for (const char* tool : {"--transcribe-file"}) {
    std::vector<std::string> args = {tool};
    // Nothing creates this file; the expected error is about the tool itself, not about a missing
    // input.
    if (std::string_view(tool) == "--transcribe-file") args.push_back((root_ / "x.wav").string());
    const ToolRun r = run(args);
    EXPECT_EQ(r.code, 1) << tool;
    EXPECT_EQ(r.out, "") << tool;
    EXPECT_NE(r.err.find(std::string("error: ") + tool + " is not built yet\n"), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

TEST_F(OneShotE2e, AFailedPrintEndsWithCodeOne) {
  // Two ways for a write to fail after a good open: /dev/full answers ENOSPC, the pipe without a
  // reader EPIPE.
  for (const std::string target : {"/dev/full", "broken-pipe"}) {
    const ToolRun r = run({"--list-models"}, target);
    // Death by SIGPIPE (13) would show as 128 + 13 = 141; 1 means the tool outlived the failed
    // write and ended with a code of its own.
    EXPECT_EQ(r.code, 1) << target;
    // The text is compared only up to the colon, because the system's reason after it differs
    // between the two targets.
    EXPECT_NE(r.err.find("error: headless transcription panicked: failed printing to stdout: "), std::string::npos)
        << target << ": " << r.err;
  }
}

}  // namespace
