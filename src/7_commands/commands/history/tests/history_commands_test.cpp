// The history commands through the dispatcher, on a migrated history in a scratch folder.
#include <fmt/ranges.h>

#include <fstream>

#include "history_commands_fixture.hpp"
#include "base/fs.hpp"
#include "identity.hpp"
#include "4_product/innstillinger/settings_commands.hpp"
#include "3_managers/history/page_ops.hpp"
#include "3_managers/transcription_jobs/job_queue.hpp"

namespace vimse::commands::testing {
namespace {

namespace fs = std::filesystem;
using history::PaginatedHistory;

// The answer read as T; a failure of the test (never its end) and T's empty value when it does not
// read, so that a product that answers wrongly fails the cases and runs the rest.
template <class T>
T answered_as(const shell::CommandReply& reply, std::string_view what) {
  // ASSERT_* needs a function that returns void, so each stage records with EXPECT_* and then
  // returns early by hand. Without the early return, the next stage would parse an error text or
  // dereference an empty result.
  EXPECT_TRUE(reply.ok) << what << ": " << reply.json;
  if (!reply.ok) return T{};
  auto tree = base::json::parse(reply.json);
  EXPECT_TRUE(tree) << what << ": " << reply.json;
  if (!tree) return T{};
  auto read = base::json::read<T>(*tree);
  EXPECT_TRUE(read) << what << ": " << reply.json;
  if (!read) return T{};
  return std::move(*read);
}

class HistoryCommands : public HistoryCommandsFixture {
 protected:
  // The payload doubles as the failure label, so a broken page names the request that produced it.
  PaginatedHistory page(const std::string& payload) {
    return answered_as<PaginatedHistory>(call("get_history_entries", payload), payload);
  }
  static std::vector<std::int64_t> ids(const PaginatedHistory& p) {
    std::vector<std::int64_t> out;
    for (const auto& e : p.entries) out.push_back(e.id);
    return out;
  }
  // Both ends are included and the order descends, as pages do: range(3, 1) is 3, 2, 1. A `from`
  // below `down_to` gives an empty list.
  static std::vector<std::int64_t> range(std::int64_t from, std::int64_t down_to) {
    std::vector<std::int64_t> out;
    for (std::int64_t i = from; i >= down_to; --i) out.push_back(i);
    return out;
  }
  // The temporary stream closes at the end of the statement, so the file has its full size on disk
  // before the next command looks at it.
  static void write_bytes(const fs::path& path, std::size_t n) { std::ofstream(path, std::ios::binary) << std::string(n, 'x'); }
  history::HistoryEntry entry_json(const shell::CommandReply& reply) {
    return answered_as<history::HistoryEntry>(reply, "the entry");
  }
};

TEST_F(HistoryCommands, PagesWalkTheHistoryNewestFirstWithoutSkipsOrRepeats) {
  seed(120);
  PaginatedHistory p = page(R"({"limit":50})");
  // Fifty rows from 120 end at 71. The cursor is that last id and is itself excluded, so the next
  // page starts at 70.
  EXPECT_EQ(ids(p), range(120, 71));
  EXPECT_TRUE(p.has_more);
  p = page(R"({"cursor":71,"limit":50})");
  EXPECT_EQ(ids(p), range(70, 21));
  EXPECT_TRUE(p.has_more);
  // Only 20 rows lie below 21, fewer than the 50 asked for, so this page is the last.
  p = page(R"({"cursor":21,"limit":50})");
  EXPECT_EQ(ids(p), range(20, 1));
  EXPECT_FALSE(p.has_more);
  ASSERT_FALSE(p.entries.empty());
  EXPECT_EQ(p.entries.front().transcription_text, "tekst 20");

  // The limit is cut to 100 rather than refused: 120 down to 21, with 20 rows still to come.
  p = page(R"({"limit":500})");
  EXPECT_EQ(ids(p), range(120, 21)) << "at most 100";
  EXPECT_TRUE(p.has_more);
  // An empty page does not mean the end of the history: with limit 0 nothing is returned, yet
  // has_more still reports the rows that exist.
  p = page(R"({"limit":0})");
  EXPECT_TRUE(p.entries.empty());
  EXPECT_TRUE(p.has_more);
  p = page(R"({"cursor":1,"limit":50})");
  EXPECT_TRUE(p.entries.empty());
  EXPECT_FALSE(p.has_more);
  p = page(R"({"cursor":60})");
  EXPECT_EQ(ids(p), range(120, 1)) << "a cursor without a limit is not used";
  EXPECT_FALSE(p.has_more);

  // Negative and fractional limits fail while the argument is read as an unsigned integer, so they
  // are refused rather than cut to the range as 500 was.
  EXPECT_EQ(call("get_history_entries", R"({"limit":-1})"),
            rejected(refused<std::uint64_t>("limit", "get_history_entries", "-1")));
  EXPECT_EQ(call("get_history_entries", R"({"limit":2.5})"),
            rejected(refused<std::uint64_t>("limit", "get_history_entries", "2.5")));
  // No earlier line takes the notices, so this covers every call above: reading pages announces
  // nothing.
  EXPECT_TRUE(notices().empty());
}

TEST_F(HistoryCommands, EachOwnerSeesOnlyTheirOwnRows) {
  seed(3);  // ids 1-3 without an owner
  // These rows get ids 4, 5 and 6 after the seeded three: A owns 4 and 6, B owns 5.
  sql("INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, post_process_requested, eier)"
      " VALUES ('a.wav', 1, 0, 't', 'a', 0, 'A'), ('b.wav', 2, 0, 't', 'b', 0, 'B'), ('a2.wav', 3, 0, 't', 'a2', 0, 'A');");
  // Nobody has signed in yet, so the owner is empty and only rows with a NULL owner match.
  EXPECT_EQ(ids(page(R"({"limit":50})")), range(3, 1));
  sign_in("A");
  EXPECT_EQ(ids(page(R"({"limit":50})")), (std::vector<std::int64_t>{6, 4}));
  sign_in("B");
  EXPECT_EQ(ids(page("{}")), (std::vector<std::int64_t>{5}));
  sign_in(std::nullopt);
  // The owner filter has to come before the limit. The newest row of all is A's 6; limiting first
  // and filtering afterwards would give an empty page instead of 3.
  EXPECT_EQ(ids(page(R"({"limit":1})")), (std::vector<std::int64_t>{3}));
}

// Ids are sequential, so a page may send any: signed in as B, every command that names an entry
// by its id answers for A's entry exactly as for an id that has no entry, and A's entry, its
// recording, its kept take and its job are as they were. Signed out, the rows without an owner
// are the only ones in reach.
TEST_F(HistoryCommands, EveryCommandByIdAnswersAnotherOwnersEntryAsOneThatIsNotThere) {
  // The owner is pasted into the SQL as an expression, so a name carries its own quotes while the
  // default NULL does not.
  seed(1, "'A'");  // id 1
  seed(1, "'B'");  // id 2
  seed(1);         // id 3, no owner
  // Each seed call counts its file names from 1, so all three rows are called vimse-1.wav until
  // this gives each the name that matches its id.
  sql("UPDATE transcription_history SET file_name = 'vimse-' || id || '.wav';");
  write_bytes(recordings() / "vimse-1.wav", 100);
  struct Case {
    std::string command, payload;  // "{id}" stands for the id asked about
  };
  const std::vector<Case> cases = {
      {"toggle_history_entry_saved", R"({"id":{id}})"},
      {"set_history_entry_correction", R"({"id":{id},"text":"B's words"})"},
      {"clear_history_entry_correction", R"({"id":{id}})"},
      {"kvisl_ble_feil", R"({"id":{id}})"},
      {"kvisl_har_opptak", R"({"ids":[{id}]})"},
      {"retry_history_entry_transcription", R"({"id":{id}})"},
      {"cancel_history_entry_transcription", R"({"id":{id}})"},
      {"delete_history_entry", R"({"id":{id}})"},
      {"get_audio_file_path", R"({"fileName":"vimse-{id}.wav"})"},
  };
  // All columns are kept, so a change to any field of any row shows in the comparison after the
  // three rounds.
  const std::string before = sql("SELECT * FROM transcription_history ORDER BY id;");
  auto ask = [&](const Case& c, std::string_view id) {
    std::string payload = c.payload;
    // Replaces the four characters of the first "{id}". Each payload holds it once, and the JSON
    // key "id" does not match because a quote follows its brace.
    payload.replace(payload.find("{id}"), 4, id);
    return call(c.command, payload);
  };
  // Signs in as `owner` and sends each command twice, once with another owner's id and once with
  // an id no row has, then requires the same ok flag and the same text apart from the id.
  auto same_answer = [&](std::optional<std::string> owner, std::string_view theirs, const std::string& unknown) {
    sign_in(owner);
    for (const Case& c : cases) {
      shell::CommandReply answer = ask(c, theirs);
      shell::CommandReply none = ask(c, unknown);
      // The id itself may appear in the answer; nothing else may differ.
      std::string expected = none.json;
      // "History entry 99 not found" becomes "History entry 1 not found" before the comparison.
      // The search restarts from the beginning each time, which ends only because the id put in
      // never contains the one taken out.
      for (std::size_t at; (at = expected.find(unknown)) != std::string::npos;) expected.replace(at, unknown.size(), theirs);
      if (c.command == "get_audio_file_path") {
        // A name that no entry holds keeps its path; another owner's is refused outright.
        EXPECT_EQ(answer, rejected("Invalid file path")) << c.command;
        continue;
      }
      EXPECT_EQ(answer, (shell::CommandReply{none.ok, expected})) << c.command << " for " << owner.value_or("nobody");
    }
  };
  // A real queue is registered beside the recording jobs. It shares the fixture's history and
  // sink, so whatever it announces lands in the notices checked below.
  transcription_jobs::JobQueueEnv queue_env;
  queue_env.history = manager_;
  queue_env.events = sink_;
  auto queue = std::make_shared<transcription_jobs::TranscriptionJobQueue>(queue_env);
  app_->manage(std::shared_ptr<transcription_jobs::TranscriptionJobQueue>(queue));
  // The kept take belongs to entry 1, so a command that wrongly reached A's entry could drop it.
  manager_->kept_take().lock()->emplace(history::KeptTake{{1, 2, 3}, 1});
  (void)notices();
  // Three views of a foreign row: B asking for A's, nobody signed in asking for A's, and A asking
  // for B's. The ids 99, 98 and 97 have no row.
  same_answer("B", "1", "99");
  same_answer(std::nullopt, "1", "98");
  same_answer("A", "2", "97");
  EXPECT_EQ(sql("SELECT * FROM transcription_history ORDER BY id;"), before) << "no row of another owner changed";
  EXPECT_EQ(sql("SELECT COUNT(*) FROM kvisl_ble_feil;"), "0");
  EXPECT_TRUE(fs::exists(recordings() / "vimse-1.wav"));
  EXPECT_TRUE(manager_->kept_take().lock()->has_value()) << "A's kept take stays";
  // Log lines read "cancel 1" or "queue 1", so " 1" finds entry 1. The other ids used here are 2
  // and 97 to 99, none of which begins with 1.
  for (const std::string& job : jobs_->take()) EXPECT_EQ(job.find(" 1"), std::string::npos) << job;
  for (const std::string& notice : notices()) {
    // Only toggles and job notices are barred. A "deleted" notice may appear, because deleting an
    // id without an entry sends one too, and the two cases have to look alike.
    EXPECT_EQ(notice.find("\"action\":\"toggled\""), std::string::npos) << notice;
    EXPECT_FALSE(notice.starts_with("transcription-job") && notice.find(":1,") != std::string::npos) << notice;
  }

  // The owner's own entry is in reach as before.
  sign_in("A");
  // Shows that the refusals above came from ownership and not from commands that refuse everyone.
  // The delete comes last because the calls before it need the row.
  EXPECT_EQ(call("toggle_history_entry_saved", R"({"id":1})"), resolved("null"));
  EXPECT_EQ(entry_json(call("set_history_entry_correction", R"({"id":1,"text":"A's words"})")).corrected_text, "A's words");
  EXPECT_EQ(call("kvisl_har_opptak", R"({"ids":[1,2,3]})"), resolved("[1]"));
  EXPECT_EQ(call("get_audio_file_path", R"({"fileName":"vimse-1.wav"})").ok, true);
  EXPECT_EQ(call("delete_history_entry", R"({"id":1})"), resolved("null"));
  EXPECT_EQ(sql("SELECT id FROM transcription_history ORDER BY id;"), "2\n3");
  EXPECT_FALSE(fs::exists(recordings() / "vimse-1.wav"));
}

TEST_F(HistoryCommands, TheSavedMarkFlipsInOneStatementAndAMissingRowIsRefused) {
  seed(2);
  EXPECT_EQ(call("toggle_history_entry_saved", R"({"id":2})"), resolved("null"));
  EXPECT_EQ(sql("SELECT saved FROM transcription_history WHERE id = 2;"), "1");
  EXPECT_EQ(call("toggle_history_entry_saved", R"({"id":2})"), resolved("null"));
  EXPECT_EQ(sql("SELECT saved FROM transcription_history WHERE id = 2;"), "0");
  // The notice carries the id but not the new state, so marking and unmarking send identical text.
  EXPECT_EQ(notices(), (std::vector<std::string>{R"(history-update-payload {"action":"toggled","id":2})",
                                                 R"(history-update-payload {"action":"toggled","id":2})"}));
  EXPECT_EQ(call("toggle_history_entry_saved", R"({"id":9})"), rejected("History entry 9 not found"));
  EXPECT_TRUE(notices().empty());
  // An entry another page has just deleted answers as every other history command does.
  seed(1);
  ASSERT_EQ(call_from("other", "delete_history_entry", R"({"id":3})"), resolved("null"));
  // Drops the notice of the delete, so that the empty check below speaks only of the two refused
  // commands.
  notices();
  EXPECT_EQ(call("toggle_history_entry_saved", R"({"id":3})"), rejected("History entry 3 not found"));
  EXPECT_EQ(call("set_history_entry_correction", R"({"id":3,"text":"x"})"), rejected("History entry 3 not found"));
  EXPECT_TRUE(notices().empty());

  // Many toggles at once: each flips what the one before left, so an even number ends unpinned.
  std::vector<std::uint64_t> pending;
  for (int i = 0; i < 8; ++i) {
    // Invoked directly instead of through call(), so that all eight requests are posted before the
    // first answer is collected.
    auto out = app_->invoke(shell::InvokeMessage{"toggle_history_entry_saved", {shell::InvokeBody::Kind::Json, R"({"id":1})"}, "main", {}});
    ASSERT_FALSE(out.reply);
    pending.push_back(out.pending);
  }
  for (auto id : pending) EXPECT_EQ(late_answer(id), resolved("null"));
  // The row starts at 0 and eight flips bring it back to 0. If two toggles read the same value and
  // both wrote its opposite, only seven would count and the mark would end at 1.
  EXPECT_EQ(sql("SELECT saved FROM transcription_history WHERE id = 1;"), "0");
}

TEST_F(HistoryCommands, ANoticeThatCannotBeSentStillAnswersSuccess) {
  seed(1);
  // "main" is the only window the sink was built with, so the notice reaches nobody. The stored
  // change must stand all the same, since the row is already updated.
  sink_->fail_window("main", "window gone");
  EXPECT_EQ(call("toggle_history_entry_saved", R"({"id":1})"), resolved("null"));
  EXPECT_EQ(sql("SELECT saved FROM transcription_history WHERE id = 1;"), "1");
}

TEST_F(HistoryCommands, DeletingRemovesTheRowThenItsRecordingAndStopsItsJob) {
  seed(3);
  write_bytes(recordings() / "vimse-1.wav", 100);
  write_bytes(dir_ / "x.wav", 100);
  // The name resolves to x.wav one level above the recordings folder. That file really exists, so
  // following the name would visibly remove it.
  sql("UPDATE transcription_history SET file_name = '../x.wav' WHERE id = 3;");
  manager_->kept_take().lock()->emplace(history::KeptTake{{1, 2, 3}, 1});

  EXPECT_EQ(call("delete_history_entry", R"({"id":1})"), resolved("null"));
  EXPECT_FALSE(fs::exists(recordings() / "vimse-1.wav"));
  EXPECT_FALSE(manager_->kept_take().lock()->has_value()) << "the kept take of the entry goes with it";
  EXPECT_EQ(call("delete_history_entry", R"({"id":2})"), resolved("null")) << "its recording is missing";
  EXPECT_EQ(call("delete_history_entry", R"({"id":3})"), resolved("null"));
  EXPECT_TRUE(fs::exists(dir_ / "x.wav")) << "a name that leads out of the folder is never followed";
  EXPECT_EQ(call("delete_history_entry", R"({"id":77})"), resolved("null")) << "never existed";
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), "0");
  // A delete cancels the job whether or not the row exists, so 77 is cancelled and announced like
  // the others.
  EXPECT_EQ(jobs_->take(), (std::vector<std::string>{"cancel 1", "cancel 2", "cancel 3", "cancel 77"}));
  EXPECT_EQ(notices(), (std::vector<std::string>{R"(history-update-payload {"action":"deleted","id":1})",
                                                 R"(history-update-payload {"action":"deleted","id":2})",
                                                 R"(history-update-payload {"action":"deleted","id":3})",
                                                 R"(history-update-payload {"action":"deleted","id":77})"}));

  // A delete that fails keeps the recording with its row.
  sql("INSERT INTO transcription_history (id, file_name, timestamp, saved, title, transcription_text, post_process_requested)"
      " VALUES (1, 'vimse-1.wav', 1, 0, 't', 'x', 0);");
  write_bytes(recordings() / "vimse-1.wav", 100);
  // The trigger makes SQLite itself abort the delete, and its message becomes the rejection. This
  // pins the order: removing the file before the row would leave an entry without its audio.
  sql("CREATE TRIGGER keep BEFORE DELETE ON transcription_history BEGIN SELECT RAISE(ABORT, 'kept by a trigger'); END;");
  EXPECT_EQ(call("delete_history_entry", R"({"id":1})"), rejected("kept by a trigger"));
  EXPECT_TRUE(fs::exists(recordings() / "vimse-1.wav"));
  EXPECT_TRUE(notices().empty());
}

TEST_F(HistoryCommands, ClearingTakesOnlyTheOwnersRowsAndLeavesNoTraceInTheFile) {
  seed(4, "NULL", "uten eier");
  // After the four unowned rows these get ids 5 to 44: every fourth is B's, ten in all, and thirty
  // are A's. They are marked saved, which must not shield them from clearing. The long random hex
  // spreads them over several pages, so that deleting can free some.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)\n"
      "INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, post_process_requested, eier)\n"
      "SELECT 'vimse-a' || i || '.wav', 1700000000 + i, 1, 'title', 'Hemmelig-Atekst-' || i || '-' || hex(randomblob(200)), 0,\n"
      "CASE WHEN i % 4 = 0 THEN 'B' ELSE 'A' END FROM n;");
  for (int i = 1; i <= 40; ++i) write_bytes(recordings() / fmt::format("vimse-a{}.wav", i), 100);
  // No row has id 999: clearing drops the kept take whichever entry it names.
  manager_->kept_take().lock()->emplace(history::KeptTake{{1}, 999});

  sign_in("A");
  EXPECT_EQ(call("kvisl_history_clear"), resolved("null"));
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history WHERE eier = 'A';"), "0");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history WHERE eier = 'B';"), "10");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history WHERE eier IS NULL;"), "4");
  EXPECT_FALSE(fs::exists(recordings() / "vimse-a1.wav"));
  EXPECT_TRUE(fs::exists(recordings() / "vimse-a4.wav")) << "B's recording";
  EXPECT_FALSE(manager_->kept_take().lock()->has_value());
  std::vector<std::string> expected;
  // Row i has id i + 4, so A's first notices are for 5, 6 and 7, then 9, because i = 4 is B's. One
  // notice is sent per removed row, in rising id order.
  for (int i = 1; i <= 40; ++i)
    if (i % 4 != 0) expected.push_back(fmt::format(R"(history-update-payload {{"action":"deleted","id":{}}})", i + 4));
  EXPECT_EQ(notices(), expected);
  // The freelist counts pages that are unused but still in the file. Zero means that the file was
  // compacted as well as emptied of A's rows.
  EXPECT_EQ(sql("PRAGMA freelist_count;"), "0");
  const std::string file = base::read_file(db()).value_or("");
  // A file that could not be read would come back empty, and the search for A's text would then
  // pass without having looked at anything.
  ASSERT_FALSE(file.empty());
  // Searches the raw bytes, since deleted text can linger where no query shows it. The closing
  // hyphen keeps 1 from matching 10 to 19.
  EXPECT_EQ(file.find("Hemmelig-Atekst-1-"), std::string::npos);
  EXPECT_NE(file.find("Hemmelig-Atekst-4-"), std::string::npos) << "B's text stays";

  // Nothing of A's left: no notice, and the free pages another writer left still go.
  sql("PRAGMA secure_delete = OFF; DELETE FROM transcription_history WHERE eier = 'B';");
  ASSERT_NE(sql("PRAGMA freelist_count;"), "0");
  EXPECT_EQ(call("kvisl_history_clear"), resolved("null"));
  EXPECT_TRUE(notices().empty());
  EXPECT_EQ(sql("PRAGMA freelist_count;"), "0");
}

TEST_F(HistoryCommands, ChoosingToKeepNoTextsCompactsOnTheBlockingPool) {
  seed(200, "NULL", "x");
  sql("PRAGMA secure_delete = OFF; DELETE FROM transcription_history;");
  ASSERT_NE(sql("PRAGMA freelist_count;"), "0");
  // Waiting for the result matters: the free pages may be counted only once the compaction on the
  // runtime has finished.
  ASSERT_TRUE(::kvisl::start_history_compaction(*runtime_, manager_).wait());
  EXPECT_EQ(sql("PRAGMA freelist_count;"), "0");
}

TEST_F(HistoryCommands, CorrectionsAreSetOrClearedAgainstTheShownText) {
  // Three kinds of shown text: row 1 shows its processed text over the raw one, row 2 has only the
  // raw one, and row 3 has processed text wrapped in spaces and a newline.
  sql("INSERT INTO transcription_history (id, file_name, timestamp, saved, title, transcription_text, post_processed_text,"
      " post_process_requested) VALUES (1, 'a.wav', 1, 0, 't', 'rå tekst', 'Hei på deg.', 1),"
      " (2, 'b.wav', 2, 0, 't', 'Bare rå', NULL, 0), (3, 'c.wav', 3, 0, 't', 'rå', ' Med mellomrom. ' || char(10), 1);");
  const std::string number = "01019010046";
  // Masking applies to valid numbers, so an invalid one would leave the masking case below testing
  // nothing.
  ASSERT_TRUE(kvisl_text::is_valid_identity_number(number));
  struct Case {
    std::string command, payload;
    std::optional<std::string> corrected;  // none: cleared
  };
  // The order matters, as each case starts from what the one before left. Blank text clears the
  // first correction, and text equal to the shown one clears the next after trimming. A difference
  // in case alone still counts as a correction. Row 2's text is stored trimmed and masked.
  const std::vector<Case> cases = {
      {"set_history_entry_correction", R"({"id":1,"text":"Hei paa deg."})", "Hei paa deg."},
      {"set_history_entry_correction", R"({"id":1,"text":"   "})", std::nullopt},
      {"set_history_entry_correction", R"({"id":1,"text":"Hei du."})", "Hei du."},
      {"set_history_entry_correction", R"({"id":1,"text":"Hei på deg.\n"})", std::nullopt},
      {"set_history_entry_correction", R"({"id":1,"text":"HEI PÅ DEG."})", "HEI PÅ DEG."},
      {"set_history_entry_correction", R"({"id":2,"text":" Nummer )" + number + R"( "})",
       "Nummer " + kvisl_text::mask_identity_numbers(number)},
      {"set_history_entry_correction", R"({"id":2,"text":"Bare rå"})", std::nullopt},
      // The shown text is compared trimmed too.
      {"set_history_entry_correction", R"({"id":3,"text":"Med mellomrom."})", std::nullopt},
      {"clear_history_entry_correction", R"({"id":2})", std::nullopt},
  };
  for (const Case& c : cases) {
    // Moving the clock gives each case its own second, so a corrected_at left over from an earlier
    // case would not match.
    clock_.advance(std::chrono::seconds(10));
    const history::HistoryEntry entry = entry_json(call(c.command, c.payload));
    EXPECT_EQ(entry.corrected_text, c.corrected) << c.payload;
    EXPECT_EQ(entry.corrected_at, c.corrected ? std::optional<std::int64_t>(manager_->now_seconds()) : std::nullopt) << c.payload;
    EXPECT_EQ(entry.correction_source, c.corrected ? std::optional<std::string>("manuell") : std::nullopt) << c.payload;
    const auto sent = notices();
    // Exactly one notice per command, even when nothing was there to clear, as for row 3 and for
    // the last case.
    ASSERT_EQ(sent.size(), 1u) << c.payload;
    // The expected notice is built from the entry in the answer, so the caller and the listening
    // windows must be given the same entry.
    EXPECT_EQ(sent[0], "history-update-payload " + base::json::to_string(base::json::write(
                                                     history::HistoryUpdatePayload(history::HistoryUpdated{entry}))));
  }
  // The expected text in the masking case came from this same function, so it would match even if
  // nothing were masked. This shows that the number is really gone.
  EXPECT_EQ(kvisl_text::mask_identity_numbers(number).find(number), std::string::npos);
  EXPECT_EQ(sql("SELECT corrected_text FROM transcription_history WHERE id = 1;"), "HEI PÅ DEG.");
  EXPECT_EQ(call("set_history_entry_correction", R"({"id":42,"text":"x"})"), rejected("History entry 42 not found"));
  EXPECT_EQ(call("clear_history_entry_correction", R"({"id":42})"), rejected("History entry 42 not found"));
  EXPECT_TRUE(notices().empty());
}

TEST_F(HistoryCommands, RecordingsAreAnsweredWhileTheirAudioExists) {
  seed(250);
  for (int i = 1; i <= 250; ++i) write_bytes(recordings() / fmt::format("vimse-{}.wav", i), 45);
  std::vector<std::int64_t> asked;
  // Asked in falling order, so the answer shows that it follows the request. It stops at 200 ids:
  // 250 down to 51.
  for (int i = 250; i >= 1; --i) asked.push_back(i);
  EXPECT_EQ(call("kvisl_har_opptak", fmt::format(R"({{"ids":[{}]}})", fmt::join(asked, ","))),
            resolved(fmt::format("[{}]", fmt::join(asked.begin(), asked.begin() + 200, ","))));

  // One byte shorter than the others, and that is enough for the recording not to count: 45 bytes
  // do, 44 do not.
  write_bytes(recordings() / "vimse-1.wav", 44);
  fs::remove(recordings() / "vimse-3.wav");
  sql("UPDATE transcription_history SET file_name = '' WHERE id = 4;"
      "UPDATE transcription_history SET file_name = '..' WHERE id = 5;");
  fs::create_directory(recordings() / "dir.wav");
  sql("UPDATE transcription_history SET file_name = 'dir.wav' WHERE id = 6;");
  manager_->kept_take().lock()->emplace(history::KeptTake{{7, 7}, 3});
  // 1 is too short, 2 has its file, and 3 has lost its file but has the kept take. 4 and 5 have
  // names that are no file, 6 is a folder and 999 has no row. The repeated 2 is answered twice.
  EXPECT_EQ(call("kvisl_har_opptak", R"({"ids":[1,2,3,4,5,6,2,999]})"), resolved("[2,3,2]"));
  EXPECT_EQ(call("kvisl_har_opptak", R"({"ids":[]})"), resolved("[]"));
  EXPECT_EQ(call("delete_history_entry", R"({"id":3})"), resolved("null"));
  EXPECT_EQ(call("kvisl_har_opptak", R"({"ids":[3,2]})"), resolved("[2]"));

  const std::string path = (recordings() / "vimse-3.wav").string();
  EXPECT_EQ(call("get_audio_file_path", R"({"fileName":"vimse-3.wav"})"), resolved(base::json::quote(path)))
      << "a deleted file still has its path";
  // Each value is a complete JSON string pasted in as it stands, so "a\\b.wav" arrives with a
  // single backslash. Both kinds of separator are refused, as are an empty name and "..".
  for (const char* bad : {R"("../x.wav")", R"("")", R"("..")", R"("a/b.wav")", R"("a\\b.wav")", R"("/etc/passwd")"})
    EXPECT_EQ(call("get_audio_file_path", fmt::format(R"({{"fileName":{}}})", bad)), rejected("Invalid file path")) << bad;

  // A history that cannot be read is a failure, not "nothing to try again".
  sql("ALTER TABLE transcription_history RENAME TO gone;");
  // Entry 2 had its recording a moment ago, so an empty list here would wrongly say that it is
  // gone.
  const auto unreadable = call("kvisl_har_opptak", R"({"ids":[2]})");
  EXPECT_FALSE(unreadable.ok) << unreadable.json;
  EXPECT_NE(unreadable.json.find("transcription_history"), std::string::npos) << unreadable.json;
}

TEST_F(HistoryCommands, TheTwoHistorySettingsAreStoredAndTheSweepRuns) {
  struct Case {
    std::string payload;
    shell::CommandReply reply;
    std::string stored;
  };
  // Names must match exactly: an underscore, a capital or a leading space is refused, and the
  // setting keeps the days3 stored by the first case. The double space in one message is the
  // untrimmed value quoted back.
  const std::vector<Case> cases = {
      {R"({"period":"days3"})", resolved("null"), R"("days3")"},
      {R"({"period":"days_3"})", rejected("Invalid retention period: days_3"), R"("days3")"},
      {R"({"period":"Never"})", rejected("Invalid retention period: Never"), R"("days3")"},
      {R"({"period":" weeks2"})", rejected("Invalid retention period:  weeks2"), R"("days3")"},
      {R"({"period":"never"})", resolved("null"), R"("never")"},
      {R"({"period":"preserve_limit"})", resolved("null"), R"("preserve_limit")"},
      {R"({"period":"weeks2"})", resolved("null"), R"("weeks2")"},
      {R"({"period":"months3"})", resolved("null"), R"("months3")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("update_recording_retention_period", c.payload), c.reply) << c.payload;
    EXPECT_EQ(stored("recording_retention_period"), c.stored) << c.payload;
  }
  // Zero is a valid limit and is stored as such, while -3 is refused and leaves that zero in
  // place.
  EXPECT_EQ(call("update_history_limit", R"({"limit":0})"), resolved("null"));
  EXPECT_EQ(stored("history_limit"), "0");
  EXPECT_EQ(call("update_history_limit", R"({"limit":-3})"),
            rejected(refused<std::uint64_t>("limit", "update_history_limit", "-3")));
  EXPECT_EQ(stored("history_limit"), "0");

  // The sweep follows the privacy block; its removals send their notices.
  sql("INSERT INTO transcription_history (file_name, timestamp, saved, title, transcription_text, post_process_requested)"
      " VALUES ('old.wav', 1, 0, 't', 'gammel', 0);");
  // One row is well under a limit of 7, so it is not the count that removes it. It is stamped
  // second 1, while the test clock stands at 1,772,000,000.
  EXPECT_EQ(call("update_history_limit", R"({"limit":7})"), resolved("null"));
  // The notices were not taken earlier in this test, so the single entry also shows that the
  // setting changes above announced nothing.
  EXPECT_EQ(notices(), (std::vector<std::string>{R"(history-update-payload {"action":"deleted","id":1})"}));
}

}  // namespace
}  // namespace vimse::commands::testing
