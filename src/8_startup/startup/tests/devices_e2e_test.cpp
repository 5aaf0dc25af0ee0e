// `kvisla --list-devices` as a user runs it: the real executable, its engine's worker started from
// it, the device lines on standard output and the tool's exit code.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tool_process.hpp"

namespace {

using vimse::test::ToolRun;

// The processor's line names this machine's processor and memory: both are masked.
std::string masked(const std::string& out) {
  static const std::regex cpu("\n  index=0 kind=CPU name=[^\n]+ vram=[0-9]+MB\n");
  return std::regex_replace(out, cpu, "\n  index=0 kind=CPU name=<cpu> vram=<n>MB\n");
}

class DevicesE2e : public ::testing::Test {
 protected:
  // The tool in a scratch home, its engine simulated as `sim` says.
  ToolRun run(std::vector<std::string> args, const std::string& sim) {
    return home_.run(std::move(args), {"KVISL_TRANSCRIBE_SIM=" + sim});
  }
  vimse::test::ToolHome home_{"kvisla-devices"};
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
    EXPECT_EQ(masked(r.out), golden) << args.back();
    EXPECT_EQ(r.err.find("error: "), std::string::npos) << r.err;
  }
}

TEST_F(DevicesE2e, AWorkerThatCannotStartItsBackendsIsAnErrorLineAndCodeOne) {
  const ToolRun r = run({"--list-devices"}, "fail=init_backends_default:1+:8;fail=init_backends_ex:1+:8");
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("error: compute devices could not be listed (see the log for why)\n"), std::string::npos)
      << r.err;
}

}  // namespace
