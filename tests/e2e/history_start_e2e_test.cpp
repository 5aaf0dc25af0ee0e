// The built kvisla with a history it cannot open: the start ends with the history's own exit
// code and its message on standard error and in the log, never with an abort.
#include <gtest/gtest.h>

#include "kvisla_run.hpp"
#include "8_startup/startup/core_init.hpp"

namespace kvisla_e2e {
namespace {

TEST(HistoryStart, AHistoryThatCannotBeOpenedEndsTheStartWithItsCode) {
  KvislaRun run;
  // Neither a database nor a damaged one: nothing may be set aside.
  fs::create_directories(run.data_dir() / "history.db");
  (void)run.start({});
  EXPECT_EQ(run.wait_exit(), vimse::kHistoryUnavailableExitCode) << run.log();
  const std::string out = run.log();
  EXPECT_NE(out.find("kvisla: Failed to initialize history manager: "), std::string::npos) << out;
  EXPECT_EQ(out.find("panicked"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_directory(run.data_dir() / "history.db"));
  // The log file holds errors whatever the level.
  const std::string logged = slurp(run.data_dir() / "logs" / "vimse.log");
  EXPECT_NE(logged.find("Failed to initialize history manager: "), std::string::npos) << logged;
}

}  // namespace
}  // namespace kvisla_e2e
