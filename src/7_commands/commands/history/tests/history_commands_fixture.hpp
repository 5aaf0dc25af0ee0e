#pragma once
// The application's command table over a migrated history in a scratch folder, with the owner
// key, the clock and the background queue in the test's hands.
#include <gtest/gtest.h>

#include <mutex>

#include "7_commands/commands/tests/commands_fixture.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/migration.hpp"
#include "3_managers/history/tests/history_fixture.hpp"
#include "3_managers/transcription_jobs/jobs.hpp"

namespace vimse::commands::testing {

// The background queue's side of the commands, as a log of calls.
class RecordingJobs final : public transcription::TranscriptionJobs, public CallLog {
 public:
  void queue_entry(const history::HistoryEntry& entry) override { record(fmt::format("queue {}", entry.id)); }
  void cancel_background_transcription(std::int64_t id) override { record(fmt::format("cancel {}", id)); }
};

class HistoryCommandsFixture : public CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    std::filesystem::create_directories(recordings());
    history::HistoryManagerEnv env;
    env.db_path = db();
    env.recordings_dir = recordings();
    env.events = sink_;
    env.privacy = [] { return ::kvisl::PrivacySettings{}; };
    env.owner_key = [this] {
      std::lock_guard lock(owner_mutex_);
      // The process's account once a test asks for it, as the program's history reads it.
      if (owner_from_account_) return history::current_account_owner(clock_);
      return owner_;
    };
    env.clock = &clock_;
    env.start_compaction = [](std::function<void()> body) { body(); };
    manager_ = std::make_shared<history::HistoryManager>(std::move(env));
    ASSERT_TRUE(history::migrate_history_db(*manager_));
    app_->manage(std::shared_ptr<history::HistoryManager>(manager_));
    app_->manage(std::shared_ptr<transcription::TranscriptionJobs>(jobs_));
  }
  void TearDown() override {
    CommandsFixture::TearDown();
  }

  void sign_in(std::optional<std::string> owner) {
    std::lock_guard lock(owner_mutex_);
    owner_ = std::move(owner);
  }
  // The owner from the process's account from now on, as the program's history takes it.
  void owner_from_account() {
    std::lock_guard lock(owner_mutex_);
    owner_from_account_ = true;
  }
  std::filesystem::path db() const { return dir_ / "history.db"; }
  std::filesystem::path recordings() const { return dir_ / "recordings"; }
  std::string sql(const std::string& s) const { return history_test::sqlite(db(), s); }
  // `count` rows with ids from 1, texts "tekst {id}", owned by `owner` (NULL: none).
  void seed(int count, const std::string& owner = "NULL", const std::string& text = "tekst") {
    sql(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})\n"
                    "INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text,\n"
                    "post_process_requested, eier) SELECT 'vimse-' || i || '.wav', 1700000000 + i, 0, 'title',\n"
                    "'{2} ' || i, 0, {1} FROM n;",
                    count, owner, text));
  }
  // The notices sent so far, taken.
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const auto& e : sink_->emitted()) out.push_back(e.event + " " + e.json);
    const std::size_t seen = std::exchange(seen_, out.size());
    return std::vector<std::string>(out.begin() + static_cast<std::ptrdiff_t>(seen), out.end());
  }

  base::ManualClock clock_{base::WallTime{std::chrono::seconds(1'772'000'000)}};
  std::shared_ptr<bindings::RecordingEventSink> sink_ = std::make_shared<bindings::RecordingEventSink>(std::vector<std::string>{"main"});
  std::shared_ptr<RecordingJobs> jobs_ = std::make_shared<RecordingJobs>();
  std::shared_ptr<history::HistoryManager> manager_;

 private:
  std::mutex owner_mutex_;
  std::optional<std::string> owner_;
  bool owner_from_account_ = false;
  std::size_t seen_ = 0;
};

}  // namespace vimse::commands::testing
