#include "8_startup/startup/exit_signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>

namespace {

// Each case runs in a child process of its own: the handlers are once per process.
TEST(ExitSignalsDeathTest, TheFirstSignalAsksTheRunToEndASecondOneEndsItAtOnce) {
  EXPECT_EXIT(
      {
        vimse::watch_exit_signals([] { ::_exit(7); });
        ::raise(SIGTERM);
        for (;;) ::pause();
      },
      ::testing::ExitedWithCode(7), "")
      << "the first signal reaches the request, and the process lives on until the run ends";

  EXPECT_EXIT(
      {
        std::promise<void> asked;
        vimse::watch_exit_signals([&asked] { asked.set_value(); });  // a shutdown that then hangs
        ::raise(SIGINT);
        asked.get_future().wait();
        ::raise(SIGTERM);
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
