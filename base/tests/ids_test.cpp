#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/ids.hpp"

// The forms the stored files hold, and the one after a candidate is taken.
TEST(UniqueId, KeepsEachForm) {
  EXPECT_EQ(base::unique_id(base::stamp_spelling("p_", 1000)), "p_1000");
  EXPECT_EQ(base::unique_id(base::stamp_spelling("p_", 1000)), "p_1001");
  // With the stored ids to look at, those are what count: a freed id may come again.
  EXPECT_EQ(base::unique_id(base::stamp_spelling("p_", 2000), [](const std::string& id) { return id == "p_2000"; }),
            "p_2001");
  EXPECT_EQ(base::unique_id(base::stamp_spelling("p_", 1000), [](const std::string&) { return false; }), "p_1000");
  EXPECT_EQ(base::unique_id(base::counted_spelling("c-", 7)), "c-7");
  EXPECT_EQ(base::unique_id(base::counted_spelling("c-", 7)), "c-7-2");
  EXPECT_EQ(base::unique_id(base::counted_spelling("c-", 7)), "c-7-3");
  EXPECT_TRUE(std::regex_match(base::unique_id(base::random_spelling("m_", 4)), std::regex("m_[0-9a-f]{8}")));
}

// Threads that spell the same candidates at the same moment each get an id of their own.
TEST(UniqueId, ThreadsAskingAtOnceNeverShare) {
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) made[t].push_back(base::unique_id(base::stamp_spelling("race_", 5)));
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& ids : made) all.insert(ids.begin(), ids.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}
