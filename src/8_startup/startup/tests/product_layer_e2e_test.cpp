// The real executable's product layer: the long-lived threads it starts, and the one-time
// switch-on of automatic updates with its marker.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>

#include "file_text.hpp"
#include "base/json.hpp"
#include "base/testing/await.hpp"
#include "page_server_client.hpp"
#include "base/thread.hpp"

namespace {

using namespace vimse::test;

std::map<std::string, int> thread_name_counts(pid_t pid) {
  std::map<std::string, int> names;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    if (std::getline(in, name)) ++names[name];
  }
  return names;
}

// Until a thread of that name shows up (its start announces itself to no one outside the process).
::testing::AssertionResult wait_for_thread(pid_t pid, const std::string& name) {
  const std::string os_name = base::os_thread_name(name);
  return base::testing::await_state(
      "the thread " + name, [&] { return thread_name_counts(pid).count(os_name) != 0; },
      [&] { return std::to_string(thread_name_counts(pid).size()) + " threads of other names"; });
}

std::vector<std::string> environment(const fs::path& root, bool updater_disabled) {
  std::vector<std::string> env;
  for (auto& v : child_environment(root))
    if (!v.starts_with("VIMSE_DISABLE_UPDATER=")) env.push_back(v);
  if (updater_disabled) env.push_back("VIMSE_DISABLE_UPDATER=1");
  return env;
}

TEST(ProductLayerEndToEnd, EveryLongLivedThreadRunsOnce) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  Child app({kBinary.string()}, environment(root, true));
  const std::vector<std::string> expected = {"history-retention", "transcription-jobs", "kvisl-mote-jobb",
                                             "kvisl-mote-vekk", "kvisla-synk", "kvisla-ordliste",
                                             "kvisla-bedrift-ordliste", "kvisla-notater", "kvisl-snarvei-vakt"};
  // A thread names itself once it runs, so each is awaited; then none may be there twice.
  for (const auto& name : expected) EXPECT_TRUE(wait_for_thread(app.pid(), name)) << name << app.output();
  const auto names = thread_name_counts(app.pid());
  for (const auto& name : expected) {
    auto it = names.find(base::os_thread_name(name));
    EXPECT_TRUE(it != names.end() && it->second == 1) << name;
  }
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0) << app.output();
  fs::remove_all(root);
}

// The switch itself and its marker are covered beside switch_updates_on_once; here the real start
// shows that VIMSE_DISABLE_UPDATER keeps it from running at all.
TEST(ProductLayerEndToEnd, WithTheUpdaterDisabledUpdatesAreNotSwitchedOn) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  const fs::path data = root / "data" / "no.brattelidan.dictation";
  fs::create_directories(data);
  const std::string seeded = R"({"settings": {"update_checks_enabled": false}})";
  std::ofstream(data / "settings_store.json") << seeded;
  Child app({kBinary.string()}, environment(root, true));
  ASSERT_TRUE(wait_for_thread(app.pid(), "kvisl-snarvei-vakt")) << app.output();
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0) << app.output();
  EXPECT_FALSE(fs::exists(data / "kvisl-oppdatering-v1"));
  auto parsed = base::json::parse(slurp(data / "settings_store.json"));
  ASSERT_TRUE(parsed);
  const auto* settings = parsed->find("settings");
  ASSERT_NE(settings, nullptr);
  const auto* enabled = settings->find("update_checks_enabled");
  ASSERT_NE(enabled, nullptr);
  EXPECT_EQ(base::json::to_string(*enabled), "false");
  EXPECT_EQ(app.output().find("automatic updates switched on"), std::string::npos);
  fs::remove_all(root);
}

// A first start of a new user, nobody signed in: the start-up task gives out nothing and records
// that the one-time owner migration is done.
TEST(ProductLayerEndToEnd, AFirstStartRecordsTheOwnerMigration) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  const fs::path data = root / "data" / "no.brattelidan.dictation";
  Child app({kBinary.string()}, environment(root, true));
  EXPECT_TRUE(base::testing::await_state(
      "eier.json written", [&] { return slurp(data / "eier.json").size() > 0; }, [&] { return app.output(); }));
  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0) << app.output();
  EXPECT_EQ(slurp(data / "eier.json"), "{\n  \"aktiv\": null,\n  \"migrert\": true\n}") << app.output();
  fs::remove_all(root);
}

}  // namespace
