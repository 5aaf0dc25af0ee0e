// A sound-server client in a test process, with no server and with the test's own, leaves nothing in
// the home it is given nor in the temporary folder (which the run's leftover check reads).
#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/scoped_env.hpp"
#include "base/testing/scratch_dir.hpp"
#include "platform/pulse_session.hpp"
#include "platform/testing/pulse_server.hpp"

namespace platform::pulse {
namespace {

using namespace std::chrono_literals;

TEST(PulseClientFiles, AProbeWithAndWithoutAServerWritesNothingInTheHome) {
  base::testing::ScratchDir home("kv-pulse-home");
  // HOME pointed at a scratch folder, as a user's home the client could write into.
  const base::testing::ScopedEnv held("HOME", home.path().string());

  // No server at the address the run gives its clients (a system-wide one may answer).
  (void)server_answers(3s);
  EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "the client wrote into the home with no server";

  if (auto missing = testing::PulseServer::missing_program())
    GTEST_SKIP() << *missing << " is not installed: the probe against a server is skipped";
  testing::PulseServer server;
  auto started = server.start();
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(server_answers(10s));
  server.stop();
  EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "the client wrote into the home with a server";
}

}  // namespace
}  // namespace platform::pulse
