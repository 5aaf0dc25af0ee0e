// The transcription manager at start-up, with the built executable as its engine's worker: the
// one-shot engine start and the device listing it serves, and the desktop start's engine starter.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "shell/application.hpp"
#include "8_startup/startup/cli.hpp"
#include "2_tools/engine_supervisor/tests/engine_test_support.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "8_startup/startup/one_shot.hpp"
#include "8_startup/startup/startup_engine.hpp"
#include "8_startup/startup/tests/tool_streams.hpp"

namespace vimse {
namespace {

// Nothing is registered in the new application, so a test that needs a transcription manager has
// to add one, through start_one_shot_engine or with manage.
std::unique_ptr<shell::App> headless_app() {
  shell::AppConfig config;
  config.serve_pages = false;
  return shell::AppBuilder().build(config).value();
}

// `sim` is what the worker simulates, as entries split by semicolons; an empty text leaves the
// processor as the one device listed. Both timeouts are five seconds, which bounds the wait on a
// real process.
EngineThreadOptions workers(std::string sim) {
  return EngineThreadOptions{test::real_workers(std::move(sim)),
                             test::short_timeouts(std::chrono::seconds(5), std::chrono::seconds(5))};
}

// The processor's line names this machine's processor and memory: both are masked.
std::string masked(const std::string& out) {
  // The line breaks on both sides belong to the match and are put back, so a whole line is
  // replaced. A line of another shape, say one without a memory number, stays as it is and fails
  // the comparison.
  static const std::regex cpu("\n  index=0 kind=CPU name=[^\n]+ vram=[0-9]+MB\n");
  return std::regex_replace(out, cpu, "\n  index=0 kind=CPU name=<cpu> vram=<n>MB\n");
}

struct ToolRun {
  // Starts at -1, which no case expects, so a code that was never set can't pass for 0 or 1.
  int code = -1;
  std::string out, err;
};

// The services are taken from the application at the time of the call, so the manager must be
// registered before this runs.
ToolRun list_devices(shell::App& app) {
  CliArgs cli;
  cli.list_devices = true;
  test::ToolStreams streams;
  ToolRun r;
  r.code = run_one_shot_guarded(cli, engine_tool_services(app), streams.output());
  r.out = streams.out();
  r.err = streams.err();
  return r;
}

TEST(StartupDevices, OneShotEngineListsTheWorkersDevicesInTheToolsLines) {
  struct Case {
    std::string what, sim;
    int code;
    std::string out;
    std::string err;
  };
  // A failed listing leaves standard output empty, without even the heading, and puts its one line
  // on the error stream.
  const std::vector<Case> cases = {
      {"the processor alone", "", 0, "engine_binding compute devices:\n  index=0 kind=CPU name=<cpu> vram=<n>MB\n", ""},
      {"a GPU with a description and its memory in whole MiB",
       "gpu;gpu_description=Sim Graphics 9000;gpu_memory_mb=2048", 0,
       "engine_binding compute devices:\n  index=0 kind=CPU name=<cpu> vram=<n>MB\n"
       "  index=1 kind=GPU name=Sim Graphics 9000 vram=2048MB\n",
       ""},
      {"a worker whose backends fail reports no devices",
       "fail=init_backends_default:1+:8;fail=init_backends_ex:1+:8", 1, "",
       "error: compute devices could not be listed (see the log for why)\n"},
  };
  // Each case gets its own application, so the manager and worker of one simulation can't answer
  // for the next.
  for (const Case& c : cases) {
    auto app = headless_app();
    start_one_shot_engine(*app, nullptr, workers(c.sim));
    // Holds for the failing backends too: the manager is registered all the same, and the failure
    // shows in the listing's exit code.
    ASSERT_TRUE(app->try_state<std::shared_ptr<TranscriptionManager>>()) << c.what << ": registered";
    const ToolRun r = list_devices(*app);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(masked(r.out), c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

// The services are empty functions here, which a caller must test before calling. Starting the
// engine without a manager does nothing and logs nothing under the transcription target.
TEST(StartupDevices, WithoutATranscriptionManagerThereIsNothingToServeOrStart) {
  auto app = headless_app();
  const OneShotServices services = engine_tool_services(*app);
  EXPECT_FALSE(services.list_compute_devices);
  EXPECT_FALSE(services.unload_model);
  base::log::ScopedCapture capture;
  start_registered_engine(*app);
  EXPECT_TRUE(capture.messages(kTranscriptionLogTarget).empty());
}

TEST(StartupDevices, EngineStarterLogsTheDevicesOfTheRegisteredManager) {
  auto app = headless_app();
  auto manager = create_transcription_manager(*app, nullptr, workers("gpu;gpu_name=SimGpu"));
  app->manage(manager);
  // Opened after the manager is made and before the start, so the single line counted below comes
  // from the start.
  base::log::ScopedCapture capture;
  start_registered_engine(*app);
  const auto lines = capture.messages(kTranscriptionLogTarget);
  ASSERT_EQ(lines.size(), 1u);
  // With no description given, the GPU goes by its gpu_name, SimGpu; the processor comes first and
  // makes the count 2.
  EXPECT_EQ(lines[0], "engine_binding initialized with 2 compute device(s): [CPU (CPU), SimGpu (GPU)]");
  // The one listing is kept: the tools' listing asks no worker again.
  const auto devices = engine_tool_services(*app).list_compute_devices();
  ASSERT_TRUE(devices);
  EXPECT_EQ(devices->size(), 2u);
}

}  // namespace
}  // namespace vimse
