// The team refresh against the loopback back end: the two remote functions, what is kept in
// mcp/team.json for each kind of answer, the account's own meetings (written by the meeting store)
// leaving team folders they lost their role in, and `kvisl-team` with the nudge only on a change.
#include "4_product/mcp/team/team_refresh.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "fake_backend.hpp"
#include "base/fs.hpp"
#include "4_product/mcp/meetings/tools/fixture.hpp"
#include "4_product/mote/store.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"
#include "base/testing/run_task.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::mcp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fakes::BackendReply;
using RefreshOutcome = base::Result<TeamListe, TeamRefreshFeil>;

// kMinutesAnswer spells this id out inside its JSON, so a new value here must be made there too,
// or the minutes no longer belong to a folder in the answer.
constexpr std::string_view kSalg = "0b9f3c1e-1111-2222-3333-444455556666";
constexpr std::string_view kLedelse = "0b9f3c1e-1111-2222-3333-444455557777";

// The back end's rows carry the bare uuid, while the kept list and a meeting's folder field carry
// it with this prefix. A local folder such as m_0000aaaa has no prefix, which tells the two kinds
// apart.
std::string team_id(std::string_view uuid) { return "team:" + std::string(uuid); }

// Taking the token by value puts it in the coroutine's own frame, so a later change to token_
// can't reach a task that has already been made.
base::Task<std::optional<std::string>> given_token(std::optional<std::string> token) { co_return token; }

// Both arguments are pasted in as raw JSON: admin has to be the bare word true or false, and an
// empty rows gives "mapper":[]. The doubled braces are fmt's escape for single ones.
std::string folders_answer(std::string_view rows, std::string_view admin = "false") {
  return fmt::format(R"({{"res":"ok","admin":{},"mapper":[{}]}})", admin, rows);
}
// The role goes in without quotes so that a caller can give null for a folder without a role. A
// real role must therefore bring its own quotes, as in R"("les")".
std::string folder_row(std::string_view uuid, std::string_view navn, std::string_view rolle) {
  return fmt::format(R"({{"id":"{}","navn":"{}","rolle":{},"antall":2}})", uuid, navn, rolle);
}
// Two minutes of the same folder: one by u2 with a note, and one marked "egen":true that the
// refresh must drop. Of the pair, a single entry with the id team:u2:20250601-101500 reaches the
// list.
constexpr std::string_view kMinutesAnswer =
    R"({"res":"ok","referater":[{"mappe_id":"0b9f3c1e-1111-2222-3333-444455556666","forfatter_id":"u2",)"
    R"("mote_id":"20250601-101500","startet":"2025-06-01T10:15:00Z","tittel":"Budsjett","forfatter":"Kari",)"
    R"("notat":{"summary":"Vi ble enige.","decisions":[{"text":"Kjøpe"}]}},)"
    R"({"egen":true,"mappe_id":"0b9f3c1e-1111-2222-3333-444455556666","forfatter_id":"u1",)"
    R"("mote_id":"mote-egen-00001","startet":"2025-06-01T10:15:00Z"}]})";

// Wires a refresh to the fake back end, a scratch data folder and a clock moved by hand. The
// callbacks in env_ capture this, so a refresh has to be finished before its test ends.
class TeamRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kvisl-mcp");
    backend_.add_user("tok-1", "u1");
    env_.data_folder = [this] { return base::Result<fs::path, std::string>(dir_); };
    // The user and the token are read anew at each call, so a test signs out or loses its token by
    // resetting the member, without building env_ again.
    env_.signed_in_user = [this] { return user_; };
    env_.access_token = [this] { return given_token(token_); };
    env_.backend = konto::BackendConfig{backend_.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};
    env_.clock = &clock_;
    // The refresh runs on the runtime's worker threads while the test reads events_ from its own,
    // hence the lock in each callback. The whole list goes into the event text, so a test can
    // compare what was announced and not just that something was.
    env_.emit_team = [this](const TeamListe& liste) {
      std::lock_guard lock(mutex_);
      events_.push_back("kvisl-team " + base::json::to_string(liste));
    };
    env_.emit_meeting = [this](const mote::MoteMeta& meta) {
      std::lock_guard lock(mutex_);
      events_.push_back("kvisl-mote " + meta.id);
    };
    env_.nudge_sync = [this] {
      std::lock_guard lock(mutex_);
      events_.push_back("nudge");
    };
  }
  void TearDown() override {
    // Checked after each test, so a fault noted by the fake back end fails a test whose own
    // expectations all held.
    EXPECT_TRUE(backend_.faults().empty());
    (void)vimse::testing::remove_scratch_data(dir_);
  }

  RefreshOutcome refresh() { return base::testing::run(runtime_, refresh_team_cache_in(env_)); }
  // Empties the list as it returns it, so each call gives just the events since the one before.
  // Tests also call it to drop the events of their preparation.
  std::vector<std::string> take_events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  void folders(std::vector<BackendReply> replies) { backend_.script_function("kvisla_team_mapper", std::move(replies)); }
  void minutes(std::vector<BackendReply> replies) { backend_.script_function("kvisla_team_referater", std::move(replies)); }
  std::size_t calls(std::string_view function) const { return backend_.count(fmt::format("/rest/v1/rpc/{}", function)); }
  // Reads the file back from disk for u1, so it shows what was really stored and not what the
  // refresh returned.
  TeamCache kept() const { return read_team_list(dir_, "u1"); }
  // A failed ASSERT in a helper leaves the helper alone; the test that called it goes on and is
  // still marked as failed.
  void meeting(std::string id, std::optional<std::string> mappe) {
    ASSERT_TRUE(fixture::write_meeting(
        dir_, {.id = id, .tittel = "Møte", .startet = 1000, .mappe = std::move(mappe), .eier = "u1"}));
  }
  std::optional<std::string> folder_of(const std::string& id) const {
    return mote::read_meeting_meta(*mote::meeting_dir(dir_, id)).value().mappe;
  }
  // The word for a missing file keeps it distinct from an empty one when two states are compared.
  std::string file() const { return base::read_file(dir_ / "mcp" / "team.json").value_or("(none)"); }

  fakes::FakeBackend backend_;
  base::Runtime runtime_{base::RuntimeOptions{.workers = 2}};
  base::ManualClock clock_{base::WallTime{std::chrono::milliseconds(1'750'000'000'000)}};
  TeamRefreshEnv env_;
  std::optional<std::string> user_ = "u1";
  std::optional<std::string> token_ = "tok-1";
  fs::path dir_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(TeamRefreshTest, SignedOutRemovesTheKeptFileQuietlyAndNoTokenKeepsIt) {
  TeamCache cache;
  cache.user_id = "u1";
  cache.stotter = true;
  write_team_cache(dir_, cache);
  // The missing token is tried before the missing user because the second case deletes the file.
  // Both give ingen_konto, so the file on disk is what tells them apart: without a token the
  // account is still known and its list stays.
  token_.reset();
  EXPECT_EQ(refresh(), base::err(TeamRefreshFeil::ingen_konto));
  EXPECT_TRUE(fs::exists(dir_ / "mcp" / "team.json"));
  user_.reset();
  EXPECT_EQ(refresh(), base::err(TeamRefreshFeil::ingen_konto));
  EXPECT_FALSE(fs::exists(dir_ / "mcp" / "team.json"));
  EXPECT_TRUE(take_events().empty());
  EXPECT_TRUE(backend_.requests().empty());
  // The user is still signed out here, yet the answer is server: a data folder that can't be found
  // outranks the missing account.
  env_.data_folder = [] { return base::Result<fs::path, std::string>(base::err(std::string("none"))); };
  EXPECT_EQ(refresh(), base::err(TeamRefreshFeil::server));
}

TEST_F(TeamRefreshTest, FoldersWithARoleFetchTheMinutesAndTheSameAnswerTwiceIsNotAnnounced) {
  // The spaces around " Salg " must be gone from the kept name, and a null role must become an
  // empty optional. One folder with a role is enough to bring about the second call.
  folders({BackendReply::json(200, folders_answer(folder_row(kSalg, " Salg ", R"("les")") + "," +
                                                   folder_row(kLedelse, "Ledelse", "null")))});
  minutes({BackendReply::json(200, std::string(kMinutesAnswer))});
  auto first = refresh();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->mapper.size(), 2u);
  EXPECT_EQ(first->mapper[0], (TeamMappe{team_id(kSalg), "Salg", "les", 2}));
  EXPECT_EQ(first->mapper[1].rolle, std::nullopt);
  ASSERT_EQ(first->referater.size(), 1u);  // the account's own minutes are left out
  EXPECT_EQ(first->referater[0].id, "team:u2:20250601-101500");
  EXPECT_EQ(first->referater[0].sammendrag, "Vi ble enige.");
  EXPECT_FALSE(first->synk);
  const auto second_call = backend_.requests().back();
  EXPECT_EQ(second_call.target, "/rest/v1/rpc/kvisla_team_referater");
  EXPECT_EQ(second_call.body, R"({"p_grense":300})");
  EXPECT_EQ(backend_.requests().front().body, "{}");
  EXPECT_EQ(backend_.requests().front().header("authorization"), "Bearer tok-1");
  // The order matters: the list is announced first and the sync is nudged after it.
  EXPECT_EQ(take_events(), (std::vector<std::string>{"kvisl-team " + base::json::to_string(*first), "nudge"}));
  TeamCache stored = kept();
  EXPECT_TRUE(stored.stotter);
  EXPECT_EQ(stored.hentet, 1'750'000'000'000);

  // Each function was given a single reply, and the fake back end gives it again for this second
  // refresh. The answer is the same, so just the time moves: 1'750'000'000'000 ms plus 5 s gives
  // the 1'750'000'005'000 expected in the file.
  clock_.advance(5s);
  EXPECT_EQ(refresh(), RefreshOutcome(*first));
  EXPECT_EQ(kept().hentet, 1'750'000'005'000);  // rewritten all the same
  EXPECT_TRUE(take_events().empty());
}

TEST_F(TeamRefreshTest, TheKeptStateForEachKindOfAnswer) {
  struct Case {
    std::string name;
    BackendReply answer;
    bool stotter;
    // How many calls for minutes the case may add. It is 0 in each row, since no answer here holds
    // a folder with a role.
    std::size_t minute_calls;
  };
  // The "not ok" row carries a folder and "admin":true on purpose: with any "res" but "ok" both
  // must be ignored. A missing function shows either as status 404 or as the code PGRST202 under
  // another status, and both clear stotter.
  const Case cases[] = {
      {"ok, no folders", BackendReply::json(200, folders_answer("")), true, 0},
      {"ok, only folders without a role", BackendReply::json(200, folders_answer(folder_row(kSalg, "Salg", "null"))),
       true, 0},
      {"not ok", BackendReply::json(200, R"({"res":"ingen_firma","mapper":[{"id":"x"}],"admin":true})"), true, 0},
      {"no such function", BackendReply::json(404, "{}"), false, 0},
      {"no such function by its code", BackendReply::json(400, R"({"code":"PGRST202"})"), false, 0},
  };
  for (const Case& c : cases) {
    folders({c.answer});
    // The fake back end counts over the whole test, so each case compares with the count just
    // before it.
    const std::size_t before = calls(kTeamReferaterFunction);
    auto got = refresh();
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(got->referater.size(), 0u) << c.name;
    EXPECT_FALSE(got->admin) << c.name;
    EXPECT_EQ(kept().stotter, c.stotter) << c.name;
    EXPECT_EQ(calls(kTeamReferaterFunction), before + c.minute_calls) << c.name;
  }
  // An answer without "admin" reads as false; only "admin" changing is a change.
  folders({BackendReply::json(200, R"({"res":"ok","mapper":[]})")});
  ASSERT_TRUE(refresh());
  // Drops what the preparing refresh announced, so the two events counted below, the list and the
  // nudge, come from admin turning true.
  take_events();
  folders({BackendReply::json(200, folders_answer("", "true"))});
  ASSERT_TRUE(refresh());
  EXPECT_EQ(take_events().size(), 2u);
}

TEST_F(TeamRefreshTest, AFailedCallKeepsTheFileTheMeetingsAndThePages) {
  folders({BackendReply::json(200, folders_answer(folder_row(kSalg, "Salg", R"("skriv")")))});
  minutes({BackendReply::json(200, std::string(kMinutesAnswer))});
  ASSERT_TRUE(refresh());
  // Written after the first refresh, in a folder where the account has a role. Had a failure been
  // taken for an empty answer, this meeting would have lost its folder.
  meeting("mote-i-salg-001", team_id(kSalg));
  take_events();
  const std::string before = file();
  const std::pair<BackendReply, TeamRefreshFeil> failures[] = {
      {BackendReply::json(500, "{}"), TeamRefreshFeil::server},
      {BackendReply::json(401, "{}"), TeamRefreshFeil::server},
      {BackendReply::json(200, "ikke json").with_header("Content-Type", "text/plain"), TeamRefreshFeil::server},
  };
  for (const auto& [reply, kind] : failures) {
    folders({reply});
    EXPECT_EQ(refresh(), base::err(kind)) << reply.status;
    EXPECT_EQ(file(), before);
  }
  // A failed second call fails the whole refresh: the kept colleagues' minutes stay on the page.
  for (const BackendReply& reply : {BackendReply::json(500, "{}"), BackendReply::json(503, "{}")}) {
    // The folders answer now says "les" where the kept file says "skriv". An unchanged file
    // therefore shows that the good first answer was not stored on its own.
    folders({BackendReply::json(200, folders_answer(folder_row(kSalg, "Salg", R"("les")")))});
    minutes({reply});
    EXPECT_EQ(refresh(), base::err(TeamRefreshFeil::server)) << reply.status;
    EXPECT_EQ(file(), before) << reply.status;
  }
  // The second call cut off by its time limit, after a good first answer.
  auto gate = std::make_shared<fakes::Gate>();
  folders({BackendReply::json(200, folders_answer(folder_row(kSalg, "Salg", R"("les")")))});
  minutes({BackendReply::json(200, std::string(kMinutesAnswer)).with_head_held(gate)});
  // From here on the request's time limit follows the manual clock, so the test needs no real
  // waiting.
  env_.backend.clock = &clock_;
  const std::size_t seen = backend_.requests().size();
  auto running = runtime_.spawn(refresh_team_cache_in(env_));
  // Both requests must have arrived before the clock moves; otherwise the limit could strike the
  // first call, or run from a later start. The 21 s then takes the held second call past its
  // limit.
  backend_.wait_requests(seen + 2);
  clock_.advance(21s);
  EXPECT_EQ(std::move(running).wait().value(), base::err(TeamRefreshFeil::nett));
  // Opened after the refresh has ended, so the held reply can't win over the time limit, and the
  // fake back end isn't left waiting at teardown.
  gate->open();
  // The clock has moved by now, so an equal file also means that hentet was not renewed.
  EXPECT_EQ(file(), before);
  EXPECT_EQ(folder_of("mote-i-salg-001"), team_id(kSalg));
  EXPECT_TRUE(take_events().empty());
}

TEST_F(TeamRefreshTest, OwnMeetingsLeaveTheTeamFoldersTheyLostTheirRoleIn) {
  ASSERT_TRUE(fixture::write_folders(dir_, {{"m_0000aaaa", "Styret"}}));
  meeting("mote-i-salg-001", team_id(kSalg));
  meeting("mote-i-ledelse-1", team_id(kLedelse));
  // This folder is in none of the answers below, as when a team folder has been deleted.
  meeting("mote-borte-team1", team_id("0b9f3c1e-1111-2222-3333-444455558888"));
  meeting("mote-lokal-mappe", "m_0000aaaa");
  meeting("mote-uten-mappe1", std::nullopt);
  // Lies in the same folder as one of u1's meetings that must leave, but belongs to u2, so the
  // refresh for u1 may not touch it.
  ASSERT_TRUE(fixture::write_meeting(dir_, {.id = "mote-annen-eier", .tittel = "X", .startet = 1,
                                            .mappe = team_id(kLedelse), .eier = "u2"}));

  // The back end without the function: every meeting keeps its folder.
  folders({BackendReply::json(404, "{}")});
  // The kept list is empty after this answer too. It is the missing function that must hold the
  // meetings in place; going by the empty list alone would move them all out.
  ASSERT_TRUE(refresh());
  EXPECT_EQ(folder_of("mote-borte-team1"), team_id("0b9f3c1e-1111-2222-3333-444455558888"));
  take_events();

  folders({BackendReply::json(200, folders_answer(folder_row(kSalg, "Salg", R"("les")") + "," +
                                                   folder_row(kLedelse, "Ledelse", "null")))});
  // Unlike a 500, a 404 for the minutes does not fail the refresh, so the folders still count and
  // the meetings are still moved.
  minutes({BackendReply::json(404, "{}")});  // folders as answered, no minutes
  auto got = refresh();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->mapper.size(), 2u);
  EXPECT_EQ(folder_of("mote-i-salg-001"), team_id(kSalg));
  // The folder is still listed, with a null role: being listed isn't enough to keep a meeting in
  // it.
  EXPECT_EQ(folder_of("mote-i-ledelse-1"), std::nullopt);
  EXPECT_EQ(folder_of("mote-borte-team1"), std::nullopt);
  EXPECT_EQ(folder_of("mote-lokal-mappe"), "m_0000aaaa");
  EXPECT_EQ(folder_of("mote-annen-eier"), team_id(kLedelse));
  auto events = take_events();
  ASSERT_EQ(events.size(), 4u);
  // The two meetings may be announced in either order, so just those are sorted. The list and the
  // nudge must come after them, in that order, and are checked where they stand.
  std::sort(events.begin(), events.begin() + 2);
  EXPECT_EQ(events[0], "kvisl-mote mote-borte-team1");
  EXPECT_EQ(events[1], "kvisl-mote mote-i-ledelse-1");
  EXPECT_TRUE(events[2].starts_with("kvisl-team "));
  EXPECT_EQ(events[3], "nudge");

  // "res" other than "ok": no team folders, and the last one leaves too.
  folders({BackendReply::json(200, R"({"res":"nei"})")});
  // An answer that isn't "ok" still counts as an answer from a working function, so it empties the
  // folders, where the 404 above left them alone.
  ASSERT_TRUE(refresh());
  EXPECT_EQ(folder_of("mote-i-salg-001"), std::nullopt);
}

}  // namespace
}  // namespace kvisl::mcp
