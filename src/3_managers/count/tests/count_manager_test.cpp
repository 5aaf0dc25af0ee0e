/*
 * Checks the ping counter from one thread and then from four at once, where a lost update would
 * show as a total below 4000.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "3_managers/count/count_manager.hpp"

namespace vimse::count {
namespace {

TEST(CountManager, CountsEveryPingAndKeepsTheLastName) {
  CountManager counter;
  EXPECT_EQ(counter.current().count, 0u);
  counter.ping("Ola");
  const CountRecord second = counter.ping("Kari");
  EXPECT_EQ(second.count, 2u);
  EXPECT_EQ(second.last_name, "Kari");
  EXPECT_EQ(counter.current().count, 2u);
}

TEST(CountManager, PingsFromManyThreadsAreEachCounted) {
  CountManager counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) counter.ping("tråd");
    });
  // Joined before the read, so all 4 times 1000 pings are in.
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.current().count, 4000u);
}

}  // namespace
}  // namespace vimse::count
