/*
 * Drives the JSON key-value stores and the registry that opens, shares and saves them, on real
 * files but with a clock the tests move by hand. A change goes into the store at once, emits an
 * event and sets a due time for saving; once the clock passes that time, the registry writes the
 * file and reports it through on_saved. Due times can therefore be checked exactly, while the
 * writing itself has to be waited for. flush_all and save write without waiting for the due time.
 */
#include "shell/store.hpp"

#include <gtest/gtest.h>

#include <fmt/core.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base/fs.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using namespace std::chrono_literals;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name and the process id keep tests that run at the same time out of each other's
    // folders. A leftover from an earlier process with the same id is cleared first.
    dir_ = fs::temp_directory_path() /
           fmt::format("kv-store-{}-{}", ::testing::UnitTest::GetInstance()->current_test_info()->name(), ::getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    registry_ = std::make_unique<shell::StoreRegistry>(shell::StoreRegistry::Options{
        .base_dir = [this]() -> base::Result<fs::path, std::string> { return dir_; },
        .clock = &clock_,
        .on_saved =
            [this](const fs::path& path, const base::Result<void, std::error_code>& result) {
              std::lock_guard lock(mutex_);
              saved_.push_back(path);
              cv_.notify_all();
            },
    });
  }
  void TearDown() override {
    // The registry goes first, so it cannot write into the folder while that is being removed. Its
    // on_saved callback also uses the mutex, the condition variable and the list, which are
    // declared after it and would otherwise be destroyed before it.
    registry_.reset();
    fs::remove_all(dir_);
  }

  std::shared_ptr<shell::Store> open(const fs::path& path) {
    auto store = registry_->open(path);
    EXPECT_TRUE(store) << store.error();
    return *store;
  }

  // Waits in real time, up to 10 seconds, whatever the manual clock says. The count covers all
  // saves since the test began, not only new ones.
  bool wait_for_saves(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 10s, [&] { return saved_.size() >= n; });
  }

  // An unreadable file gives "<missing>", which is not valid JSON, so a comparison of parsed
  // content cannot pass by accident.
  static std::string read(const fs::path& path) {
    auto text = base::read_file(path);
    return text ? *text : std::string("<missing>");
  }

  fs::path dir_;
  base::ManualClock clock_;
  std::unique_ptr<shell::StoreRegistry> registry_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<fs::path> saved_;
};

TEST_F(StoreTest, OnePathGivesOneSharedStore) {
  auto a = open("settings_store.json");
  // The folder "sub" is never created, so the two spellings can only meet if the path is
  // normalised as text, without asking the disk.
  auto b = open(dir_ / "sub" / ".." / "settings_store.json");
  auto c = open("other.json");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
  EXPECT_EQ(a->path(), dir_ / "settings_store.json");
  EXPECT_NE(a->resource_id(), c->resource_id());

  a->set("settings", Value(1));
  EXPECT_EQ(b->get("settings"), Value(1));
  EXPECT_FALSE(c->get("settings"));
}

TEST_F(StoreTest, RelativePathWithoutBaseFolderDoesNotOpen) {
  // Without base_dir a relative path has nothing to be resolved against. An absolute one opens
  // even though its file does not exist yet.
  shell::StoreRegistry bare(shell::StoreRegistry::Options{.clock = &clock_});
  EXPECT_FALSE(bare.open("settings_store.json"));
  EXPECT_TRUE(bare.open(dir_ / "abs.json"));
}

TEST_F(StoreTest, ReadableFileLoadsAndDamagedFilesOpenEmpty) {
  struct Case {
    const char* name;
    const char* content;
    bool has_a;
  };
  // Valid JSON is not enough: the top level must be an object, and a repeated key counts as
  // damage. Opening succeeds in each case, and a damaged file simply gives a store without keys.
  const Case cases[] = {
      {"good.json", R"({"a": {"x": [1, 2]}, "b": true})", true},
      {"broken.json", R"({"a": 1)", false},
      {"array.json", R"([{"a": 1}])", false},
      {"duplicate.json", R"({"a": 1, "a": 2})", false},
      {"empty.json", "", false},
  };
  for (const auto& c : cases) {
    std::ofstream(dir_ / c.name) << c.content;
    auto store = open(c.name);
    EXPECT_EQ(store->has("a"), c.has_a) << c.name;
  }
  EXPECT_EQ(open("good.json")->get("a"), base::json::parse(R"({"x": [1, 2]})").value());
  // A folder where the file should be cannot be read either.
  fs::create_directories(dir_ / "folder.json");
  EXPECT_TRUE(open("folder.json")->keys().empty());
  EXPECT_TRUE(open("missing.json")->keys().empty());
}

TEST_F(StoreTest, SetAndRemoveEmitTheChangeEvent) {
  std::vector<std::pair<std::string, std::string>> events;
  registry_->set_emitter([&](std::string_view event, const std::string& payload) {
    events.emplace_back(std::string(event), payload);
  });
  auto store = open("s.json");
  store->set("settings", base::json::parse(R"({"b": 1})").value());
  EXPECT_TRUE(store->remove("settings"));
  // Removing a key that is already gone returns false and emits nothing, which is why exactly two
  // events are expected.
  EXPECT_FALSE(store->remove("settings"));

  ASSERT_EQ(events.size(), 2u);
  const std::string path = base::json::quote((dir_ / "s.json").string());
  const std::string id = std::to_string(store->resource_id());
  EXPECT_EQ(events[0].first, "store://change");
  EXPECT_EQ(events[0].second,
            R"({"path":)" + path + R"(,"resourceId":)" + id + R"(,"key":"settings","value":{"b":1},"exists":true})");
  EXPECT_EQ(events[1].second,
            R"({"path":)" + path + R"(,"resourceId":)" + id + R"(,"key":"settings","value":null,"exists":false})");
}

TEST_F(StoreTest, AutosaveFollowsTheLastSetByTheQuietTime) {
  auto store = open("auto.json");
  const base::Instant start = clock_.monotonic();
  store->set("a", Value(1));
  // The quiet time is 100 ms, and each change starts it anew: the set at 50 ms moves the due time
  // from 100 to 150 ms.
  EXPECT_EQ(registry_->save_due(*store), start + 100ms);

  clock_.advance(50ms);
  store->set("b", Value(2));
  EXPECT_EQ(registry_->save_due(*store), start + 150ms);

  clock_.advance(60ms);  // 110 ms after the first set, 60 after the last: not due
  EXPECT_FALSE(fs::exists(dir_ / "auto.json"));
  EXPECT_TRUE(registry_->save_due(*store));

  // This brings the clock to 50 + 60 + 40 = 150 ms, exactly the due time, so a save due now must
  // already run.
  clock_.advance(40ms);
  ASSERT_TRUE(wait_for_saves(1));
  EXPECT_EQ(base::json::parse(read(dir_ / "auto.json")).value(), base::json::parse(R"({"a":1,"b":2})").value());
  EXPECT_FALSE(registry_->save_due(*store));
  EXPECT_FALSE(fs::exists(dir_ / "auto.json.tmp"));
}

TEST_F(StoreTest, AStreamOfChangesIsSavedASecondAfterTheFirstUnsavedOne) {
  auto store = open("stream.json");
  // A change every 50 ms keeps the quiet time from ever passing; the save falls due a second
  // after the first change all the same.
  const base::Instant first = clock_.monotonic();
  int last = 0;
  for (; clock_.monotonic() < first + 1000ms; clock_.advance(50ms)) {
    store->set("words", Value(++last));
    // The due time is the earlier of two limits. A change at 850 ms is due at 950, one at 900 at
    // 1000, and one at 950 still at 1000 instead of 1050. The loop's last step then moves the
    // clock to 1000 ms.
    EXPECT_EQ(registry_->save_due(*store), std::min(clock_.monotonic() + 100ms, first + 1000ms));
  }
  ASSERT_TRUE(wait_for_saves(1));
  EXPECT_EQ(base::json::parse(read(dir_ / "stream.json")).value(),
            base::json::parse(fmt::format(R"({{"words":{}}})", last)).value());

  // The next change starts the count again.
  const base::Instant next = clock_.monotonic();
  store->set("words", Value(++last));
  // Had the first change's time been kept, the limit would be first + 1000 ms, which is now, and
  // not 100 ms ahead.
  EXPECT_EQ(registry_->save_due(*store), next + 100ms);
}

TEST_F(StoreTest, ExplicitFlushWritesAtOnceAndCreatesTheFolder) {
  auto store = open(fs::path("nested") / "deeper" / "f.json");
  store->set("k", Value("v"));
  // The clock has not moved, so no autosave is due and the file can only come from this call.
  // Afterwards no save may remain pending.
  registry_->flush_all();
  EXPECT_EQ(base::json::parse(read(dir_ / "nested" / "deeper" / "f.json")).value(),
            base::json::parse(R"({"k":"v"})").value());
  EXPECT_FALSE(registry_->save_due(*store));
  // A second registry (a new process) reads what the first wrote.
  shell::StoreRegistry again(shell::StoreRegistry::Options{.clock = &clock_});
  EXPECT_EQ((*again.open(dir_ / "nested" / "deeper" / "f.json"))->get("k"), Value("v"));
}

TEST_F(StoreTest, ResetRemovesTheFileAndThePendingSave) {
  auto store = open("r.json");
  store->set("k", Value(1));
  ASSERT_TRUE(store->save());
  ASSERT_TRUE(fs::exists(dir_ / "r.json"));
  // Leaves an unsaved change behind, so the reset has to drop a pending save as well as the file.
  store->set("k", Value(2));
  ASSERT_TRUE(store->reset_and_remove_file());
  EXPECT_FALSE(fs::exists(dir_ / "r.json"));
  EXPECT_FALSE(store->get("k"));
  EXPECT_FALSE(registry_->save_due(*store));
  // If the reset had left the store marked as changed, this would write the file again.
  registry_->flush_all();
  EXPECT_FALSE(fs::exists(dir_ / "r.json"));
}

TEST_F(StoreTest, ConcurrentSetsOfDifferentKeysAllLand) {
  auto store = open("c.json");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The rest is
    // captured by reference, which holds because the threads are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) store->set(fmt::format("k{}-{}", t, i), Value(i));
    });
  }
  for (auto& th : threads) th.join();
  registry_->flush_all();
  auto tree = base::json::parse(read(dir_ / "c.json"));
  ASSERT_TRUE(tree);
  // Eight threads with 50 keys each make 400 different keys, so a smaller number means that a
  // concurrent set was lost.
  EXPECT_EQ(tree->size(), 400u);
}

}  // namespace
