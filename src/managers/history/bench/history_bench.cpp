// Saving one dictation with its statistics (and the retention pass that follows it) into a
// history of 100,000 rows.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <filesystem>

#include "kvisl/settings.hpp"
#include "managers/history/history_ops.hpp"
#include "managers/history/migration.hpp"

namespace {

using namespace vimse::history;

// Builds a migrated history database with 100,000 rows in a temporary folder and removes the
// folder when destroyed. The process id in the folder name keeps two runs at once apart.
struct Fixture {
  std::filesystem::path dir;
  std::shared_ptr<HistoryManager> manager;

  Fixture() {
    dir = std::filesystem::temp_directory_path() / ("kv-history-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "recordings");
    HistoryManagerEnv env;
    env.db_path = dir / "history.db";
    env.recordings_dir = dir / "recordings";
    env.privacy = [] { return ::kvisl::PrivacySettings{}; };
    env.owner_key = [] { return std::optional<std::string>(); };
    manager = std::make_shared<HistoryManager>(std::move(env));
    // The schema must exist before the raw INSERT below can be prepared; without it there is
    // nothing to measure, so the process stops.
    if (!migrate_history_db(*manager)) std::abort();
    SQLite::Database db(manager->db_path().string(), SQLite::OPEN_READWRITE);
    // One transaction covers all the inserts; otherwise each row would be committed on its own and
    // the setup would take far longer.
    SQLite::Transaction tx(db);
    SQLite::Statement insert(db,
                             "INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text,"
                             " post_process_requested) VALUES (?1, ?2, 0, 'title', ?3, 0)");
    const std::int64_t now = manager->now_seconds();
    // Row i is i seconds old, so the rows reach back 99,999 seconds, about 27.8 hours.
    for (int i = 0; i < 100000; ++i) {
      insert.bind(1, "vimse-" + std::to_string(now - i) + ".wav");
      insert.bind(2, now - (i % 500000));
      insert.bind(3, "Dette er en diktert setning med noen ord i seg, nummer " + std::to_string(i));
      insert.exec();
      // A statement that has run must be reset before it can be bound again for the next row.
      insert.reset();
    }
    tx.commit();
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

void BM_SaveDictation(benchmark::State& state) {
  // Static, so the rows are inserted once and before the timed loop starts.
  static Fixture fixture;
  DictationCounts counts;
  counts.audio_ms = 4200;
  counts.counts = DictationCounts::Counts{1, 0, 2, 1};
  counts.app_kind = vimse::AppKind::Epost;
  for (auto _ : state) {
    auto saved = save_dictation_to_history(*fixture.manager, "vimse-1.wav", "Hei, dette er en ny diktat om møtet i morgen.",
                                           false, std::nullopt, std::nullopt, counts);
    if (!saved) state.SkipWithError(saved.error().message.c_str());
  }
}
// The fixed count means a run adds at most 200 rows to the 100,000, so the table size hardly
// changes while it is measured.
BENCHMARK(BM_SaveDictation)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
