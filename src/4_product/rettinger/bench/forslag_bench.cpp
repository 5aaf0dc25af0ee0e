// The suggestions over 5,000 corrected history rows of 30 words each (each with one changed word),
// and, as the reference in the same run, the reading of those rows alone.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <filesystem>

#include <fmt/core.h>

#include "4_product/rettinger/forslag.hpp"

namespace {

// Owns a throwaway directory with one history database: the constructor fills it, the destructor
// deletes it. The process id in the name keeps concurrent runs apart.
struct Fixture {
  std::filesystem::path dir;
  std::filesystem::path db;

  Fixture() {
    dir = std::filesystem::temp_directory_path() / fmt::format("kv-forslag-bench-{}", ::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db = dir / "history.db";
    SQLite::Database d(db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    d.exec(
        "CREATE TABLE transcription_history (id INTEGER PRIMARY KEY, post_processed_text TEXT, "
        "transcription_text TEXT NOT NULL, corrected_text TEXT, corrected_at INTEGER, timestamp INTEGER NOT NULL, "
        "eier TEXT)");
    // One transaction around all the inserts spares a disk commit for each row.
    SQLite::Transaction tx(d);
    SQLite::Statement insert(d, "INSERT INTO transcription_history (transcription_text, corrected_text, corrected_at, "
                                "timestamp, eier) VALUES (?1, ?2, ?3, ?3, 'user-1')");
    for (int r = 0; r < 5000; ++r) {
      std::string heard;
      std::string fixed;
      for (int w = 0; w < 30; ++w) {
        // Row 0 starts «ordaxa ordbxb ordcxc», and its word 15, «ordpxp», becomes «Navna». The
        // changed pair depends only on r modulo 26, so there are 26 distinct corrections, each
        // seen 192 or 193 times.
        const std::string word = fmt::format("ord{}x{}", char('a' + (r + w) % 26), char('a' + w % 26));
        heard += word + " ";
        fixed += (w == 15 ? fmt::format("Navn{} ", char('a' + r % 26)) : word + " ");
      }
      insert.bind(1, heard);
      insert.bind(2, fixed);
      insert.bind(3, r);
      insert.exec();
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      insert.reset();
    }
    tx.commit();
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

// Built on the first call and shared by both benchmarks.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ReadCorrectedRows(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kvisl::read_corrected_rows(fixture().db, std::string("user-1")));
}
BENCHMARK(BM_ReadCorrectedRows)->Unit(benchmark::kMillisecond);

// Reads the rows again in each round, so the time beyond BM_ReadCorrectedRows goes to tokenising,
// aligning and ranking.
void BM_Suggestions(benchmark::State& state) {
  for (auto _ : state) {
    auto rows = kvisl::read_corrected_rows(fixture().db, std::string("user-1"));
    benchmark::DoNotOptimize(kvisl::suggestions_from_corrections(*rows, {}, {}));
  }
}
BENCHMARK(BM_Suggestions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
