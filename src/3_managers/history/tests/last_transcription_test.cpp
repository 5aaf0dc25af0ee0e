// The tray's last completed dictation and the text it finally reads.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "history_fixture.hpp"
#include "3_managers/history/page_ops.hpp"

namespace history_test {
namespace {

class LastTranscription : public HistoryTest {
 protected:
  void SetUp() override {
    // The base sets up the folder and the manager that the migration works on, so it has to run
    // first.
    HistoryTest::SetUp();
    migrate();
  }
  // id, timestamp, text, source, owner (SQL literals).
  void row(int id, int timestamp, const std::string& text, const std::string& source = "NULL",
           const std::string& owner = "NULL", const std::string& corrected = "NULL") {
    // The text gets its quotes here, while source, owner and corrected go in as given: either NULL
    // or a value with its own quotes.
    sql("INSERT INTO transcription_history (id, file_name, timestamp, saved, title, transcription_text,"
        " post_process_requested, source_name, eier, corrected_text) VALUES (" +
        std::to_string(id) + ", 'f.wav', " + std::to_string(timestamp) + ", 0, 't', '" + text + "', 0, " + source + ", " +
        owner + ", " + corrected + ");");
  }
  std::optional<std::int64_t> last_id() {
    // A failed lookup fails the test here, so an empty result in the tests below means that no
    // dictation was found.
    auto last = last_completed_transcription(*manager_);
    EXPECT_TRUE(last) << last.error().to_string();
    if (!last || !*last) return std::nullopt;
    return (*last)->id;
  }
};

// Imported files above the newest dictation cost nothing: the lookup reads the index that holds
// only finished dictations, for an owner and signed out alike.
TEST_F(LastTranscription, IsReadFromTheIndexOfFinishedDictations) {
  SQLite::Database file(db().string(), SQLite::OPEN_READONLY);
  for (const bool signed_in : {false, true}) {
    // Explains the very statement the lookup uses, so the two cannot drift apart.
    SQLite::Statement plan(file, "EXPLAIN QUERY PLAN " + last_completed_transcription_sql());
    // Signed out, the parameter stays unbound, which SQLite treats as NULL.
    if (signed_in) plan.bind(1, "A");
    std::string details;
    while (plan.executeStep()) details += plan.getColumn(3).getString() + "\n";
    EXPECT_NE(details.find("USING INDEX transcription_history_dictations (eier=?)"), std::string::npos) << details;
    // A temporary B-tree would mean that rows are sorted after reading instead of coming in index
    // order.
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
  }
}

TEST_F(LastTranscription, TheNewestDictationWithTextOfTheOwnerCounts) {
  EXPECT_EQ(last_id(), std::nullopt) << "no rows at all";
  row(1, 100, "eldst");
  row(2, 200, "nyere");
  row(3, 300, "fra fil", "'møte.mp3'");
  row(4, 400, "", "NULL", "NULL", "'rettet'");
  row(5, 500, "A sin", "NULL", "'A'");
  row(6, 50, "A eldre", "NULL", "'A'");
  row(7, 900, "B sin", "NULL", "'B'");
  // Signed out, rows 1 to 4 are visible: 3 is a file and 4 has no text despite its correction, so
  // 2 at time 200 wins.
  EXPECT_EQ(last_id(), 2) << "files and empty texts are skipped, other owners unseen";
  owner_ = "A";
  // The timestamp decides, not the id: row 5 at 500 beats row 6 at 50.
  EXPECT_EQ(last_id(), 5);
  owner_ = "C";
  EXPECT_EQ(last_id(), std::nullopt);
}


TEST_F(LastTranscription, TheFinalTextPrefersAMeaningfulCorrectionThenThePolishedText) {
  struct Case {
    std::optional<std::string> corrected, polished;
    std::string expected;
  };
  // A correction of blanks alone is passed over, but a real one keeps its spaces. An empty
  // polished text still wins over the raw one; just a missing one falls through.
  const std::vector<Case> cases = {
      {"  Rettet  ", "Polert", "  Rettet  "},
      {"   ", "Polert", "Polert"},
      {std::nullopt, "", ""},
      {"\n", std::nullopt, "rå"},
      {std::nullopt, std::nullopt, "rå"},
  };
  for (const Case& c : cases) {
    HistoryEntry e;
    e.transcription_text = "rå";
    e.corrected_text = c.corrected;
    e.post_processed_text = c.polished;
    EXPECT_EQ(entry_final_text(e), c.expected) << c.expected;
  }
}

TEST_F(LastTranscription, ADamagedDatabaseIsAnError) {
  // Replaces the whole migrated file with bytes that are no database. The lookup must report this
  // and not answer that there is no dictation.
  std::ofstream(db(), std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
  EXPECT_FALSE(last_completed_transcription(*manager_));
}

}  // namespace
}  // namespace history_test
