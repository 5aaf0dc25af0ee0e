// The one-permit wake-up of a task: a notification ends a wait at once, one while nobody waits is
// kept (several merge into one), and the time limit ends a wait on the runtime's clock.
#include "base/async_signal.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(AsyncSignal, NotifiedLimitedAndKeptAsOnePermit) {
  ManualClock clock;
  Runtime rt(RuntimeOptions{2, 4, &clock});
  AsyncSignal signal;
  const auto wait = [&](Nanos limit) {
    return rt.spawn([&signal, limit]() -> Task<bool> { co_return co_await signal.wait_for(limit); });
  };

  auto waiting = wait(30s);
  rt.wait_for_sleeps(1);
  signal.notify();
  EXPECT_EQ(std::move(waiting).wait().value(), true);

  auto timed = wait(30s);
  rt.wait_for_sleeps(1);
  clock.advance(30s);
  EXPECT_EQ(std::move(timed).wait().value(), false);

  for (int i = 0; i < 3; ++i) signal.notify();
  EXPECT_EQ(std::move(wait(30s)).wait().value(), true);
  auto after = wait(10s);
  rt.wait_for_sleeps(1);
  clock.advance(10s);
  EXPECT_EQ(std::move(after).wait().value(), false) << "the three notifications were one";

  // A notification after the time limit woke the waiter is kept for the next wait.
  auto late = wait(5s);
  rt.wait_for_sleeps(1);
  clock.advance(5s);
  EXPECT_EQ(std::move(late).wait().value(), false);
  signal.notify();
  EXPECT_EQ(std::move(wait(5s)).wait().value(), true);
  rt.shutdown();
}

}  // namespace
}  // namespace base
