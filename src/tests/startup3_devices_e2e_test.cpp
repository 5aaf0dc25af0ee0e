// `kvisla --list-devices` as a user runs it: the real executable, its engine's worker started from
// it, the device lines on standard output and the tool's exit code.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kBinary = fs::path(KV_BINARY_DIR) / "bin" / "kvisla";

struct ToolRun {
  // No run gives -1, since an exit code is 0 or more and a signal gives more than 128, so a result
  // that was never filled in stands out.
  int code = -1;
  std::string out, err;
};

// Reads the bytes as they are; a file that cannot be opened gives an empty string, the same as an
// empty file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The processor's line names this machine's processor and memory: both are masked.
std::string masked(const std::string& out) {
  // The pattern is tied to line breaks on both sides and wants a name, so a missing or malformed
  // processor line stays unmasked and the golden comparison fails. "index=0 kind=CPU name=X 8
  // vram=32000MB" becomes "index=0 kind=CPU name=<cpu> vram=<n>MB".
  static const std::regex cpu("\n  index=0 kind=CPU name=[^\n]+ vram=[0-9]+MB\n");
  return std::regex_replace(out, cpu, "\n  index=0 kind=CPU name=<cpu> vram=<n>MB\n");
}

class DevicesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side apart; the removal that follows
    // clears what an earlier process with the same id left behind.
    root_ = fs::temp_directory_path() / ("kvisla-devices-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "run");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The tool in a scratch home, its engine simulated as `sim` says.
  ToolRun run(std::vector<std::string> args, const std::string& sim) {
    std::vector<std::string> env;
    // Inherited values are dropped here, not just followed by new ones: with a name twice in the
    // block, getenv usually finds the first, and the tool would use the user's real home.
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view v(*e);
      if (v.starts_with("XDG_") || v.starts_with("HOME=") || v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_") ||
          v.starts_with("DBUS_SESSION_BUS_ADDRESS=") || v.starts_with("VIMSE_LOG=") || v.starts_with("HF_HOME=") ||
          v.starts_with("KVISL_TRANSCRIBE_SIM="))
        continue;
      env.emplace_back(v);
    }
    env.push_back("HOME=" + root_.string());
    env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root_ / "run").string());
    env.push_back("KVISL_TRANSCRIBE_SIM=" + sim);

    const fs::path out = root_ / "out.txt", err = root_ / "err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC matters because one test calls run() several times on the same root_: a shorter
    // later output would otherwise keep the end of an earlier one.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), kBinary.string());
    // posix_spawn wants null-terminated arrays of writable pointers. These point into args and
    // env, so both vectors must be complete before this and stay unchanged until the spawn.
    std::vector<char*> argv, envp;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    ToolRun r;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal stays apart from the exit codes the tests expect: SIGSEGV (11) gives 139,
    // SIGABRT (6) gives 134.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  fs::path root_;
};

TEST_F(DevicesE2e, ListDevicesPrintsTheWorkersDevicesWithOrWithoutJson) {
  const std::string sim = "gpu;gpu_description=Sim Graphics 9000;gpu_memory_mb=4096";
  const std::string golden =
      "engine_binding compute devices:\n"
      "  index=0 kind=CPU name=<cpu> vram=<n>MB\n"
      "  index=1 kind=GPU name=Sim Graphics 9000 vram=4096MB\n";
  // --json changes the model list and the transcription line, not the device lines; a
  // --list-models given with it is not served.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--list-devices"}, {"--list-devices", "--json"}, {"--list-devices", "--list-models"}}) {
    const ToolRun r = run(args, sim);
    EXPECT_EQ(r.code, 0) << args.back() << ": " << r.err;
    // The whole text is compared, so a model list printed along with the devices would fail here
    // too.
    EXPECT_EQ(masked(r.out), golden) << args.back();
    EXPECT_EQ(r.err.find("error: "), std::string::npos) << r.err;
  }
}

TEST_F(DevicesE2e, AWorkerThatCannotStartItsBackendsIsAnErrorLineAndCodeOne) {
  const ToolRun r = run({"--list-devices"}, "fail=init_backends_default:1+:8;fail=init_backends_ex:1+:8");
  EXPECT_EQ(r.code, 1) << r.err;
  // Not even the heading line may appear when the devices could not be listed.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("error: compute devices could not be listed (see the log for why)\n"), std::string::npos)
      << r.err;
}

}  // namespace
