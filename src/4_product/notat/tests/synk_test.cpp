// The notes sync engine against the fake table: one case per row of its decisions, what a failed
// step leaves, its two races through the hook between fetch and take-in, and two data folders of
// one account that converge.
#include "4_product/notat/synk.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include <fmt/core.h>

#include "base/clock.hpp"
#include "base/fs.hpp"
#include "fake_backend.hpp"
#include "base/json.hpp"
#include "2_tools/konto/backend.hpp"
#include "4_product/notat/commands.hpp"
#include "base/time_text.hpp"

namespace kvisl::notat {
namespace notes_engine_test {

namespace fs = std::filesystem;

constexpr std::string_view kToken = "s3cr-engine";
// Note times are whole milliseconds, and the tests write them as offsets from this one, so t0 + 1
// is the smallest step that can make one side newer.
constexpr std::int64_t t0 = 1'767'225'600'000;

struct Remote {
  std::string tekst;
  std::int64_t oppdatert;
  std::optional<std::int64_t> slettet;
  // Differs on purpose from the t0 - 9000 that local notes are made with in the decision table, so
  // an expected row shows whose creation time survived.
  std::int64_t opprettet = t0 - 5000;
};

// Builds the row as the JSON text the table holds, so the times pass through RFC 3339 text and
// back before a test compares them. A live row needs a bare null for slettet; a quoted one would
// be a string.
std::string row_json(const std::string& id, const Remote& r) {
  using base::json::quote;
  // quote adds the quotation marks and escapes, so the placeholders stand bare. The doubled braces
  // are fmt's escape for the braces of the object itself.
  return fmt::format(R"({{"id":{},"tekst":{},"opprettet":{},"oppdatert":{},"slettet":{}}})", quote(id), quote(r.tekst),
                     quote(base::format_rfc3339_utc_ms(r.opprettet)), quote(base::format_rfc3339_utc_ms(r.oppdatert)),
                     r.slettet ? quote(base::format_rfc3339_utc_ms(*r.slettet)) : "null");
}

class NotesEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_.add_user(std::string(kToken), "user-1");
    backend_.add_notes_table();
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(backend_.faults().empty()) << backend_.faults().front();
    fs::remove_all(root_);
  }

  base::Result<NotatSynkUtfall, SyncCode> run(const fs::path& dir, const NotesSyncHooks& hooks = {}) {
    return run_notes_sync(cfg_, kToken, dir, hooks);
  }
  void put(const std::string& id, const Remote& r) { backend_.put_row("notat", "user-1", row_json(id, r)); }
  // The table's row of an id, read as the fetch reads it.
  std::optional<ServerNotat> remote(const std::string& id) const {
    for (const std::string& text : backend_.table_rows("notat", "user-1")) {
      auto row = base::json::from_str<Ra>(text);
      if (row && row->id == id) return server_note_from_row(*row);
    }
    return std::nullopt;
  }
  // Pairs of id and text for the rows without a deletion time. A set makes the comparison
  // independent of the table's row order, and deleted rows drop out, so tests need not list them.
  std::set<std::pair<std::string, std::string>> live_rows() const {
    std::set<std::pair<std::string, std::string>> out;
    for (const std::string& text : backend_.table_rows("notat", "user-1")) {
      auto note = server_note_from_row(*base::json::from_str<Ra>(text));
      if (note && !note->slettet) out.emplace(note->id, note->tekst);
    }
    return out;
  }

  fakes::FakeBackend backend_;
  // Initialised from backend_, so it has to stay declared after it; members are initialised in
  // declaration order. The same holds for dir_, which is built from root_.
  konto::BackendConfig cfg_{backend_.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};
  // The process id keeps test processes that run at the same time out of each other's folders,
  // which TearDown removes whole.
  fs::path root_ = fs::path(::testing::TempDir()) / ("notes1-engine-" + std::to_string(::getpid()));
  fs::path dir_ = root_ / "notater" / "user-1";
};

TEST_F(NotesEngine, EachDecision) {
  // One starting state and what a single run makes of it, for the id "n". An empty optional means
  // there is no such note, tombstone or row.
  struct Case {
    std::string name;
    std::optional<Notat> local;
    std::optional<std::int64_t> tombstone;
    std::optional<Remote> head;
    // After the run:
    std::optional<Notat> local_after;
    std::optional<ServerNotat> remote_after;
    // Deletion rows count as sent: "a deletion row" expects 1 although no text goes up.
    std::size_t sendt;
    // Counts changes made here, so taking in a deletion of a note that exists here gives 1, while
    // a deletion of a note unknown here gives 0.
    std::size_t hentet;
  };
  // One character over the limit and, below, exactly at it, so both sides of the boundary are
  // checked.
  const std::string long_text(kMostSyncedChars + 1, 'x');
  const std::string full_text(kMostSyncedChars, 'x');
  auto L = [](std::string tekst, std::int64_t endret) { return Notat{"n", std::move(tekst), t0 - 9000, endret}; };
  auto S = [](std::string tekst, std::int64_t opprettet, std::int64_t oppdatert,
              std::optional<std::int64_t> slettet = std::nullopt) {
    return ServerNotat{"n", std::move(tekst), opprettet, oppdatert, slettet};
  };
  // The creation time a row gets from Remote's default. A row the run leaves alone keeps it, an
  // uploaded note replaces it with t0 - 9000, and a deletion row carries the tombstone's time in
  // all three time fields.
  const std::int64_t made = t0 - 5000;
  // Ties are decided differently by kind. A delete at t0 beats an edit at t0, and an edit needs t0
  // + 1 to win. Between two live texts at t0, "R" beats "L" and is taken in, while "S" beats "R"
  // and goes up as t0 + 1; the extra millisecond makes it plainly newer for other devices. A note
  // that is present beats its own tombstone even when the tombstone is later, as with t0 + 50
  // against t0.
  const std::vector<Case> cases = {
      {"new there: fetched", {}, {}, Remote{"R", t0}, Notat{"n", "R", made, t0}, S("R", made, t0), 0, 1},
      {"deleted there only: nothing", {}, {}, Remote{"", t0, t0}, {}, S("", made, t0, t0), 0, 0},
      {"a tombstone never sent: settled", {}, t0, {}, {}, {}, 0, 0},
      {"a tombstone of a deleted row: settled", {}, t0, Remote{"", t0 - 1, t0 - 1}, {}, S("", made, t0 - 1, t0 - 1), 0, 0},
      {"deleted here after the last edit there: a deletion row", {}, t0, Remote{"R", t0 - 1}, {}, S("", t0, t0, t0), 1, 0},
      {"deleted here at the time of the edit there: a deletion row", {}, t0, Remote{"R", t0}, {}, S("", t0, t0, t0), 1, 0},
      {"edited there after the delete here: fetched back", {}, t0, Remote{"R", t0 + 1}, Notat{"n", "R", made, t0 + 1},
       S("R", made, t0 + 1), 0, 1},
      {"present and tombstoned: the note wins", L("L", t0), t0 + 50, {}, L("L", t0), S("L", t0 - 9000, t0), 1, 0},
      {"too long for the sync: left alone", L(long_text, t0), {}, Remote{"R", t0 + 1}, L(long_text, t0), S("R", made, t0 + 1), 0, 0},
      {"too long, deleted there: left alone", L(long_text, t0), {}, Remote{"", t0 + 1, t0 + 1}, L(long_text, t0),
       S("", made, t0 + 1, t0 + 1), 0, 0},
      {"exactly the longest: sent", L(full_text, t0), {}, {}, L(full_text, t0), S(full_text, t0 - 9000, t0), 1, 0},
      {"new here: sent", L("L", t0), {}, {}, L("L", t0), S("L", t0 - 9000, t0), 1, 0},
      {"new here and blank: not sent", L(" \n\t", t0), {}, {}, L(" \n\t", t0), {}, 0, 0},
      {"deleted there at its last edit: deleted here", L("L", t0), {}, Remote{"", t0, t0}, {}, S("", made, t0, t0), 0, 1},
      {"edited here after the delete there: sent, live again", L("L", t0 + 1), {}, Remote{"", t0, t0}, L("L", t0 + 1),
       S("L", t0 - 9000, t0 + 1), 1, 0},
      {"newer there: fetched, made here kept", L("L", t0), {}, Remote{"R", t0 + 1}, Notat{"n", "R", t0 - 9000, t0 + 1},
       S("R", made, t0 + 1), 0, 1},
      // Equal times: one rule on every device, the text that sorts later wins.
      {"equal times, the same text: nothing", L("R", t0), {}, Remote{"R", t0}, L("R", t0), S("R", made, t0), 0, 0},
      {"equal times, the text there sorts later: taken", L("L", t0), {}, Remote{"R", t0}, Notat{"n", "R", t0 - 9000, t0},
       S("R", made, t0), 0, 1},
      {"equal times, the text here sorts later: sent one past", L("S", t0), {}, Remote{"R", t0},
       Notat{"n", "S", t0 - 9000, t0 + 1}, S("S", t0 - 9000, t0 + 1), 1, 0},
      {"newer here: sent", L("L", t0 + 1), {}, Remote{"R", t0}, L("L", t0 + 1), S("L", t0 - 9000, t0 + 1), 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A back end of its own for each case, since all of them use the id "n" and a row left by the
    // previous case would change the decision.
    fakes::FakeBackend backend;
    backend.add_user(std::string(kToken), "user-1");
    backend.add_notes_table();
    const konto::BackendConfig cfg{backend.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};
    // Clears notes and tombstones alike. Cases with neither then run against a folder that does
    // not exist, which the engine has to treat as empty.
    fs::remove_all(dir_);
    if (c.local) ASSERT_TRUE(write_note(dir_, *c.local));
    if (c.tombstone) ASSERT_TRUE(write_tombstones(dir_, {{"n", *c.tombstone}}));
    if (c.head) backend.put_row("notat", "user-1", row_json("n", *c.head));

    auto outcome = run_notes_sync(cfg, kToken, dir_);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->sendt, c.sendt);
    EXPECT_EQ(outcome->hentet, c.hentet);
    EXPECT_EQ(outcome->lokalt_endret, c.hentet > 0);
    EXPECT_EQ(read_note(dir_, "n"), c.local_after);
    // Holds for the whole table: after a good run a tombstone has been sent, found needless or
    // overruled by a newer edit or a present note, and in each case it is dropped.
    EXPECT_TRUE(read_tombstones(dir_).empty());
    std::optional<ServerNotat> after;
    // The table holds at most one row here, so the loop just picks it up; after stays empty when
    // nothing was ever sent.
    for (const std::string& text : backend.table_rows("notat", "user-1")) after = server_note_from_row(*base::json::from_str<Ra>(text));
    EXPECT_EQ(after, c.remote_after);
  }
}

TEST_F(NotesEngine, AFirstRunEachWay) {
  // A device with notes and an empty table: the notes with text go up.
  ASSERT_TRUE(write_note(dir_, Notat{"a", "A", t0, t0}));
  ASSERT_TRUE(write_note(dir_, Notat{"b", "", t0, t0}));
  ASSERT_TRUE(write_note(dir_, Notat{"c", "C", t0, t0 + 2}));
  auto up = run(dir_);
  ASSERT_TRUE(up);
  // "b" is blank and has no row in the table, so it is not sent and not counted.
  EXPECT_EQ(up->sendt, 2u);
  EXPECT_FALSE(up->lokalt_endret);
  EXPECT_EQ(live_rows(), (std::set<std::pair<std::string, std::string>>{{"a", "A"}, {"c", "C"}}));

  // A new device: every live row is written with its own times; a damaged file counts as absent.
  const fs::path other = root_ / "notater" / "other";
  fs::create_directories(other / "n");
  std::ofstream(other / "n" / "a.json") << "{broken";
  put("gone", Remote{"", t0, t0});
  auto down = run(other);
  ASSERT_TRUE(down);
  // "a" and "c". The deleted row "gone" has no note here to remove, so it does not count.
  EXPECT_EQ(down->hentet, 2u);
  EXPECT_EQ(read_note(other, "a"), (Notat{"a", "A", t0, t0}));
  // What the damaged file still held (an edit that never reached the account) is kept beside it.
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(other / "n"))
    if (entry.path().filename().string().starts_with("a.json.skadet-")) kept.push_back(entry.path().string());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(base::read_file(kept[0]).value_or(""), "{broken");
  EXPECT_EQ(read_note(other, "c"), (Notat{"c", "C", t0, t0 + 2}));
  EXPECT_FALSE(read_note(other, "gone"));
  // A run again changes nothing on either side.
  auto again = run(other);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->sendt, 0u);
  EXPECT_EQ(again->hentet, 0u);
}

TEST_F(NotesEngine, WhatAFailedStepLeaves) {
  // Sets up one piece of work for each step: "a" to upload, "z" a tombstone to settle and "b" to
  // fetch.
  ASSERT_TRUE(write_note(dir_, Notat{"a", "A", t0, t0 + 10}));
  ASSERT_TRUE(write_tombstones(dir_, {{"z", t0}}));
  put("b", Remote{"B", t0});

  // A listing the token is refused for: nothing read, nothing changed.
  backend_.intercept("GET", "/rest/v1/notat", [](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(403, "{}"));
  });
  EXPECT_EQ(run(dir_).error(), "innlogging");
  EXPECT_FALSE(read_note(dir_, "b"));

  // A fetch that fails: nothing taken in, nothing sent, the tombstone kept.
  backend_.intercept("GET", "/rest/v1/notat", [](const fakes::RecordedRequest& r, std::size_t) {
    // The listing and the fetch of texts use the same path, and only the latter asks for "tekst".
    // Returning nullopt lets the listing through, so the run fails one step later than above.
    return r.query.find("tekst") != std::string::npos ? std::optional(fakes::BackendReply::json(503, "{}")) : std::nullopt;
  });
  EXPECT_EQ(run(dir_).error(), "server");
  EXPECT_FALSE(read_note(dir_, "b"));
  // "a" needs no fetch, yet it has not gone up: uploads come after the fetch, and its failure ends
  // the run.
  EXPECT_FALSE(remote("a"));
  EXPECT_EQ(read_tombstones(dir_).size(), 1u);

  // An upload that fails: what was taken in stays, the tombstone too.
  backend_.intercept("GET", "/rest/v1/notat", nullptr);
  backend_.intercept("POST", "/rest/v1/notat", [](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(500, "{}"));
  });
  EXPECT_EQ(run(dir_).error(), "server");
  EXPECT_TRUE(read_note(dir_, "b"));
  EXPECT_EQ(read_tombstones(dir_).size(), 1u);

  // A folder that cannot take a note in: "lagring".
  backend_.intercept("POST", "/rest/v1/notat", nullptr);
  // "b" is already here from the run before, so a new row is needed to give the run something to
  // write.
  put("c", Remote{"C", t0});
  // This also removes the local files of "a" and "b". "a" never reached the table, which is why
  // the last check finds "b" and "c" but no "a".
  fs::remove_all(dir_ / "n");
  std::ofstream(dir_ / "n") << "a file where the folder goes";
  EXPECT_EQ(run(dir_).error(), "lagring");

  // Then a good run settles everything.
  fs::remove(dir_ / "n");
  auto good = run(dir_);
  ASSERT_TRUE(good) << good.error();
  EXPECT_TRUE(read_tombstones(dir_).empty());
  EXPECT_EQ(live_rows(), (std::set<std::pair<std::string, std::string>>{{"b", "B"}, {"c", "C"}}));
}

TEST_F(NotesEngine, AnEditDuringTheFetchWins) {
  ASSERT_TRUE(write_note(dir_, Notat{"a", "old", t0, t0}));
  put("a", Remote{"theirs", t0 + 100});
  NotesSyncHooks hooks;
  // Runs after the remote text has been fetched and before it is written here. The plan was made
  // with the note at t0 against t0 + 100, so the take-in must look at the note again; trusting the
  // plan would overwrite "mine".
  hooks.after_fetch = [&] {
    base::ManualClock clock(base::WallTime{std::chrono::milliseconds(t0 + 500)});
    ASSERT_TRUE(save_note(dir_, "a", "mine", clock));
  };
  auto first = run(dir_, hooks);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->hentet, 0u);
  EXPECT_EQ(read_note(dir_, "a")->tekst, "mine");
  // The note here is now at t0 + 500 against t0 + 100 in the table, so an ordinary run sends it.
  auto second = run(dir_);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->sendt, 1u);
  EXPECT_EQ(remote("a")->tekst, "mine");
}

// A note fetched from the table is taken in only when it is newer than the one here: an edit made
// here during the fetch at the very time of the fetched one keeps the text here.
TEST_F(NotesEngine, AFetchedNoteOfTheSameTimeAsTheOneHereIsNotTakenIn) {
  ASSERT_TRUE(write_note(dir_, Notat{"n", "her", t0 - 9000, t0}));
  put("n", Remote{"der", t0 + 5});
  NotesSyncHooks hooks;
  // Brings the note here level with the fetched one at t0 + 5. "her, endret" sorts after "der", so
  // the rule for equal times also keeps the text here.
  hooks.after_fetch = [&] { ASSERT_TRUE(write_note(dir_, Notat{"n", "her, endret", t0 - 9000, t0 + 5})); };
  auto outcome = run(dir_, hooks);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->hentet, 0u);
  EXPECT_EQ(read_note(dir_, "n"), (Notat{"n", "her, endret", t0 - 9000, t0 + 5}));
  // Directly, for a live note and for a deletion of the same time.
  const auto live = apply_remote_note(dir_, ServerNotat{"n", "der", t0 - 5000, t0 + 5, std::nullopt});
  ASSERT_TRUE(live);
  EXPECT_FALSE(*live);
  EXPECT_EQ(read_note(dir_, "n")->tekst, "her, endret");
  const auto gone = apply_remote_note(dir_, ServerNotat{"n", "", t0 - 5000, t0 + 5, t0 + 5});
  ASSERT_TRUE(gone);
  EXPECT_TRUE(*gone) << "a deletion at the time of the last edit here wins, as the plan decides";
}

TEST_F(NotesEngine, ADeleteAgainDuringTheRunKeepsItsTombstone) {
  ASSERT_TRUE(write_tombstones(dir_, {{"a", t0 + 100}, {"b", t0}}));
  put("a", Remote{"A", t0});
  NotesSyncHooks hooks;
  hooks.after_fetch = [&] {
    // Restored and deleted again meanwhile: the tombstone has a new time.
    Tombstones now = read_tombstones(dir_);
    // The run planned its deletion with t0 + 100. It may clear the tombstone afterwards only if
    // the time is still that one; clearing by id alone would lose the newer delete.
    now["a"] = t0 + 900;
    ASSERT_TRUE(write_tombstones(dir_, now));
  };
  auto outcome = run(dir_, hooks);
  ASSERT_TRUE(outcome);
  // Only "a" has a row to mark as deleted. "b" has none, so its tombstone is settled without an
  // upload.
  EXPECT_EQ(outcome->sendt, 1u);
  EXPECT_EQ(read_tombstones(dir_), (Tombstones{{"a", t0 + 900}}));
  EXPECT_EQ(remote("a")->slettet, t0 + 100);
}

TEST_F(NotesEngine, TwoFoldersOfOneAccountConverge) {
  const fs::path a = root_ / "a" / "notater" / "user-1";
  const fs::path b = root_ / "b" / "notater" / "user-1";
  base::ManualClock clock(base::WallTime{std::chrono::milliseconds(t0)});
  auto step = [&](const fs::path& dir) {
    // Moves time between runs, so that edits on either side of a step get different times and the
    // later one wins without the rule for ties.
    clock.advance(std::chrono::seconds(1));
    auto outcome = run(dir);
    ASSERT_TRUE(outcome) << outcome.error();
  };
  ASSERT_TRUE(save_note(a, "x", "hei", clock));
  step(a);
  step(b);
  ASSERT_TRUE(save_note(b, "x", "hei på deg", clock));
  step(b);
  step(a);
  EXPECT_EQ(read_note(a, "x")->tekst, "hei på deg");
  auto deleted = delete_note(a, "x", clock);
  // Checks both that the delete succeeded and that it handed back a note, which restore_note needs
  // below.
  ASSERT_TRUE(deleted && *deleted);
  step(a);
  step(b);
  EXPECT_FALSE(read_note(b, "x"));
  // The table already holds the deletion row, so the restored note has to be newer than it;
  // otherwise the next run would delete the note here again.
  ASSERT_TRUE(restore_note(a, **deleted, clock));
  step(a);
  step(b);
  EXPECT_EQ(read_note(b, "x")->tekst, "hei på deg");
  // Deleted on one side, edited later on the other before either synced: the edit wins.
  ASSERT_TRUE(save_note(b, "y", "ny", clock));
  step(b);
  step(a);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(delete_note(a, "y", clock));
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(save_note(b, "y", "ny, endret", clock));
  // The deletion goes up first, then the second folder's edit, one second later than the delete,
  // makes the row live again, and the last run brings the note back to the first folder.
  step(a);
  step(b);
  step(a);
  // And a delete on the second side that the first takes in.
  ASSERT_TRUE(save_note(a, "z", "zzz", clock));
  step(a);
  step(b);
  ASSERT_TRUE(delete_note(b, "z", clock));
  step(b);
  step(a);
  step(b);

  auto files = [](const fs::path& dir) {
    std::set<std::pair<std::string, std::string>> out;
    for (const Notat& n : list_notes(dir)) out.emplace(n.id, n.tekst);
    return out;
  };
  const std::set<std::pair<std::string, std::string>> expected = {{"x", "hei på deg"}, {"y", "ny, endret"}};
  EXPECT_EQ(files(a), expected);
  EXPECT_EQ(files(b), expected);
  EXPECT_EQ(live_rows(), expected);
  // Compares whole notes, so the times must agree as well as the texts.
  EXPECT_EQ(list_notes(a), list_notes(b));
  EXPECT_TRUE(read_tombstones(a).empty());
  EXPECT_TRUE(read_tombstones(b).empty());
}

// The same note changed in the same millisecond in two folders converges, whichever syncs first
// and whichever upload lands last; after that, runs fetch nothing more.
TEST_F(NotesEngine, TheSameMillisecondInTwoFoldersConverges) {
  // Counts requests for texts, not listings. Each run may list, but a settled note must not have
  // its text fetched again.
  const auto fetches = [&] {
    std::size_t n = 0;
    for (const auto& r : backend_.requests())
      if (r.method == "GET" && r.query.find("tekst") != std::string::npos) ++n;
    return n;
  };
  // The table is shared by all parts of this test, so rows of the other ids have to be left out.
  const auto only = [&](const std::string& id) {
    std::set<std::string> texts;
    for (const auto& [row_id, text] : live_rows())
      if (row_id == id) texts.insert(text);
    return texts;
  };
  for (const bool later_first : {false, true}) {
    SCOPED_TRACE(later_first ? "the later text syncs first" : "the earlier text syncs first");
    const std::string id = later_first ? "n2" : "n1";
    const fs::path a = root_ / ("a-" + id) / "notater" / "user-1";
    const fs::path b = root_ / ("b-" + id) / "notater" / "user-1";
    ASSERT_TRUE(write_note(a, Notat{id, later_first ? "pære" : "eple", t0 - 9000, t0}));
    ASSERT_TRUE(write_note(b, Notat{id, later_first ? "eple" : "pære", t0 - 9000, t0}));
    // When "eple" syncs first, it goes up at t0, the other folder sends "pære" at t0 + 1, and the
    // first folder takes that in during round two. When "pære" is first, round one is enough.
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(run(a));
      ASSERT_TRUE(run(b));
    }
    EXPECT_EQ(read_note(a, id)->tekst, "pære");
    EXPECT_EQ(read_note(b, id)->tekst, "pære");
    EXPECT_EQ(only(id), std::set<std::string>{"pære"});
    const std::size_t before = fetches();
    ASSERT_TRUE(run(a));
    ASSERT_TRUE(run(b));
    EXPECT_EQ(fetches(), before) << "a settled note is fetched again";
  }
  // Both upload before either has seen the other's, the earlier text last.
  const fs::path a = root_ / "a-m" / "notater" / "user-1";
  const fs::path b = root_ / "b-m" / "notater" / "user-1";
  ASSERT_TRUE(write_note(a, Notat{"m", "eple", t0 - 9000, t0}));
  ASSERT_TRUE(write_note(b, Notat{"m", "pære", t0 - 9000, t0}));
  NotesSyncHooks meanwhile;
  // The other folder's whole run happens inside this one, after its listing found no row. This run
  // therefore still uploads "eple" and overwrites the "pære" that has just landed.
  meanwhile.after_fetch = [&] { ASSERT_TRUE(run(b)); };
  ASSERT_TRUE(run(a, meanwhile));
  EXPECT_EQ(only("m"), std::set<std::string>{"eple"});
  // The folder with "pære" finds "eple" at the same t0, sends its own text at t0 + 1, and the
  // other folder fetches it in the next round.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(run(a));
    ASSERT_TRUE(run(b));
  }
  EXPECT_EQ(read_note(a, "m")->tekst, "pære");
  EXPECT_EQ(read_note(b, "m")->tekst, "pære");
  EXPECT_EQ(only("m"), std::set<std::string>{"pære"});
}

}  // namespace notes_engine_test
}  // namespace kvisl::notat
