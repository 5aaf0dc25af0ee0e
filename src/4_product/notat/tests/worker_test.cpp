// The notes sync worker on a manual clock (first pass, period, soon and now), the pass with the
// account's switch and its copy in "synk.json", the in-memory record behind the status, and the
// commands' blocking parts against the fake back end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/clock.hpp"
#include "fake_backend.hpp"
#include "base/fs.hpp"
#include "gate.hpp"
#include "2_tools/konto/backend.hpp"
#include "4_product/notat/synk.hpp"
#include "base/log.hpp"

namespace kvisl::notat {
namespace notes_worker_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr std::string_view kToken = "s3cr-worker";

// Counts what happens on another thread, so a test can wait for it.
class Counter {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++n_;
    changed_.notify_all();
  }
  void wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return n_ >= n; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return n_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t n_ = 0;
};

// The loop on its own thread with a pass that records the clock's time.
class NotesLoop : public ::testing::Test {
 protected:
  void SetUp() override { notes_sync_sender().lock()->reset(); }
  void TearDown() override {
    notes_sync_sender().lock()->reset();
    if (worker_.joinable()) {
      sender_.reset();
      worker_.join();
    }
  }
  void start(std::function<void()> extra = {}) {
    auto [tx, rx] = base::make_channel<NotesWake>();
    sender_ = std::move(tx);
    worker_ = std::thread([this, rx = std::move(rx), extra = std::move(extra)] {
      notes_sync_loop(
          rx, clock_,
          [this, &extra] {
            {
              std::lock_guard lock(mutex_);
              passes_.push_back(clock_.monotonic() - start_);
            }
            passed_.add();
            if (extra) extra();
          },
          [this] { waits_.add(); });
    });
    waits_.wait_for(1);
  }
  // Sends a wake-up and waits until the loop has taken it and waits again.
  void wake(bool snart) {
    const std::size_t before = waits_.count();
    sender_->send(NotesWake{snart});
    waits_.wait_for(before + 1);
  }
  // Moves the clock, then waits for the nth pass (counted from 1) and for the loop to wait again.
  void advance_to_pass(base::Nanos by, std::size_t nth) {
    clock_.advance(by);
    passed_.wait_for(nth);
    clock_.wait_for_waiters(1);
  }
  std::vector<base::Nanos> passes() {
    std::lock_guard lock(mutex_);
    return passes_;
  }

  base::ManualClock clock_;
  base::Instant start_ = clock_.monotonic();
  std::optional<base::Sender<NotesWake>> sender_;
  std::thread worker_;
  Counter passed_, waits_;
  std::mutex mutex_;
  std::vector<base::Nanos> passes_;
};

TEST_F(NotesLoop, TheFirstPassAfterFifteenSecondsThenEveryFiveMinutes) {
  start();
  clock_.advance(14s);
  clock_.wait_for_waiters(1);
  advance_to_pass(1s, 1);
  clock_.advance(299s);
  clock_.wait_for_waiters(1);
  advance_to_pass(1s, 2);
  EXPECT_EQ(passes(), (std::vector<base::Nanos>{15s, 315s}));
}

TEST_F(NotesLoop, SavesSoonGiveOnePassWithinThreeSeconds) {
  start();
  clock_.advance(1s);
  wake(true);
  clock_.advance(2900ms);
  wake(true);  // does not move the pass later
  advance_to_pass(100ms, 1);
  clock_.advance(500ms);
  wake(true);
  clock_.advance(2s);
  clock_.wait_for_waiters(1);
  advance_to_pass(1s, 2);
  EXPECT_EQ(passes(), (std::vector<base::Nanos>{4s, 7500ms}));
}

TEST_F(NotesLoop, NowDuringAPassGivesOneMorePass) {
  auto hold = std::make_shared<fakes::Gate>();
  bool first = true;
  start([&] {
    if (std::exchange(first, false)) hold->pass();
  });
  sender_->send(NotesWake{false});
  hold->wait_reached();
  sender_->send(NotesWake{false});
  sender_->send(NotesWake{true});
  hold->open();
  // Waits: the first, after each of the two passes, and after the queued "soon".
  waits_.wait_for(4);
  EXPECT_EQ(passes(), (std::vector<base::Nanos>{0s, 0s}));
  // The queued "soon" pulled the next deadline to 3 s.
  advance_to_pass(3s, 3);
  EXPECT_EQ(passes().back(), 3s);
}

TEST_F(NotesLoop, ANudgeBeforeTheStartIsLostAndAClosedQueueEndsTheLoop) {
  nudge_notes_sync(false);  // no worker yet: nowhere to go
  start();
  *notes_sync_sender().lock() = *sender_;
  clock_.advance(10s);
  clock_.wait_for_waiters(1);
  EXPECT_TRUE(passes().empty());
  nudge_notes_sync(false);
  passed_.wait_for(1);
  EXPECT_EQ(passes(), (std::vector<base::Nanos>{10s}));
  notes_sync_sender().lock()->reset();
  sender_.reset();
  worker_.join();
  nudge_notes_sync(true);  // after the worker ended: ignored
}

TEST_F(NotesLoop, AnExceptionEndsOnlyThatPass) {
  base::log::ScopedCapture log;
  start([] { throw std::runtime_error("boom"); });
  wake(false);
  passed_.wait_for(1);
  clock_.wait_for_waiters(1);
  wake(false);
  passed_.wait_for(2);
  EXPECT_TRUE(log.sink().contains("Notes sync: run ended by an exception: boom"));
}

// The pass and the commands against the fake back end, with a test account.
class NotesPass : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_notes_sync_record_for_tests();
    notes_sync_sender().lock()->reset();
    backend_.add_user(std::string(kToken), "user-1");
    backend_.add_user("s3cr-other", "user-2");
    backend_.add_notes_table();
    backend_.add_auth_user_endpoint();
    env_.data_dir = [this]() -> base::Result<fs::path, std::string> {
      if (!data_ok_) return base::err(std::string("no data folder"));
      return root_;
    };
    env_.refresh_token = [this] { refreshes_.add(); };
    env_.account = [this] { return account_; };
    env_.backend = &cfg_;
    env_.clock = &clock_;
    env_.notes_changed = [this] { changed_.add(); };
  }
  void TearDown() override {
    EXPECT_TRUE(backend_.faults().empty()) << backend_.faults().front();
    notes_sync_sender().lock()->reset();
    reset_notes_sync_record_for_tests();
    fs::remove_all(root_);
  }
  fs::path dir(std::string_view user = "user-1") const { return root_ / "notater" / user; }
  std::string flag(std::string_view user = "user-1") const {
    return base::read_file(dir(user) / "synk.json").value_or("<none>");
  }
  std::size_t user_reads() const {
    std::size_t n = 0;
    for (const auto& r : backend_.requests()) n += r.method == "GET" && r.target == "/auth/v1/user";
    return n;
  }
  // Engine runs: each begins with a listing.
  std::size_t listings() const {
    std::size_t n = 0;
    for (const auto& r : backend_.requests()) n += r.query.starts_with("select=id%2Coppdatert");
    return n;
  }
  void switch_on_server(bool on, std::string user = "user-1") {
    backend_.set_user_metadata(user, on ? R"({"kvisla_notat_synk":true,"fornavn":"Ada"})" : R"({"fornavn":"Ada"})");
  }

  fakes::FakeBackend backend_;
  base::ManualClock clock_{base::WallTime{std::chrono::milliseconds(1'800'000'000'000)}};
  konto::BackendConfig cfg_{backend_.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};
  fs::path root_ = fs::path(::testing::TempDir()) / ("notes1-pass-" + std::to_string(::getpid()));
  bool data_ok_ = true;
  std::optional<CurrentAccount> account_ = CurrentAccount{"user-1", std::string(kToken)};
  NotesSyncEnv env_;
  Counter refreshes_, changed_;
};

TEST(NotesFlag, WhatSynkJsonSays) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("notes1-flag-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false},          {R"({"pa":true})", true},           {R"( {"pa" : true} )", true},
      {R"({"pa":false})", false},     {"{}", false},                      {R"({"pa":"true"})", false},
      {R"({"pa":null})", false},      {R"({"pa":true)", false},           {R"({"pa":true,"x":[1]})", true},
      {R"({"pa":true,"pa":true})", false}, {R"({"pa":true} x)", false},   {"[true]", false},
  };
  for (const auto& [text, on] : cases) {
    fs::remove(dir / "synk.json");
    if (text) std::ofstream(dir / "synk.json") << *text;
    EXPECT_EQ(read_notes_sync_state(dir), on) << text.value_or("<none>");
  }
  write_notes_sync_flag(dir / "new", true);
  EXPECT_EQ(base::read_file(dir / "new" / "synk.json").value_or(""), R"({"pa":true})");
  write_notes_sync_flag(dir / "new", false);
  EXPECT_EQ(base::read_file(dir / "new" / "synk.json").value_or(""), R"({"pa":false})");
  EXPECT_EQ(R"({"pa":true})"s.size(), 11u);
  // A file that already says so is left as it is.
  std::ofstream(dir / "new" / "synk.json") << R"({"pa":false,"x":1})";
  write_notes_sync_flag(dir / "new", false);
  EXPECT_EQ(base::read_file(dir / "new" / "synk.json").value_or(""), R"({"pa":false,"x":1})");
  fs::remove_all(dir);
}

TEST_F(NotesPass, TheSwitchDecidesAndIsReadAgainOnlyAfterAMinuteOrForAnotherAccount) {
  backend_.put_row("notat", "user-1",
                   R"({"id":"a","tekst":"A","opprettet":null,"oppdatert":"2027-01-01T00:00:00Z","slettet":null})");
  // Never chosen: off, written as off; no engine run.
  auto off = notes_sync_pass(env_);
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
  EXPECT_EQ(flag(), R"({"pa":false})");
  EXPECT_EQ(listings(), 0u);
  EXPECT_EQ(user_reads(), 1u);

  // Set on from another device: read again after 60 s, written and run in the same pass.
  switch_on_server(true);
  clock_.advance(59s);
  EXPECT_FALSE(*notes_sync_pass(env_));
  EXPECT_EQ(user_reads(), 1u);
  clock_.advance(1s);
  auto on = notes_sync_pass(env_);
  ASSERT_TRUE(on);
  EXPECT_TRUE(*on);
  EXPECT_EQ(user_reads(), 2u);
  EXPECT_EQ(flag(), R"({"pa":true})");
  EXPECT_TRUE(read_note(dir(), "a"));
  EXPECT_EQ(changed_.count(), 1u);
  EXPECT_EQ(refreshes_.count(), 3u);

  // A run that changes nothing here tells the pages nothing.
  EXPECT_FALSE(*notes_sync_pass(env_));
  EXPECT_EQ(changed_.count(), 1u);
  EXPECT_EQ(user_reads(), 2u);

  // Another account: its own switch at once.
  account_ = CurrentAccount{"user-2", "s3cr-other"};
  EXPECT_FALSE(*notes_sync_pass(env_));
  EXPECT_EQ(user_reads(), 3u);
  EXPECT_EQ(flag("user-2"), R"({"pa":false})");
}

TEST_F(NotesPass, AnUnreadSwitchGoesOnWithTheFlagHere) {
  base::log::ScopedCapture log;
  write_notes_sync_flag(dir(), true);
  backend_.intercept("GET", "/auth/v1/user", [](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(503, "{}"));
  });
  backend_.intercept("GET", "/rest/v1/notat", [](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(500, "{}"));
  });
  EXPECT_EQ(notes_sync_pass(env_).error(), "server");
  EXPECT_TRUE(log.sink().contains("Notes sync: the account's switch was not read"));
  EXPECT_TRUE(log.sink().contains("Notes sync: heads failed (server)"));
  EXPECT_EQ(notes_sync_status(env_), (NotatSynkStatus{true, true, std::nullopt, "server"}));
  // The next pass asks the server again, since the last read failed.
  clock_.advance(1s);
  (void)notes_sync_pass(env_);
  EXPECT_EQ(user_reads(), 2u);

  // A success clears the failure; a failure after it keeps the time.
  backend_.intercept("GET", "/rest/v1/notat", nullptr);
  ASSERT_TRUE(notes_sync_pass(env_));
  const NotatSynkStatus ok{true, true, 1'800'000'001'000, std::nullopt};
  EXPECT_EQ(notes_sync_status(env_), ok);
  clock_.advance(1s);
  backend_.intercept("GET", "/rest/v1/notat", [](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(401, "{}"));
  });
  EXPECT_EQ(notes_sync_pass(env_).error(), "innlogging");
  EXPECT_EQ(notes_sync_status(env_), (NotatSynkStatus{true, true, 1'800'000'001'000, "innlogging"}));
}

TEST_F(NotesPass, NoDataFolderOrNoAccountLeavesTheRecord) {
  data_ok_ = false;
  EXPECT_EQ(notes_sync_pass(env_).error(), "data");
  data_ok_ = true;
  account_ = CurrentAccount{"user-1", std::nullopt};
  EXPECT_EQ(notes_sync_pass(env_).error(), "ikke_innlogget");
  EXPECT_EQ(notes_sync_status(env_), (NotatSynkStatus{true, false, std::nullopt, std::nullopt}));
  account_.reset();
  EXPECT_EQ(notes_sync_pass(env_).error(), "ikke_innlogget");
  EXPECT_EQ(notes_sync_status(env_), (NotatSynkStatus{false, false, std::nullopt, std::nullopt}));
  EXPECT_TRUE(backend_.requests().empty());
}

TEST_F(NotesPass, TheCommandRunsAPassOnlyFifteenSecondsAfterTheLastBegan) {
  switch_on_server(true);
  backend_.put_row("notat", "user-1",
                   R"({"id":"a","tekst":"A","opprettet":null,"oppdatert":"2027-01-01T00:00:00Z","slettet":null})");
  EXPECT_TRUE(notes_sync_now(env_));
  clock_.advance(14s);
  EXPECT_FALSE(notes_sync_now(env_));
  EXPECT_EQ(listings(), 1u);
  clock_.advance(1s);
  EXPECT_FALSE(notes_sync_now(env_));  // a pass, with nothing new
  EXPECT_EQ(listings(), 2u);
  // Signed out: false. The status keeps the last run's time.
  clock_.advance(15s);
  account_.reset();
  EXPECT_FALSE(notes_sync_now(env_));
  EXPECT_EQ(notes_sync_status(env_), (NotatSynkStatus{false, false, 1'800'000'015'000, std::nullopt}));
}

TEST_F(NotesPass, SettingTheSwitch) {
  auto [tx, rx] = base::make_channel<NotesWake>();
  *notes_sync_sender().lock() = std::move(tx);

  // Offline: false, nothing here changes.
  fakes::FakeBackend gone;
  const konto::BackendConfig offline{gone.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};
  gone.stop();
  NotesSyncEnv env = env_;
  env.backend = &offline;
  EXPECT_FALSE(set_notes_sync(env, true));
  EXPECT_EQ(flag(), "<none>");
  EXPECT_FALSE(rx.try_recv());
  // Refused: false too.
  backend_.intercept("PUT", "/auth/v1/user", [](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(422, R"({"error_code":"validation_failed"})"));
  });
  EXPECT_FALSE(set_notes_sync(env_, true));
  backend_.intercept("PUT", "/auth/v1/user", nullptr);

  // Online: stored, the flag on, a pass now that does not read the switch again.
  EXPECT_TRUE(set_notes_sync(env_, true));
  EXPECT_EQ(backend_.user_metadata("user-1"), R"({"kvisla_notat_synk":true})");
  EXPECT_EQ(flag(), R"({"pa":true})");
  const auto put = backend_.requests().back();
  EXPECT_EQ(put.body, R"({"data":{"kvisla_notat_synk":true}})");
  EXPECT_EQ(put.header("authorization"), "Bearer " + std::string(kToken));
  auto wake = rx.try_recv();
  ASSERT_TRUE(wake);
  EXPECT_FALSE(wake->snart);
  backend_.intercept("GET", "/rest/v1/notat", [](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(500, "{}"));
  });
  EXPECT_EQ(notes_sync_pass(env_).error(), "server");
  EXPECT_EQ(user_reads(), 0u);
  EXPECT_EQ(notes_sync_status(env_).feil, "server");
  // Set again: the failure before it is cleared.
  EXPECT_TRUE(set_notes_sync(env_, true));
  EXPECT_EQ(notes_sync_status(env_), (NotatSynkStatus{true, true, std::nullopt, std::nullopt}));
  EXPECT_TRUE(rx.try_recv());
  backend_.intercept("GET", "/rest/v1/notat", nullptr);

  // Off: stored, no wake-up, and the passes stop before the engine.
  EXPECT_TRUE(set_notes_sync(env_, false));
  EXPECT_EQ(flag(), R"({"pa":false})");
  EXPECT_FALSE(rx.try_recv());
  const std::size_t before = listings();
  EXPECT_FALSE(*notes_sync_pass(env_));
  EXPECT_EQ(listings(), before);

  // Signed out: false without a request.
  account_.reset();
  const std::size_t sent = backend_.requests().size();
  EXPECT_FALSE(set_notes_sync(env_, true));
  EXPECT_EQ(backend_.requests().size(), sent);
}

}  // namespace notes_worker_test
}  // namespace kvisl::notat
