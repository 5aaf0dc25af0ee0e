#pragma once
// A history in a fresh folder, and the sqlite3 command-line tool to build and inspect files
// independently of the code under test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "1_ground/bindings/event_sink.hpp"
#include "base/clock.hpp"
#include "1_ground/product_settings/settings.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/migration.hpp"
#include "base/testing/scratch_dir.hpp"
#include "base/pcm_wav.hpp"
#include "platform/testing/run_command.hpp"

namespace history_test {

namespace fs = std::filesystem;
using namespace vimse::history;

// Runs sql through `sqlite3 -batch` on the file and gives its output, lines joined by "\n".
inline std::string sqlite(const fs::path& db, const std::string& sql) {
  const fs::path script = db.string() + ".sql";
  std::ofstream(script) << sql << "\n";
  const std::string cmd = "sqlite3 -batch -cmd '.timeout 5000' '" + db.string() + "' < '" + script.string() + "' 2>&1";
  std::string out = platform::testing::run_command(cmd).out;
  fs::remove(script);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A 16-bit PCM file with this many samples per channel.
inline void write_wav(const fs::path& path, std::uint32_t frames, std::uint32_t rate = 16000, std::uint16_t channels = 1) {
  std::ofstream out(path, std::ios::binary);
  const std::uint32_t data = frames * channels * 2;
  const auto head = base::pcm16_wav_header(data, rate, channels);
  out.write(reinterpret_cast<const char*>(head.data()), head.size());
  std::string zeros(data, '\0');
  out << zeros;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kv-history");
    fs::create_directories(dir_ / "recordings");
    privacy_ = std::make_shared<::kvisl::PrivacySettings>();
    sink_ = std::make_shared<vimse::bindings::RecordingEventSink>(std::vector<std::string>{"main"});
    manager_ = make_manager();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::shared_ptr<HistoryManager> make_manager() {
    HistoryManagerEnv env;
    env.db_path = dir_ / "history.db";
    env.recordings_dir = dir_ / "recordings";
    env.events = sink_;
    env.privacy = [p = privacy_] { return *p; };
    env.owner_key = [this] { return owner_; };
    env.clock = &clock_;
    // The compaction runs on the migrating thread, so a test sees its end.
    env.start_compaction = [](std::function<void()> body) { body(); };
    return std::make_shared<HistoryManager>(std::move(env));
  }
  std::int64_t now() const { return manager_->now_seconds(); }
  fs::path db() const { return dir_ / "history.db"; }
  fs::path recordings() const { return dir_ / "recordings"; }
  std::string sql(const std::string& s) const { return sqlite(db(), s); }
  void migrate() { ASSERT_TRUE(migrate_history_db(*manager_)) << "migration failed"; }
  std::vector<std::string> events_json() const {
    std::vector<std::string> out;
    for (const auto& e : sink_->emitted()) out.push_back(e.json);
    return out;
  }

  fs::path dir_;
  base::ManualClock clock_{base::WallTime{std::chrono::seconds(1'772'000'000)}};
  std::shared_ptr<::kvisl::PrivacySettings> privacy_;
  std::shared_ptr<vimse::bindings::RecordingEventSink> sink_;
  std::optional<std::string> owner_;
  std::shared_ptr<HistoryManager> manager_;
};

}  // namespace history_test
