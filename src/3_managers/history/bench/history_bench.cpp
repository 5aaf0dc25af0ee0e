// Saving one dictation with its statistics (and the retention pass that follows it) into a
// history of 100,000 rows beside 50,000 old recordings; reading a page of 50 from it; the tray's
// last completed dictation; and the dictation statistics over ten years of day rows.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <filesystem>
#include <fstream>

#include "1_ground/product_settings/settings.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/migration.hpp"
#include "3_managers/history/page_ops.hpp"
#include "3_managers/history/stats.hpp"

namespace {

using namespace vimse::history;

struct Fixture {
  std::optional<std::string> owner;
  std::filesystem::path dir;
  std::shared_ptr<HistoryManager> manager;

  // `newest_imports`: how many of the newest rows are files added from disk rather than dictations.
  explicit Fixture(int newest_imports = 0) {
    dir = std::filesystem::temp_directory_path() /
          ("kv-history-bench-" + std::to_string(::getpid()) + "-" + std::to_string(newest_imports));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "recordings");
    HistoryManagerEnv env;
    env.db_path = dir / "history.db";
    env.recordings_dir = dir / "recordings";
    env.privacy = [] { return ::kvisl::PrivacySettings{}; };
    env.owner_key = [this] { return owner; };
    // The one-time compaction runs before the rows go in, not beside them.
    env.start_compaction = [](std::function<void()> body) { body(); };
    manager = std::make_shared<HistoryManager>(std::move(env));
    if (!migrate_history_db(*manager)) std::abort();
    SQLite::Database db(manager->db_path().string(), SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(db);
    SQLite::Statement insert(db,
                             "INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text,"
                             " post_process_requested, source_name) VALUES (?1, ?2, 0, 'title', ?3, 0, ?4)");
    const std::int64_t now = manager->now_seconds();
    for (int i = 0; i < 100000; ++i) {
      insert.bind(1, "vimse-" + std::to_string(now - i) + ".wav");
      insert.bind(2, now - (i % 500000));
      insert.bind(3, "Dette er en diktert setning med noen ord i seg, nummer " + std::to_string(i));
      if (i < newest_imports) insert.bind(4, "opptak-" + std::to_string(i) + ".mp3");
      else insert.bind(4);
      insert.exec();
      insert.reset();
    }
    // Ten years of day rows, hours and kinds for the account "A".
    SQLite::Statement day(db,
                          "INSERT INTO kvisl_stats_day (eier, day, words, dictations, timed_words, audio_ms, longest_ms,"
                          " tallied, fillers_removed) VALUES ('A', date('now', '-' || ?1 || ' days'), ?2, 3, ?2, 9000, 4000, 3, 1)");
    for (int i = 0; i < 3660; ++i) {
      day.bind(1, i);
      day.bind(2, 20 + i % 70);
      day.exec();
      day.reset();
    }
    db.exec("WITH RECURSIVE h(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM h WHERE i < 23) "
            "INSERT INTO kvisl_stats_hour (eier, hour, words) SELECT 'A', i, i * 10 FROM h");
    db.exec("INSERT INTO kvisl_stats_kind (eier, kind, words) VALUES ('A', 'epost', 900), ('A', 'dokument', 300), "
            "('A', 'annet', 10)");
    tx.commit();
    // Recordings from before the sweep floor: the sweep never removes them, only meets them.
    for (int i = 0; i < 50000; ++i)
      std::ofstream(dir / "recordings" / ("vimse-" + std::to_string(1'600'000'000 + i) + ".wav"));
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& fixture();

void BM_SaveDictation(benchmark::State& state) {
  Fixture& fixture = ::fixture();
  DictationCounts counts;
  counts.audio_ms = 4200;
  counts.counts = DictationCounts::Counts{1, 0, 2, 1};
  counts.app_kind = vimse::AppKind::Epost;
  for (auto _ : state) {
    auto saved = save_dictation_to_history(*fixture.manager, "vimse-1.wav", "Hei, dette er en ny diktat om møtet i morgen.",
                                           false, std::nullopt, std::nullopt, counts, fixture.manager->owner_key());
    if (!saved) state.SkipWithError(saved.error().message.c_str());
  }
}
BENCHMARK(BM_SaveDictation)->Unit(benchmark::kMillisecond)->Iterations(200);

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The scheduled pass, which lists the 50,000 recordings, beside the pass a save runs.
void BM_RetentionPass(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto pass = state.range(0) ? apply_history_retention(*f.manager)
                               : apply_history_retention_after_save(*f.manager, "vimse-1.wav");
    if (!pass) state.SkipWithError(pass.error().message.c_str());
  }
}
BENCHMARK(BM_RetentionPass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The first page and one deep in the history: 50 entries of 100,000.
void BM_HistoryPage(benchmark::State& state) {
  Fixture& f = fixture();
  const std::optional<std::int64_t> cursor = state.range(0) ? std::optional<std::int64_t>(state.range(0)) : std::nullopt;
  for (auto _ : state) {
    auto page = query_history_page(*f.manager, cursor, 50);
    if (!page || page->entries.size() != 50) state.SkipWithError("no page of 50");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_HistoryPage)->Arg(0)->Arg(50'000)->Unit(benchmark::kMillisecond);

// The tray's lookup at every dictation start and stop: over dictations only (0), and with the
// newest 99,000 of the 100,000 rows added from files (1).
void BM_LastCompletedTranscription(benchmark::State& state) {
  static Fixture imports(99'000);
  Fixture& f = state.range(0) ? imports : fixture();
  for (auto _ : state) {
    auto last = last_completed_transcription(*f.manager);
    if (!last || !*last) state.SkipWithError("no last dictation");
    benchmark::DoNotOptimize(last);
  }
}
BENCHMARK(BM_LastCompletedTranscription)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DictationStats(benchmark::State& state) {
  Fixture& f = fixture();
  f.owner = "A";
  for (auto _ : state) {
    auto stats = kvisl_get_stats(*f.manager, 30);
    if (!stats || stats->words_by_day.size() < 3659) state.SkipWithError("not ten years");
    benchmark::DoNotOptimize(stats);
  }
  f.owner.reset();
}
BENCHMARK(BM_DictationStats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
