// The minutes upload against the loopback back end: the listing's pages and ceiling, what is sent
// and deleted, the state kept after each step, the row-by-row pass, the pending delete of a sync
// switched off, and the three ways a run could remove rows it should keep: a lost switch-off, a
// crafted user id and a meeting store that cannot be listed.
#include "4_product/mcp/synk/synk_upload.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <fmt/core.h>

#include "fake_backend.hpp"
#include "base/fs.hpp"
#include "4_product/mcp/meetings/tools/fixture.hpp"
#include "4_product/mcp/synk/synk_rows.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::mcp {
namespace {

namespace fs = std::filesystem;
using Outcome = base::Result<std::uint32_t, SynkFeil>;
constexpr std::string_view kTable = "/rest/v1/mote_referat";

class SynkUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    dir_ = base::testing::scratch_test_dir("kvisl-mcp");
    backend_.add_user("tok-1", "u1");
    backend_.add_minutes_table();
    env_.backend = konto::BackendConfig{backend_.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};
  }
  void TearDown() override {
    EXPECT_TRUE(backend_.faults().empty());
    (void)vimse::testing::remove_scratch_data(dir_);
  }

  static McpTilstand on(bool transcripts = false) {
    McpTilstand s;
    s.synk = true;
    s.synk_transkript = transcripts;
    return s;
  }
  base::Result<UploadCount, SynkFeil> counts(McpTilstand state = on(), std::string user = "u1",
                                             std::optional<fs::path> dir = std::nullopt) {
    return runtime_.spawn(run_minutes_upload(env_, "tok-1", std::move(user), dir.value_or(dir_), std::move(state)))
        .wait()
        .value();
  }
  // The count of rows the back end holds.
  Outcome run(McpTilstand state = on(), std::string user = "u1") {
    auto got = counts(std::move(state), std::move(user));
    if (!got) return base::err(got.error());
    return got->antall;
  }
  // Older than every meeting made before, so each call's meetings come last among the rows.
  void meetings(int n, std::string_view prefix = "mote-nummer-", std::optional<fs::path> dir = std::nullopt) {
    for (int i = 0; i < n; ++i) {
      fixture::Meeting m{.id = fmt::format("{}{:03}", prefix, i), .tittel = "Møte", .startet = --oldest_};
      m.eier = "u1";
      m.referat = fixture::Minutes{.sammendrag = "Kort"};
      ASSERT_TRUE(fixture::write_meeting(dir.value_or(dir_), m));
    }
  }
  // This folder's upload state naming `ids` as sent by it before.
  void uploaded_before(const std::vector<std::string>& ids) {
    SynkTilstand state{"u1", {}};
    for (const std::string& id : ids) state.rader[id] = "sendt før";
    ASSERT_TRUE(write_mcp_sync_state(dir_, state));
  }
  std::set<std::string> remote() const {
    std::set<std::string> ids;
    for (const auto& text : backend_.table_rows("mote_referat", "u1"))
      ids.insert(base::json::parse(text)->find("mote_id")->as_string());
    return ids;
  }
  std::vector<fakes::RecordedRequest> sent(std::string_view method) const {
    std::vector<fakes::RecordedRequest> out;
    for (auto& r : backend_.requests())
      if (r.method == method && r.target == kTable) out.push_back(r);
    return out;
  }
  std::size_t rows_in(const fakes::RecordedRequest& post) const { return base::json::parse(post.body)->size(); }
  std::string file(std::string_view name) const { return base::read_file(dir_ / "mcp" / name).value_or(""); }
  void put_file(std::string_view name, std::string_view text) {
    fs::create_directories(dir_ / "mcp");
    std::ofstream(dir_ / "mcp" / name, std::ios::binary) << text;
  }
  bool logged(std::string_view line) const {
    for (const auto& m : logs_.messages(kSynkLogTarget))
      if (m == line) return true;
    return false;
  }

  std::int64_t oldest_ = 1'800'000'000'000;
  base::log::ScopedCapture logs_;
  fakes::FakeBackend backend_;
  base::Runtime runtime_{base::RuntimeOptions{.workers = 2}};
  MinutesUploadEnv env_;
  fs::path dir_;
};

TEST_F(SynkUploadTest, AnEmptyRunListsOnceAndWritesTheEmptyState) {
  EXPECT_EQ(run(), Outcome(0u));
  EXPECT_EQ(backend_.requests().size(), 1u);
  ASSERT_EQ(sent("GET").size(), 1u);
  EXPECT_EQ(sent("GET")[0].query, "select=mote_id&user_id=eq.u1&order=mote_id&limit=500&offset=0");
  EXPECT_EQ(sent("GET")[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(read_mcp_sync_state(dir_), (SynkTilstand{"u1", {}}));
  EXPECT_TRUE(logged("Minutes upload: 0 up, 0 refused, 0 deleted, 0 here"));
}

// The listing read in pages of 500 until one is short; 200 full pages are the ceiling. The ids are
// too short to be deleted, so only the listing talks to the back end.
TEST_F(SynkUploadTest, TheListingIsPagedUpToItsCeiling) {
  struct Case {
    std::size_t rows;
    std::size_t requests;
    Outcome outcome;
  };
  const Case cases[] = {{500, 2, Outcome(0u)}, {99'500, 200, Outcome(0u)}, {100'000, 200, base::err(SynkFeil::server)}};
  for (const Case& c : cases) {
    std::size_t calls = 0;
    backend_.intercept("GET", std::string(kTable), [&](const fakes::RecordedRequest& r, std::size_t) {
      ++calls;
      const std::size_t offset = std::stoul(r.query.substr(r.query.find("offset=") + 7));
      std::string body = "[";
      for (std::size_t i = offset; i < std::min(c.rows, offset + 500); ++i)
        body += fmt::format("{}{{\"mote_id\":\"r{:07}\"}}", i == offset ? "" : ",", i);
      return std::optional(fakes::BackendReply::json(200, body + "]"));
    });
    EXPECT_EQ(run(), c.outcome) << c.rows;
    EXPECT_EQ(calls, c.requests) << c.rows;
  }
  EXPECT_TRUE(sent("DELETE").empty());
  EXPECT_TRUE(sent("POST").empty());
}

TEST_F(SynkUploadTest, UnchangedRowsStayAndARowDeletedElsewhereIsSentAgain) {
  meetings(3);
  backend_.put_row("mote_referat", "u1", R"({"mote_id":"mote-foreldet-1"})");
  backend_.put_row("mote_referat", "u1", R"({"mote_id":"abc"})");
  backend_.put_row("mote_referat", "u1", R"({"mote_id":"mote-annen-pc-01"})");
  uploaded_before({"mote-foreldet-1", "abc"});
  EXPECT_EQ(run(), Outcome(3u));
  EXPECT_EQ(remote(), (std::set<std::string>{"abc", "mote-annen-pc-01", "mote-nummer-000", "mote-nummer-001",
                                             "mote-nummer-002"}))
      << "a row this folder never sent stays";
  ASSERT_EQ(sent("DELETE").size(), 1u);  // the 3-character id is never named
  EXPECT_EQ(sent("DELETE")[0].query, "user_id=eq.u1&mote_id=in.(mote-foreldet-1)");
  EXPECT_TRUE(logged("Minutes upload: 3 up, 0 refused, 2 deleted, 3 here"));
  const auto rows = build_upload_rows(dir_, "u1", false);
  SynkTilstand state = read_mcp_sync_state(dir_);
  ASSERT_EQ(state.rader.size(), 3u);
  for (const auto& row : rows) EXPECT_EQ(state.rader[row.mote_id], row.fingerprint);

  const std::size_t posts = sent("POST").size();
  EXPECT_EQ(run(), Outcome(3u));
  EXPECT_EQ(sent("POST").size(), posts);
  EXPECT_TRUE(logged("Minutes upload: 0 up, 0 refused, 0 deleted, 3 here"));

  // Someone else removes a row: it is sent again, alone.
  ASSERT_TRUE(runtime_.spawn(delete_minutes_rows(env_, "tok-1", "u1", std::vector<std::string>{"mote-nummer-001"}))
                  .wait()
                  .value());
  EXPECT_EQ(run(), Outcome(3u));
  ASSERT_EQ(sent("POST").size(), posts + 1);
  EXPECT_EQ(rows_in(sent("POST").back()), 1u);
  EXPECT_NE(sent("POST").back().body.find("mote-nummer-001"), std::string::npos);
}

TEST_F(SynkUploadTest, StaleRowsAreDeletedFiftyAtATimeInIdOrder) {
  std::vector<std::string> ours;
  for (int i = 119; i >= 0; --i) {
    ours.push_back(fmt::format("mote-stale-{:03}", i));
    backend_.put_row("mote_referat", "u1", fmt::format(R"({{"mote_id":"{}"}})", ours.back()));
  }
  uploaded_before(ours);
  EXPECT_EQ(run(), Outcome(0u));
  const auto deletes = sent("DELETE");
  ASSERT_EQ(deletes.size(), 3u);
  std::vector<std::size_t> sizes;
  for (const auto& d : deletes) sizes.push_back(static_cast<std::size_t>(std::count(d.query.begin(), d.query.end(), ',')) + 1);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
  EXPECT_TRUE(deletes[0].query.starts_with("user_id=eq.u1&mote_id=in.(mote-stale-000,mote-stale-001,"));
  EXPECT_TRUE(deletes[2].query.ends_with(",mote-stale-119)"));
  EXPECT_TRUE(remote().empty());
  EXPECT_TRUE(logged("Minutes upload: 0 up, 0 refused, 120 deleted, 0 here"));
}

TEST_F(SynkUploadTest, AnotherAccountsOrADamagedStateSendsEveryRowAgain) {
  meetings(2);
  EXPECT_EQ(run(), Outcome(2u));
  const SynkTilstand mine = read_mcp_sync_state(dir_);
  // A file of another account alone (as one account's upload wrote it) keeps that account's rows.
  SynkTilstand kept = mine;
  kept.kontoer["u2"] = mine.rader;
  // A damaged one is started again, known for this account alone.
  SynkTilstand rebuilt = mine;
  rebuilt.gjenoppbygd_for = std::vector<std::string>{"u1"};
  const std::pair<std::string, SynkTilstand> cases[] = {
      {R"({"user_id":"u2","rader":)" + base::json::to_string(mine.rader) + "}", kept},
      {"{\"user_id\":", rebuilt},
  };
  for (const auto& [other, after] : cases) {
    put_file("synk.json", other);
    const std::size_t posts = sent("POST").size();
    EXPECT_EQ(run(), Outcome(2u)) << other;
    ASSERT_EQ(sent("POST").size(), posts + 1) << other;
    EXPECT_EQ(rows_in(sent("POST").back()), 2u);
    EXPECT_EQ(read_mcp_sync_state(dir_), after) << other;
  }
}

// A record damaged before a meeting is deleted: what this folder sent is no longer known, so the
// account's rows as the back end lists them decide, and the deleted meeting's row leaves (with any
// other row without a meeting here, which its computer sends again). The damaged file is kept aside.
TEST_F(SynkUploadTest, ADamagedRecordLetsTheBackEndsRowsDecideWhatIsDeleted) {
  meetings(2);
  EXPECT_EQ(run(), Outcome(2u));
  backend_.put_row("mote_referat", "u1", R"({"mote_id":"mote-annen-pc-01"})");
  put_file("synk.json", "{\"user_id\":\"u1\",\"rader\":");
  fs::remove_all(dir_ / "moter" / "mote-nummer-001");
  EXPECT_EQ(run(), Outcome(1u));
  ASSERT_EQ(sent("DELETE").size(), 1u);
  EXPECT_EQ(sent("DELETE").back().query, "user_id=eq.u1&mote_id=in.(mote-annen-pc-01,mote-nummer-001)");
  EXPECT_EQ(remote(), std::set<std::string>{"mote-nummer-000"});
  EXPECT_EQ(read_mcp_sync_state(dir_).rader.size(), 1u);
  std::size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "mcp"))
    kept += entry.path().filename().string().starts_with("synk.json.") ? 1 : 0;
  EXPECT_EQ(kept, 1u) << "the damaged record kept aside";
  // The record is whole again: the next run deletes only what it sent.
  backend_.put_row("mote_referat", "u1", R"({"mote_id":"mote-annen-pc-02"})");
  EXPECT_EQ(run(), Outcome(1u));
  EXPECT_EQ(sent("DELETE").size(), 1u);

  // Switched off with the record damaged: every row of the account goes.
  put_file("synk.json", "[");
  McpTilstand off;
  off.venter_sletting = true;
  off.venter_sletting_for = "u1";
  EXPECT_EQ(run(off), Outcome(0u));
  ASSERT_EQ(sent("DELETE").size(), 2u);
  EXPECT_EQ(sent("DELETE").back().query, "user_id=eq.u1");
  EXPECT_TRUE(remote().empty());
}

// A and B have both sent from this folder when the record is damaged. A's run starts it again;
// B's run then does not take it for a record of B's: B's rows as the back end lists them decide, so
// a meeting B deleted meanwhile leaves the back end, and B is known again after. A record of the
// old form, without the mark, still knows each account it holds.
TEST_F(SynkUploadTest, ADamagedRecordIsRebuiltForEveryAccountFromTheBackEndsRows) {
  backend_.add_user("tok-2", "u2");
  meetings(1);
  for (int i = 0; i < 2; ++i) {
    fixture::Meeting m{.id = fmt::format("mote-b-{:03}", i), .tittel = "Møte", .startet = --oldest_};
    m.eier = "u2";
    m.referat = fixture::Minutes{.sammendrag = "Kort"};
    ASSERT_TRUE(fixture::write_meeting(dir_, m));
  }
  const auto run_b = [&] {
    return runtime_.spawn(run_minutes_upload(env_, "tok-2", "u2", dir_, on())).wait().value();
  };
  EXPECT_EQ(run(), Outcome(1u));
  ASSERT_TRUE(run_b());
  const auto b_rows = [&] {
    std::set<std::string> ids;
    for (const auto& text : backend_.table_rows("mote_referat", "u2"))
      ids.insert(base::json::parse(text)->find("mote_id")->as_string());
    return ids;
  };
  ASSERT_EQ(b_rows(), (std::set<std::string>{"mote-b-000", "mote-b-001"}));

  put_file("synk.json", "{\"user_id\":\"u2\",\"rader\":");
  EXPECT_EQ(run(), Outcome(1u));
  EXPECT_EQ(read_mcp_sync_state(dir_).gjenoppbygd_for, std::vector<std::string>{"u1"});
  fs::remove_all(dir_ / "moter" / "mote-b-001");
  const std::size_t deletes = sent("DELETE").size();
  ASSERT_TRUE(run_b());
  ASSERT_EQ(sent("DELETE").size(), deletes + 1);
  EXPECT_EQ(sent("DELETE").back().query, "user_id=eq.u2&mote_id=in.(mote-b-001)");
  EXPECT_EQ(b_rows(), std::set<std::string>{"mote-b-000"});
  const SynkTilstand after = read_mcp_sync_state(dir_);
  EXPECT_EQ(after.gjenoppbygd_for, (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(after.kontoer.at("u1").size(), 1u);
  EXPECT_EQ(after.rader.size(), 1u);

  // The old form: both accounts known, and nothing but what each sent is deleted.
  SynkTilstand old = after;
  old.gjenoppbygd_for.reset();
  ASSERT_TRUE(write_mcp_sync_state(dir_, old));
  EXPECT_EQ(file("synk.json").find("gjenoppbygd_for"), std::string::npos);
  backend_.put_row("mote_referat", "u2", R"({"mote_id":"mote-annen-pc-01"})");
  ASSERT_TRUE(run_b());
  EXPECT_EQ(sent("DELETE").size(), deletes + 1);
  EXPECT_EQ(b_rows(), (std::set<std::string>{"mote-annen-pc-01", "mote-b-000"}));
}

// A record of the older form, one account alone, as the upload before the upgrade left it when A
// ran after B: B's rows were dropped then, so B's run lets the back end's rows decide, and the
// row of a meeting B deleted meanwhile leaves.
TEST_F(SynkUploadTest, ARecordOfTheOlderFormKnowsOnlyTheAccountItNames) {
  backend_.add_user("tok-2", "u2");
  backend_.put_row("mote_referat", "u2", R"({"mote_id":"mote-b-slettet-1"})");
  put_file("synk.json", R"({"user_id":"u1","rader":{"mote-nummer-000":"f"}})");
  ASSERT_TRUE(runtime_.spawn(run_minutes_upload(env_, "tok-2", "u2", dir_, on())).wait().value());
  ASSERT_EQ(sent("DELETE").size(), 1u);
  EXPECT_EQ(sent("DELETE").back().query, "user_id=eq.u2&mote_id=in.(mote-b-slettet-1)");
  EXPECT_TRUE(backend_.table_rows("mote_referat", "u2").empty());
  EXPECT_EQ(read_mcp_sync_state(dir_).kontoer.at("u1"), (SynkRader{{"mote-nummer-000", "f"}}));
}

// A, then B, then A on one data folder: A's rows are A's again, so a meeting A deleted meanwhile
// leaves the back end, and B's rows are kept for B.
TEST_F(SynkUploadTest, EachAccountKeepsItsRowsAcrossTheOthersRuns) {
  meetings(2);
  EXPECT_EQ(run(), Outcome(2u));
  const SynkTilstand a = read_mcp_sync_state(dir_);
  ASSERT_EQ(a.rader.size(), 2u);
  // B's run, as the upload of another account leaves the file.
  SynkTilstand b_ran = read_mcp_sync_state(dir_);
  select_sync_account(b_ran, "u2");
  b_ran.rader["mote-b-000"] = "fp";
  ASSERT_TRUE(write_mcp_sync_state(dir_, b_ran));
  EXPECT_EQ(read_mcp_sync_state(dir_).kontoer.at("u1"), a.rader);

  fs::remove_all(dir_ / "moter" / a.rader.begin()->first);
  EXPECT_EQ(run(), Outcome(1u));
  ASSERT_EQ(sent("DELETE").size(), 1u);
  EXPECT_EQ(sent("DELETE").back().query, "user_id=eq.u1&mote_id=in.(" + a.rader.begin()->first + ")");
  EXPECT_EQ(remote().size(), 1u);
  const SynkTilstand after = read_mcp_sync_state(dir_);
  EXPECT_EQ(after.user_id, "u1");
  EXPECT_EQ(after.rader.size(), 1u);
  EXPECT_EQ(after.kontoer, (std::map<std::string, SynkRader>{{"u2", {{"mote-b-000", "fp"}}}}));
}

TEST_F(SynkUploadTest, ARefusedCallIsSentRowByRowAndOneRefusedRowIsLeftOut) {
  meetings(5);
  meetings(1, "mote-avvist-");
  meetings(6, "mote-andre-");
  backend_.intercept("POST", std::string(kTable), [](const fakes::RecordedRequest& r, std::size_t nth) {
    const bool alone = base::json::parse(r.body)->size() == 1;
    if (nth == 0 || (alone && r.body.find("mote-avvist-000") != std::string::npos))
      return std::optional(fakes::BackendReply::json(400, R"({"code":"23514","message":"check"})"));
    return std::optional<fakes::BackendReply>();
  });
  EXPECT_EQ(run(), Outcome(11u));
  // One call of 10 refused, its 10 rows one at a time, then the call of the last 2.
  const auto posts = sent("POST");
  ASSERT_EQ(posts.size(), 12u);
  EXPECT_EQ(rows_in(posts[0]), 10u);
  for (std::size_t i = 1; i <= 10; ++i) EXPECT_EQ(rows_in(posts[i]), 1u);
  EXPECT_EQ(rows_in(posts[11]), 2u);
  EXPECT_TRUE(logged("Minutes upload: 11 up, 1 refused, 0 deleted, 12 here"));
  const SynkTilstand state = read_mcp_sync_state(dir_);
  EXPECT_EQ(state.rader.size(), 11u);
  EXPECT_FALSE(state.rader.contains("mote-avvist-000"));
  EXPECT_EQ(remote().size(), 11u);
}

TEST_F(SynkUploadTest, AFailedSecondCallKeepsWhatTheFirstSent) {
  meetings(12);
  backend_.intercept("POST", std::string(kTable), [](const fakes::RecordedRequest&, std::size_t nth) {
    return nth == 1 ? std::optional(fakes::BackendReply::json(401, "{}")) : std::nullopt;
  });
  EXPECT_EQ(run(), base::err(SynkFeil::innlogging));
  const SynkTilstand state = read_mcp_sync_state(dir_);
  EXPECT_EQ(state.rader.size(), 10u);
  EXPECT_EQ(remote().size(), 10u);
  // The next run sends only the two still missing.
  backend_.intercept("POST", std::string(kTable), [](const fakes::RecordedRequest&, std::size_t) { return std::nullopt; });
  EXPECT_EQ(run(), Outcome(12u));
  EXPECT_EQ(rows_in(sent("POST").back()), 2u);
}

TEST_F(SynkUploadTest, AListingAnswered401ChangesNothing) {
  meetings(1);
  backend_.put_row("mote_referat", "u1", R"({"mote_id":"mote-foreldet-1"})");
  put_file("synk.json", R"({"user_id":"u1","rader":{"mote-foreldet-1":"x"}})");
  backend_.intercept("GET", std::string(kTable), [](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(401, "{}"));
  });
  EXPECT_EQ(run(), base::err(SynkFeil::innlogging));
  EXPECT_EQ(file("synk.json"), R"({"user_id":"u1","rader":{"mote-foreldet-1":"x"}})");
  EXPECT_EQ(remote(), std::set<std::string>{"mote-foreldet-1"});
  EXPECT_EQ(backend_.requests().size(), 1u);
}

// An answer past the body's cap is the server's failure, not the network's.
TEST_F(SynkUploadTest, AListingAnswerPastTheCapIsTheServers) {
  meetings(1);
  backend_.intercept("GET", std::string(kTable), [](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(200, "[" + std::string(64u << 20, ' ') + "]"));
  });
  EXPECT_EQ(run(), base::err(SynkFeil::server));
  EXPECT_EQ(backend_.requests().size(), 1u);
}

TEST_F(SynkUploadTest, SyncSwitchedOffDeletesEveryRowSentHereOnceAndClearsTheFlags) {
  meetings(2);
  EXPECT_EQ(run(), Outcome(2u));
  backend_.put_row("mote_referat", "u1", R"({"mote_id":"mote-annen-pc-01"})");
  McpTilstand off;
  off.lokal = true;
  off.venter_sletting = true;
  off.venter_sletting_for = "u1";
  ASSERT_TRUE(write_mcp_tilstand(dir_, off));
  const std::size_t before = backend_.requests().size();
  EXPECT_EQ(run(off), Outcome(0u));
  ASSERT_EQ(backend_.requests().size(), before + 1);
  EXPECT_EQ(backend_.requests().back().method, "DELETE");
  EXPECT_EQ(backend_.requests().back().query, "user_id=eq.u1&mote_id=in.(mote-nummer-000,mote-nummer-001)");
  EXPECT_EQ(remote(), std::set<std::string>{"mote-annen-pc-01"}) << "another computer's row stays";
  McpTilstand cleared;
  cleared.lokal = true;
  EXPECT_EQ(read_mcp_tilstand(dir_), cleared);
  // Nothing of u1's is up from here, which the record still knows.
  EXPECT_EQ(read_mcp_sync_state(dir_), (SynkTilstand{"", {}, {{"u1", {}}}}));
  EXPECT_TRUE(read_account_sync_record(dir_, "u1").known);
  EXPECT_TRUE(logged("Minutes upload: off, every row deleted"));

  // A failed delete keeps the flags for the next run.
  ASSERT_TRUE(write_mcp_tilstand(dir_, off));
  uploaded_before({"mote-annen-pc-01"});
  backend_.intercept("DELETE", std::string(kTable), [](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(500, "{}"));
  });
  EXPECT_EQ(run(off), base::err(SynkFeil::server));
  EXPECT_EQ(read_mcp_tilstand(dir_), off);
}

TEST_F(SynkUploadTest, APendingDeleteOfAnotherAccountSendsNothing) {
  McpTilstand off;
  off.venter_sletting = true;
  off.venter_sletting_for = "u2";
  EXPECT_EQ(run(off), base::err(SynkFeil::innlogging));
  off.venter_sletting = false;
  EXPECT_EQ(run(off), base::err(SynkFeil::innlogging));
  EXPECT_TRUE(backend_.requests().empty());
}

// Sync on again with a delete still pending clears the flags, but only while the file, read under
// the lock, still says so: a switch-off that came in after the thread's read keeps its delete.
TEST_F(SynkUploadTest, APendingDeleteIsClearedOnlyWhileSyncIsStillOn) {
  meetings(1);
  McpTilstand again = on();
  again.venter_sletting = true;
  again.venter_sletting_for = "u1";
  ASSERT_TRUE(write_mcp_tilstand(dir_, again));
  EXPECT_EQ(run(again), Outcome(1u));
  EXPECT_EQ(read_mcp_tilstand(dir_), on());

  McpTilstand switched_off;
  switched_off.venter_sletting = true;
  switched_off.venter_sletting_for = "u1";
  ASSERT_TRUE(write_mcp_tilstand(dir_, again));
  env_.before_state_lock = [&] { ASSERT_TRUE(write_mcp_tilstand(dir_, switched_off)); };
  (void)run(again);
  EXPECT_EQ(read_mcp_tilstand(dir_), switched_off);
  // The next run, with the file as it is, deletes every row sent here.
  env_.before_state_lock = nullptr;
  EXPECT_EQ(run(read_mcp_tilstand(dir_)), Outcome(0u));
  EXPECT_TRUE(remote().empty());
}

TEST_F(SynkUploadTest, AUserIdThatCouldChangeAFilterIsNeverSent) {
  meetings(1);
  McpTilstand off;
  off.venter_sletting = true;
  for (const std::string user : {"u1&mote_id=neq.x", "u1,u2", "u1 ", "bruker.1", "u1%26"}) {
    EXPECT_EQ(run(on(), user), base::err(SynkFeil::server)) << user;
    EXPECT_EQ(run(off, user), base::err(SynkFeil::server)) << user;
  }
  EXPECT_EQ(run(on(), ""), base::err(SynkFeil::server));
  EXPECT_TRUE(backend_.requests().empty());
  EXPECT_FALSE(fs::exists(dir_ / "mcp" / "synk.json"));
}

TEST_F(SynkUploadTest, AMeetingStoreThatCannotBeListedDeletesNothing) {
  backend_.put_row("mote_referat", "u1", R"({"mote_id":"mote-nummer-000"})");
  std::ofstream(dir_ / "moter", std::ios::binary) << "ikke en mappe";
  EXPECT_EQ(run(), base::err(SynkFeil::server));
  EXPECT_TRUE(backend_.requests().empty());
  EXPECT_EQ(remote(), std::set<std::string>{"mote-nummer-000"});
  // A store that is missing altogether has nothing: the rows it sent go.
  fs::remove(dir_ / "moter");
  uploaded_before({"mote-nummer-000"});
  EXPECT_EQ(run(), Outcome(0u));
  EXPECT_TRUE(remote().empty());
}

// A meeting whose meta.json no longer reads (or holds another meeting's record) is damaged, not
// deleted: its row stays in the back end and in the record, and once it reads again it is not sent
// anew. With the record lost too, the back end's rows decide, and the damaged meeting's stays.
TEST_F(SynkUploadTest, AnUnreadableMeetingIsNotADeletedOne) {
  meetings(3);
  EXPECT_EQ(run(), Outcome(3u));
  const fs::path meta = dir_ / "moter" / "mote-nummer-001" / "meta.json";
  const std::string whole = *base::read_file(meta);
  std::ofstream(meta, std::ios::binary) << "{\"id\":";
  fs::copy_file(dir_ / "moter" / "mote-nummer-000" / "meta.json", dir_ / "moter" / "mote-nummer-002" / "meta.json",
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(run(), Outcome(1u));
  EXPECT_TRUE(sent("DELETE").empty());
  EXPECT_EQ(remote(), (std::set<std::string>{"mote-nummer-000", "mote-nummer-001", "mote-nummer-002"}));
  EXPECT_EQ(read_mcp_sync_state(dir_).rader.size(), 3u);
  put_file("synk.json", "[");
  EXPECT_EQ(run(), Outcome(1u));
  EXPECT_TRUE(sent("DELETE").empty());
  EXPECT_EQ(remote().size(), 3u);
  std::ofstream(meta, std::ios::binary) << whole;
  const std::size_t posts = sent("POST").size();
  EXPECT_EQ(run(), Outcome(2u));
  EXPECT_EQ(sent("POST").size(), posts + 1) << "the readable one again, whose record the lost file forgot";
}

// Two computers of one account: each deletes only the rows it sent itself, so neither removes the
// other's minutes at every run.
TEST_F(SynkUploadTest, TwoDataFoldersOfOneAccountKeepEachOthersRows) {
  const fs::path other = dir_.parent_path() / (dir_.filename().string() + "-pc2");
  fs::remove_all(other);
  meetings(2, "mote-pc1-");
  meetings(1, "mote-pc2-", other);
  const std::set<std::string> both = {"mote-pc1-000", "mote-pc1-001", "mote-pc2-000"};
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(counts(), (UploadCount{2, round == 0 ? 2u : 0u, 0}));
    if (round > 0) EXPECT_EQ(remote(), both) << "the second computer's row stays";
    EXPECT_EQ(counts(on(), "u1", other), (UploadCount{1, round == 0 ? 1u : 0u, 0}));
    EXPECT_EQ(remote(), both) << round;
  }
  EXPECT_TRUE(sent("DELETE").empty());
  // A meeting deleted on the first computer leaves the table; the second's stays.
  fs::remove_all(dir_ / "moter" / "mote-pc1-001");
  EXPECT_EQ(counts(), (UploadCount{1, 0, 0}));
  EXPECT_EQ(counts(on(), "u1", other), (UploadCount{1, 0, 0}));
  EXPECT_EQ(remote(), (std::set<std::string>{"mote-pc1-000", "mote-pc2-000"}));
  (void)vimse::testing::remove_scratch_data(other);
}

// A meeting changed since its upload (its title here) has a new fingerprint and is sent again.
TEST_F(SynkUploadTest, AnEditedMeetingIsSentAgain) {
  meetings(2);
  EXPECT_EQ(counts(), (UploadCount{2, 2, 0}));
  const std::string before = read_mcp_sync_state(dir_).rader.at("mote-nummer-001");
  fixture::Meeting edited{.id = "mote-nummer-001", .tittel = "Nytt navn", .startet = oldest_};
  edited.eier = "u1";
  edited.referat = fixture::Minutes{.sammendrag = "Kort"};
  ASSERT_TRUE(fixture::write_meeting(dir_, edited));
  EXPECT_EQ(counts(), (UploadCount{2, 1, 0}));
  ASSERT_EQ(rows_in(sent("POST").back()), 1u);
  EXPECT_NE(sent("POST").back().body.find("Nytt navn"), std::string::npos);
  EXPECT_NE(read_mcp_sync_state(dir_).rader.at("mote-nummer-001"), before);
  EXPECT_EQ(counts(), (UploadCount{2, 0, 0}));
}

// Every row refused for the back end's own reasons: counted, none remembered as sent.
TEST_F(SynkUploadTest, RowsRefusedWithAServerErrorAreCounted) {
  meetings(3);
  backend_.intercept("POST", std::string(kTable), [](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(500, "{}"));
  });
  EXPECT_EQ(counts(), (UploadCount{0, 3, 3}));
  EXPECT_TRUE(logged("Minutes upload: 0 up, 3 refused, 0 deleted, 3 here"));
  EXPECT_TRUE(read_mcp_sync_state(dir_).rader.empty());
  EXPECT_TRUE(remote().empty());
}

TEST_F(SynkUploadTest, AnAddressThePolicyRefusesIsNettAndAClosedPortToo) {
  env_.backend.base = "https://elsewhere.example";
  EXPECT_EQ(run(), base::err(SynkFeil::nett));
  fakes::FakeBackend gone;
  env_.backend.base = gone.base_url();
  gone.stop();
  EXPECT_EQ(run(), base::err(SynkFeil::nett));
}

}  // namespace
}  // namespace kvisl::mcp
