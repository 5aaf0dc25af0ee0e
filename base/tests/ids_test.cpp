#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/fs.hpp"
#include "base/ids.hpp"
#include "base/testing/test_files.hpp"

namespace {

namespace fs = std::filesystem;

// The forms the stored files hold, the one after a candidate is taken, and the order a data
// folder keeps: an id handed out there, freed or not, is not handed out again, and a clock gone
// back takes up after the last. Each case has a folder of its own, so what ran before is no part.
TEST(UniqueId, KeepsEachForm) {
  const fs::path dir = base::testing::scratch_test_dir("kv-ids");
  const base::StampedForm number{"p_", base::StampedForm::Number};
  const base::StampedForm counted{"c-", base::StampedForm::Counted};
  const auto id = [&](const base::StampedForm& form, std::int64_t stamp, std::function<bool(const std::string&)> taken = {}) {
    return base::unique_stamped_id(dir, form, stamp, taken).value_or("<failed>");
  };
  EXPECT_EQ(id(number, 1000), "p_1000");
  EXPECT_EQ(id(number, 1000), "p_1001");
  EXPECT_EQ(id(number, 2000, [](const std::string& s) { return s == "p_2000"; }), "p_2001");
  EXPECT_EQ(id(number, 1000), "p_2002") << "the clock went back";
  EXPECT_EQ(id(counted, 7), "c-7");
  EXPECT_EQ(id(counted, 7), "c-7-2");
  EXPECT_EQ(id(counted, 7, [](const std::string& s) { return s == "c-7-3"; }), "c-7-4");
  EXPECT_EQ(id(counted, 8), "c-8");
  EXPECT_EQ(id(counted, 7), "c-8-2");
  EXPECT_TRUE(fs::exists(dir / base::kIdLedgerFile));
  // A ledger that does not read starts again; the stored ids the caller checks still count.
  base::testing::spit(dir / base::kIdLedgerFile, "{");
  EXPECT_EQ(id(counted, 7, [](const std::string& s) { return s == "c-7"; }), "c-7-2");
  // A folder that cannot hold the ledger gives no id.
  base::testing::spit(dir / "fil", "x");
  EXPECT_FALSE(base::unique_stamped_id(dir / "fil", counted, 7));
  EXPECT_TRUE(std::regex_match(base::unique_id(base::random_spelling("m_", 4)), std::regex("m_[0-9a-f]{8}")));
  fs::remove_all(dir);
}

// Threads that spell the same candidates at the same moment each get an id of their own, drawn
// or stamped.
TEST(UniqueId, ThreadsAskingAtOnceNeverShare) {
  constexpr int kThreads = 4, kEach = 500;
  const fs::path dir = base::testing::scratch_test_dir("kv-ids");
  const std::string prefix = base::random_spelling("race_", 4)(0) + "_";
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        made[t].push_back(base::unique_id([&](std::uint32_t n) { return prefix + std::to_string(n); }));
        made[t].push_back(base::unique_stamped_id(dir, {"s_", base::StampedForm::Number}, 5).value_or("<failed>"));
      }
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& ids : made) all.insert(ids.begin(), ids.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(2 * kThreads * kEach));
  fs::remove_all(dir);
}

}  // namespace
