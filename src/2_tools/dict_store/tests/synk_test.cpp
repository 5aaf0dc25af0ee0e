// The word-list sync against the fake back end: the row rules and the signature, one case per row
// of the merge's decision table, the batches of the upload, a failed batch and the next run, the
// state file (its golden form, the legacy file, another account's), the two guards against
// deleting what was never meant, and the worker's timing on a manual clock.
#include "2_tools/dict_store/synk.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <fmt/core.h>

#include "fake_backend.hpp"
#include "base/fs.hpp"
#include "2_tools/konto/backend.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl {
// Named, so the helpers meet no other file of a unity batch.
namespace synk_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using K = KvislDictKind;

constexpr std::string_view kToken = "s3cr-token";
constexpr std::string_view kUser = "user-1";

// `Import` and the time 7 mark an entry as an old local one. Entries the sync creates are
// `Manuell` with the clock's second, so a comparison tells an entry updated in place from one made
// anew.
KvislDictEntry word(std::string id, std::string written, std::vector<std::string> spoken = {}, K kind = K::Ord,
                    bool enabled = true) {
  return KvislDictEntry{std::move(id), kind, std::move(spoken), std::move(written), enabled, KvislDictSource::Import, 7};
}

// The key is derived from the written form, as for a real row: "Alfa" gets "alfa". Rows whose key
// does not fit are built by hand.
WordListRow row(std::string written, std::vector<std::string> spoken = {}, std::string type = "ord", bool pa = true) {
  return WordListRow{word_list_key(written), written, std::move(spoken), std::move(type), pa};
}

// A missing or unreadable file gives an empty text, so the comparison that uses it fails rather
// than this helper.
std::string text_of(const fs::path& p) {
  auto t = base::read_file(p);
  return t ? *t : std::string();
}

TEST(WordListRows, TheSignatureAndTheRulesOfALocalRow) {
  // Pinned because signatures are stored between runs. Computed differently, the agreed ones would
  // match nothing, and a row deleted on one side would count as changed on the other and come
  // back.
  EXPECT_EQ(word_list_row_signature(row("KI")), "02e6237558324f035af23339317132b4661a6e20dc3da766e35c6e849843f4fa");
  // The key takes no part in the signature; two rows that differ in nothing else sign alike.
  EXPECT_EQ(word_list_row_signature(WordListRow{"annen", "KI", {}, "ord", true}), word_list_row_signature(row("KI")));

  const std::string long_200(200, 'a');
  std::vector<std::string> spoken25;
  for (int i = 0; i < 25; ++i) spoken25.push_back(fmt::format("form {}", i));
  struct Case {
    const char* name;
    KvislDictEntry entry;
    std::optional<WordListRow> expected;
  };
  // The limit of 200 counts characters: 200 times "ø" is 400 bytes and passes. A no-break space
  // counts as blank. Keys are lower-cased in full, "ÆRØ" to "ærø", but spoken forms are compared
  // with ASCII folding: "LOFOTEN" repeats "Lofoten", while "Ørsta" and "ørsta" both stay. A spoken
  // form that is too long or holds a line break is dropped alone, whereas a written form like that
  // rules out the row.
  const Case cases[] = {
      {"trimmed and keyed", word("a", "  Oslo\t", {" oslo ", ""}, K::Erstatt, false),
       WordListRow{"oslo", "Oslo", {"oslo"}, "erstatt", false}},
      {"full lower-casing", word("a", "ÆRØ"), WordListRow{"ærø", "ÆRØ", {}, "ord", true}},
      {"a snippet", word("a", "Hilsen", {}, K::Tekstbit), std::nullopt},
      {"blank", word("a", " \u00a0 "), std::nullopt},
      {"200 characters", word("a", long_200), WordListRow{long_200, long_200, {}, "ord", true}},
      {"201 characters", word("a", long_200 + "b"), std::nullopt},
      {"200 letters of two bytes", word("a", [] { std::string s; for (int i = 0; i < 200; ++i) s += "ø"; return s; }()),
       WordListRow{[] { std::string s; for (int i = 0; i < 200; ++i) s += "ø"; return s; }(),
                   [] { std::string s; for (int i = 0; i < 200; ++i) s += "ø"; return s; }(), {}, "ord", true}},
      {"a line break", word("a", "to\nlinjer"), std::nullopt},
      {"a carriage return", word("a", "to\rlinjer"), std::nullopt},
      {"spoken forms folded in ASCII only", word("a", "x", {"Lofoten", "LOFOTEN", "Ørsta", "ørsta", std::string(101, 'l'), "a\nb"}),
       WordListRow{"x", "x", {"Lofoten", "Ørsta", "ørsta"}, "ord", true}},
  };
  for (const Case& c : cases) EXPECT_EQ(word_list_row_of(c.entry), c.expected) << c.name;
  // Too many spoken forms do not rule out a local row; the first 20 of the 25 are kept, "form 0"
  // to "form 19".
  auto many = word_list_row_of(word("a", "x", spoken25));
  ASSERT_TRUE(many);
  EXPECT_EQ(many->uttale.size(), 20u);
  EXPECT_EQ(many->uttale.back(), "form 19");
}

class WordListSync : public testing::Test {
 protected:
  fs::path data_;
  fakes::FakeBackend backend_;
  konto::BackendConfig cfg_{backend_.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};
  base::ManualClock clock_{base::WallTime{std::chrono::seconds(1'800'000'000)}};
  // Who is signed in. `run` hands it over through a function that reads this member when called,
  // so a test can change it between runs.
  std::optional<CurrentAccount> account_ = CurrentAccount{std::string(kUser), std::string(kToken)};

  void SetUp() override {
    data_ = base::testing::scratch_test_dir("kv-synk");
    fs::create_directories(data_ / "ordlister");
    backend_.add_user(std::string(kToken), std::string(kUser));
    backend_.add_table("ordliste", {"nokkel"});
  }
  void TearDown() override {
    EXPECT_TRUE(backend_.faults().empty()) << backend_.faults().front();
    fs::remove_all(data_);
  }

  fs::path list_path() const { return dictionary_path(data_, std::string(kUser)); }
  fs::path state_path() const { return word_list_sync_state_path(data_, kUser); }
  void put_list(const std::vector<KvislDictEntry>& list) { ASSERT_TRUE(write_dictionary_file(list_path(), list)); }
  // A list that does not parse comes back as empty.
  std::vector<KvislDictEntry> list() const {
    auto l = parse_dict_entries(list_path());
    return l ? *l : std::vector<KvislDictEntry>{};
  }
  void put_server(const WordListRow& r) { backend_.put_row("ordliste", std::string(kUser), base::json::to_string(r)); }
  std::vector<std::string> server() const { return backend_.table_rows("ordliste", std::string(kUser)); }
  // The state's own user also decides which file is written, so another user's state does not land
  // at `state_path()`.
  void put_state(std::map<std::string, std::string> rader, std::string user = std::string(kUser)) {
    write_word_list_sync_state(data_, WordListSyncState{std::move(user), std::move(rader)});
  }
  std::optional<WordListSyncState> state() const { return read_word_list_sync_state(state_path()); }

  // One whole run on the fixture's folder, back end and clock. The value tells whether the local
  // list changed; an error is the code that ended the run.
  base::Result<bool, std::string_view> run() {
    WordListRunEnv env;
    env.account = [this] { return account_; };
    env.backend = &cfg_;
    env.clock = &clock_;
    return run_word_list_sync_in(data_, env);
  }
};

// The run compares three things per key: the signature of the local row, that of the server's row,
// and the one both sides agreed on last time. The side that still matches the agreed value is
// unchanged, so the other side's change or deletion is carried over to it.
TEST_F(WordListSync, EachRowOfTheDecisionTable) {
  const std::string sig_a = word_list_row_signature(row("Alfa"));
  const std::string sig_a2 = word_list_row_signature(row("Alfa", {"alfa"}));
  struct Case {
    const char* name;
    std::optional<KvislDictEntry> local;
    std::optional<WordListRow> remote;
    std::optional<std::string> agreed;
    // After the run: the local entry (none: gone), the server row (none: gone), the agreed signature.
    std::optional<KvislDictEntry> local_after;
    std::optional<WordListRow> remote_after;
    std::optional<std::string> agreed_after;
  };
  // A change beats a deletion: if the row left on one side no longer matches the agreed signature,
  // it is restored on the other. With "other" agreed neither side matches, and the local row wins.
  // "An untouched default" and "new here" both lack a server row and an agreed value; the default
  // is told apart by the entry itself and is not sent up.
  const Case cases[] = {
      {"both agree", word("a", "Alfa"), row("Alfa"), std::nullopt, word("a", "Alfa"), row("Alfa"), sig_a},
      {"changed on the server", word("a", "Alfa"), row("Alfa", {"alfa"}), sig_a, word("a", "Alfa", {"alfa"}),
       row("Alfa", {"alfa"}), sig_a2},
      {"changed here", word("a", "Alfa", {"alfa"}), row("Alfa"), sig_a, word("a", "Alfa", {"alfa"}),
       row("Alfa", {"alfa"}), sig_a2},
      {"changed on both sides: here wins", word("a", "Alfa", {"alfa"}), row("Alfa", {"x"}), "other",
       word("a", "Alfa", {"alfa"}), row("Alfa", {"alfa"}), sig_a2},
      {"deleted on the server", word("a", "Alfa"), std::nullopt, sig_a, std::nullopt, std::nullopt, std::nullopt},
      {"an untouched default", KvislDictEntry{"eget", K::Ord, {}, "KI", true, KvislDictSource::Import, 1793232000},
       std::nullopt, std::nullopt,
       KvislDictEntry{"eget", K::Ord, {}, "KI", true, KvislDictSource::Import, 1793232000}, std::nullopt, std::nullopt},
      {"new here", word("a", "Alfa"), std::nullopt, std::nullopt, word("a", "Alfa"), row("Alfa"), sig_a},
      {"changed here after a deletion there", word("a", "Alfa", {"alfa"}), std::nullopt, sig_a,
       word("a", "Alfa", {"alfa"}), row("Alfa", {"alfa"}), sig_a2},
      {"deleted here", std::nullopt, row("Alfa"), sig_a, std::nullopt, std::nullopt, std::nullopt},
      {"new on the server", std::nullopt, row("Alfa"), std::nullopt,
       KvislDictEntry{"synk-1800000000-1", K::Ord, {}, "Alfa", true, KvislDictSource::Manuell, 1'800'000'000}, row("Alfa"),
       sig_a},
      {"changed there after a deletion here", std::nullopt, row("Alfa", {"alfa"}), sig_a,
       KvislDictEntry{"synk-1800000000-1", K::Ord, {"alfa"}, "Alfa", true, KvislDictSource::Manuell, 1'800'000'000},
       row("Alfa", {"alfa"}), sig_a2},
      {"only in the state", std::nullopt, std::nullopt, sig_a, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeBackend backend;
    backend.add_user(std::string(kToken), std::string(kUser));
    backend.add_table("ordliste", {"nokkel"});
    // The run reads its address from `cfg_`, so this points it at the case's own back end instead
    // of the fixture's.
    cfg_.base = backend.base_url();
    fs::remove_all(data_ / "ordlister");
    fs::create_directories(data_ / "ordlister");
    put_list(c.local ? std::vector{*c.local} : std::vector<KvislDictEntry>{});
    if (c.remote) backend.put_row("ordliste", std::string(kUser), base::json::to_string(*c.remote));
    // Without an agreed value no state file is written, which is the situation of a first run.
    if (c.agreed) put_state({{"alfa", *c.agreed}, {"ki", "x"}});
    // The default's key sits in the state above for the other cases only.
    if (std::string_view(c.name) == "an untouched default") put_state({});
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(list(), c.local_after ? std::vector{*c.local_after} : std::vector<KvislDictEntry>{});
    const auto rows = backend.table_rows("ordliste", std::string(kUser));
    EXPECT_EQ(rows, c.remote_after ? std::vector{base::json::to_string(*c.remote_after)} : std::vector<std::string>{});
    const auto after = state();
    ASSERT_TRUE(after);
    // A case that ends without a local entry has no written form to take the key from; those cases
    // are all about "Alfa".
    const auto at = after->rader.find(c.local_after ? word_list_key(c.local_after->written) : "alfa");
    EXPECT_EQ(at != after->rader.end() ? std::optional(at->second) : std::nullopt, c.agreed_after);
    // True means that the local list changed, not that something was sent: "new here" uploads a
    // row and still gives false.
    EXPECT_EQ(*result, c.local_after != c.local);
  }
}

TEST_F(WordListSync, DownloadsInPlaceKeepSnippetsAndIdsAndShareAKey) {
  // "Oslo" and " oslo " share the key "oslo". The snippet has the same text but takes no part in
  // the sync. Bergen already holds the first id this second would give, so the downloaded words
  // must start at `-2`.
  put_list({word("t", "Oslo", {}, K::Tekstbit), word("a", "Oslo"), word("b", " oslo "), word("synk-1800000000-1", "Bergen"),
            word("c", "Molde")});
  put_state({{"oslo", word_list_row_signature(row("Oslo"))}, {"molde", word_list_row_signature(row("Molde"))}});
  // Neither "Ord" here nor "tekstbit" below is a type the download knows as such; both end up as
  // `K::Ord`. "Molde" takes over the server's fields but keeps its place, id, source and time.
  put_server(WordListRow{"molde", "Molde", {"molde"}, "Ord", false});
  put_server(WordListRow{"trondheim", "Trondheim", {}, "tekstbit", true});
  // Put in after Trondheim, yet it gets the lower number: new entries are added in key order, and
  // "tromsø" sorts before "trondheim".
  put_server(WordListRow{"tromsø", "Tromsø", {}, "erstatt", true});
  auto result = run();
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  // «Oslo» was deleted on the server: both entries of its key go, the snippet stays.
  const std::vector<KvislDictEntry> expected = {
      word("t", "Oslo", {}, K::Tekstbit),
      word("synk-1800000000-1", "Bergen"),
      KvislDictEntry{"c", K::Ord, {"molde"}, "Molde", false, KvislDictSource::Import, 7},
      KvislDictEntry{"synk-1800000000-2", K::Erstatt, {}, "Tromsø", true, KvislDictSource::Manuell, 1'800'000'000},
      KvislDictEntry{"synk-1800000000-3", K::Ord, {}, "Trondheim", true, KvislDictSource::Manuell, 1'800'000'000},
  };
  EXPECT_EQ(list(), expected);
  // Bergen went up; nothing of the snippet did.
  EXPECT_EQ(backend_.count("/rest/v1/ordliste"), 2u);
  // The three rows put in above and Bergen.
  EXPECT_EQ(server().size(), 4u);
}

TEST_F(WordListSync, UploadsGoInBatchesInKeyOrderAndAFailedBatchIsTakenUpNextRun) {
  std::vector<KvislDictEntry> entries;
  // Built from 449 down to 0, so an upload that followed the list's order would start with
  // "Ord449" and not with "Ord000".
  for (int i = 449; i >= 0; --i) entries.push_back(word(fmt::format("e{}", i), fmt::format("Ord{:03}", i)));
  put_list(entries);
  // Fails the second upload. The count runs on over both runs, so the uploads of the second run
  // are numbers 2 and 3 and go through.
  backend_.intercept("POST", "/rest/v1/ordliste", [](const fakes::RecordedRequest&, std::size_t nth) {
    return nth == 1 ? std::optional(fakes::BackendReply::json(503, "{}")) : std::nullopt;
  });
  auto first = run();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "server");
  // A run that fails writes no state, though its first batch of 200 is on the server and stays
  // there.
  EXPECT_FALSE(fs::exists(state_path()));
  EXPECT_EQ(server().size(), 200u);
  EXPECT_EQ(server().front(), base::json::to_string(row("Ord000")));

  // There is still no state to go by, but the first 200 rows are now equal on both sides. That
  // counts as agreed, so they are not sent again.
  auto second = run();
  ASSERT_TRUE(second) << second.error();
  // The local list was complete from the start; uploading the rest does not change it.
  EXPECT_FALSE(*second);
  std::vector<std::size_t> batch_sizes;
  for (const auto& r : backend_.requests()) {
    if (r.method != "POST") continue;
    auto body = base::json::parse(r.body);
    batch_sizes.push_back(body->size());
  }
  // The first run: 200 and the failed 200; the second: the 250 left after the agreed 200.
  EXPECT_EQ(batch_sizes, (std::vector<std::size_t>{200, 200, 200, 50}));
  EXPECT_EQ(server().size(), 450u);
  // The state covers the 200 rows found equal as well as the 250 sent in this run.
  EXPECT_EQ(state()->rader.size(), 450u);
}

TEST_F(WordListSync, TheStateFileIsWrittenInItsFormAndTheLegacyOneServesOnce) {
  put_list({word("a", "KI"), word("b", "Oslo")});
  put_server(row("Oslo"));
  // A legacy state of this account, and a state of another account where this one's would be.
  const fs::path legacy = data_ / "ordliste-synk.json";
  {
    // The legacy form is an array of the account and its rows. The "stale" value for "oslo" does
    // no harm: the row is equal on both sides, and the new state gets its real signature.
    std::ofstream(legacy) << R"(["user-1",{"oslo":"stale","ki":")" << word_list_row_signature(row("KI")) << "\"}]";
  }
  auto result = run();
  ASSERT_TRUE(result);
  // «KI» was agreed in the legacy state and is gone from the server: it leaves here too.
  EXPECT_EQ(list(), std::vector{word("b", "Oslo")});
  // Removed once it has been taken over; left in place, its old signatures could be used again by
  // a later run.
  EXPECT_FALSE(fs::exists(legacy));
  // Two spaces of indentation and no line break at the end. "ki" has left the state together with
  // its entry.
  EXPECT_EQ(text_of(state_path()), "{\n  \"user_id\": \"user-1\",\n  \"rader\": {\n    \"oslo\": \"" +
                                       word_list_row_signature(row("Oslo")) + "\"\n  }\n}");

  put_state({}, "user-2");
  EXPECT_EQ(text_of(word_list_sync_state_path(data_, "user-2")), "{\n  \"user_id\": \"user-2\",\n  \"rader\": {}\n}");
}

TEST_F(WordListSync, AStateOfAnotherAccountOrUnreadableCountsAsNone) {
  // Three states that must not be believed: one naming another account, one with `user_id` given
  // twice, and one with text after the object. The first two hold the right signature for "oslo",
  // so a run that trusted them would take the row for deleted on the server and remove it here.
  for (const std::string& text : {std::string(R"({"user_id":"user-2","rader":{"oslo":")") +
                                     word_list_row_signature(row("Oslo")) + "\"}}",
                                 std::string(R"({"user_id":"user-1","user_id":"user-1","rader":{"oslo":")") +
                                     word_list_row_signature(row("Oslo")) + "\"}}",
                                 std::string("{} x")}) {
    put_list({word("b", "Oslo")});
    { std::ofstream(state_path()) << text; }
    auto result = run();
    ASSERT_TRUE(result) << text;
    // Without an agreed state, a local row is new here and goes up rather than being removed.
    EXPECT_EQ(list(), std::vector{word("b", "Oslo")}) << text;
    EXPECT_EQ(server(), std::vector{base::json::to_string(row("Oslo"))}) << text;
    // Empties the table for the next round; with the row still there, both sides would agree and
    // the state would not matter.
    ASSERT_TRUE(delete_word_list_row(cfg_, kToken, "oslo"));
  }
}

// A damaged list is kept beside itself; it agreed on nothing, so the table's rows come back and
// none is deleted.
TEST_F(WordListSync, AnUnreadableListIsKeptAsideAndTheServerListComesBack) {
  // Server and state agree on "Oslo". Were the damaged list read as empty while the state was
  // kept, this would be the case "deleted here", and the server's row would be lost.
  put_server(row("Oslo"));
  put_state({{"oslo", word_list_row_signature(row("Oslo"))}});
  { std::ofstream(list_path()) << "{ not json"; }
  auto result = run();
  ASSERT_TRUE(result);
  EXPECT_EQ(server(), std::vector{base::json::to_string(row("Oslo"))});
  ASSERT_EQ(list().size(), 1u);
  EXPECT_EQ(list()[0].written, "Oslo");
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(list_path().parent_path()))
    if (e.path().filename().string().starts_with(list_path().filename().string() + ".skadet-")) kept.push_back(text_of(e.path()));
  EXPECT_EQ(kept, std::vector<std::string>{"{ not json"});
}

TEST_F(WordListSync, DownloadedRowsOutsideTheLocalRulesTakeNoPart) {
  const std::string agreed = word_list_row_signature(row("Oslo"));
  // One form above the limit of 20. The count is taken as sent: the 21 equal forms would fold into
  // one, yet the row is refused.
  const std::vector<std::string> spoken21(21, "x");
  // In turn: a blank word, one character too many, a line break, a key that does not belong to its
  // word ("Bergen" has the key "bergen"), too many spoken forms, and a spoken form of 101
  // characters. A local entry with too many forms is cut down, but a downloaded row is left out
  // whole.
  const WordListRow bad[] = {
      {"  ", "  ", {}, "ord", true},
      {std::string(201, 'a'), std::string(201, 'a'), {}, "ord", true},
      {"to\nlinjer", "to\nlinjer", {}, "ord", true},
      {"oslo", "Bergen", {}, "ord", true},
      {"oslo", "Oslo", spoken21, "ord", true},
      {"oslo", "Oslo", {std::string(101, 'o')}, "ord", true},
  };
  for (const WordListRow& r : bad) {
    SCOPED_TRACE(r.skrevet);
    fakes::FakeBackend backend;
    backend.add_user(std::string(kToken), std::string(kUser));
    backend.add_table("ordliste", {"nokkel"});
    cfg_.base = backend.base_url();
    put_list({word("a", "Oslo")});
    std::map<std::string, std::string> rader = {{"oslo", agreed}};
    // For the rows keyed "oslo" this replaces the real signature put in just above. The local word
    // then looks changed, and still nothing may be sent over the server's row.
    rader[r.nokkel] = "agreed before";
    put_state(rader);
    backend.put_row("ordliste", std::string(kUser), base::json::to_string(r));
    // When the bad row has another key, the server needs a good "Oslo" as well; without it the
    // local word would count as deleted there and be removed.
    if (r.nokkel != "oslo") backend.put_row("ordliste", std::string(kUser), base::json::to_string(row("Oslo")));
    auto result = run();
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(*result);
    EXPECT_EQ(list(), std::vector{word("a", "Oslo")});
    EXPECT_EQ(backend.table_rows("ordliste", std::string(kUser)).front(), base::json::to_string(r));
    // Nothing deleted or sent for the row; the agreed value stays.
    EXPECT_EQ(backend.requests().size(), 1u);
    EXPECT_EQ(state()->rader.at(r.nokkel), "agreed before");
  }
}

TEST_F(WordListSync, WithoutAnAccountOrATokenNothingIsTouched) {
  // Nobody signed in, and an account whose token is missing: both end the run with the same code.
  for (std::optional<CurrentAccount> account :
       {std::optional<CurrentAccount>(), std::optional(CurrentAccount{std::string(kUser), std::nullopt})}) {
    account_ = account;
    // With the folder gone, a run that wrote a list or a state before checking the account would
    // be seen to create it again.
    fs::remove_all(data_);
    auto result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "ikke_innlogget");
    EXPECT_FALSE(fs::exists(data_));
  }
  EXPECT_TRUE(backend_.requests().empty());
  WordListRunEnv env{[this] { return account_; }, &cfg_, &clock_};
  // `account_` still lacks its token here, and the answer is "data" and not "ikke_innlogget": a
  // folder that cannot be had is reported ahead of the account.
  auto no_folder = run_word_list_sync_in(base::err(std::string("no folder")), env);
  EXPECT_EQ(no_folder.error(), "data");
}

TEST_F(WordListSync, AFailedFetchOrDeletionEndsTheRunWithItsCode) {
  put_list({word("a", "Oslo")});
  // Fails the first read; later ones are answered from the table, as the second half of the test
  // needs.
  backend_.intercept("GET", "/rest/v1/ordliste", [](const fakes::RecordedRequest&, std::size_t nth) {
    return nth == 0 ? std::optional(fakes::BackendReply::json(401, "{}")) : std::nullopt;
  });
  EXPECT_EQ(run().error(), "innlogging");
  EXPECT_FALSE(fs::exists(state_path()));
  put_list({});
  put_server(row("Oslo"));
  put_server(row("Bergen"));
  // Both rows are agreed and missing from the empty local list, so the run sets out to delete
  // both.
  put_state({{"oslo", word_list_row_signature(row("Oslo"))}, {"bergen", word_list_row_signature(row("Bergen"))}});
  const std::string before = text_of(state_path());
  // Deletions go in key order: "bergen" is number 0 and succeeds, "oslo" is number 1 and gets the
  // 404.
  backend_.intercept("DELETE", "/rest/v1/ordliste", [](const fakes::RecordedRequest&, std::size_t nth) {
    return nth == 1 ? std::optional(fakes::BackendReply::json(404, "{}")) : std::nullopt;
  });
  EXPECT_EQ(run().error(), "ingen_tabell");
  EXPECT_EQ(server(), std::vector{base::json::to_string(row("Oslo"))});
  // The state still names "bergen", whose row is gone. That is harmless: the next run finds the
  // key in the state alone and drops it.
  EXPECT_EQ(text_of(state_path()), before);
}

// A product worker's loop (`loop`, given its wake-ups, the clock and its run) keeps its times: the
// first run after `first`, the next `period` after a run ends, queued wake-ups folded into one
// run, and a run that throws ending only itself.
template <class Wake, class Loop>
void check_worker_timing(base::Nanos first, base::Nanos period, Loop loop) {
  base::ManualClock clock;
  auto [sender, receiver] = base::make_channel<Wake>();
  std::mutex m;
  std::condition_variable cv;
  int runs = 0;
  // Keeps the second run going until the test opens it, so that wake-ups can be queued while a run
  // is under way.
  fakes::Gate hold_second;
  std::thread worker([&, receiver = std::move(receiver)] {
    loop(receiver, clock, [&] {
      int n;
      {
        // Held for the count alone. The second run waits at the gate after this block, and
        // `runs_now` must be able to take the lock meanwhile.
        std::lock_guard lock(m);
        n = ++runs;
      }
      cv.notify_all();
      if (n == 2) hold_second.pass();
      // Thrown out of the run into the loop; if the loop let it through, it would leave the thread
      // and end the whole program.
      if (n == 3) throw std::runtime_error("brutt");
    });
  });
  auto runs_now = [&] {
    std::lock_guard lock(m);
    return runs;
  };
  // A loop whose times differ never runs when it is due here: the test fails instead of waiting
  // for ever, and the loop ends with its channel.
  auto wait_runs = [&](int n) {
    // Thirty seconds of real time, not of the manual clock.
    std::unique_lock lock(m);
    return cv.wait_for(lock, 30s, [&] { return runs >= n; });
  };
  // A failed ASSERT returns from the middle of the function, and destroying a thread that has not
  // been joined ends the program. Declared after `worker`, this is destroyed first and can still
  // stop it: it closes the channel, opens the gate in case a run is held there, then joins. After
  // a normal end the thread is already joined and the last step is skipped.
  struct Ending {
    std::function<void()> end;
    ~Ending() { end(); }
  } ending{[&] {
    { auto gone = std::move(sender); }
    hold_second.open();
    if (worker.joinable()) worker.join();
  }};
  // The clock may move once the loop is waiting on it. Moved earlier, the loop would count its
  // first wait from the later time, and the sums below would be off.
  clock.wait_for_waiters(1);
  clock.advance(first - 1s);
  // Waiting again means that the loop has met the new time, 19 of 20 seconds for the word list,
  // and found it too early; the zero below is then a real answer.
  clock.wait_for_waiters(1);
  EXPECT_EQ(runs_now(), 0);
  clock.advance(1s);
  ASSERT_TRUE(wait_runs(1)) << "no run " << first.count() << " ns after the start";
  clock.wait_for_waiters(1);
  // The first run took no time on this clock, so the period counts from where the clock stands:
  // 599 seconds give no run, one more starts the second.
  clock.advance(period - 1s);
  clock.wait_for_waiters(1);
  EXPECT_EQ(runs_now(), 1);
  clock.advance(1s);
  ASSERT_TRUE(hold_second.wait_reached_for(1, 30s)) << "no run " << period.count() << " ns after the first";
  // Five wake-ups while the second run goes on give one more run, at once.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(sender.send(Wake{}));
  // The second run ends and the loop finds five wake-ups waiting. The clock has not moved, so the
  // third run comes from them and not from the period.
  hold_second.open();
  ASSERT_TRUE(wait_runs(3));
  // The third run threw; the loop waits again and a wake-up still reaches it.
  clock.wait_for_waiters(1);
  // Three, not seven: had the wake-ups been taken one by one, four more runs would have followed.
  EXPECT_EQ(runs_now(), 3);
  ASSERT_TRUE(sender.send(Wake{}));
  ASSERT_TRUE(wait_runs(4));
  clock.wait_for_waiters(1);
  { auto gone = std::move(sender); }
  // Returns because the loop ends when its channel closes; the count below shows that closing it
  // starts no further run.
  worker.join();
  EXPECT_EQ(runs_now(), 4);
}

TEST(SyncWorkers, TheWordListAndTheCompanyListKeepTheirTimes) {
  // The first run comes after 20 seconds and the next ten minutes after a run ends. The second
  // worker, with 15 seconds and half an hour, goes through the same steps.
  check_worker_timing<WordListWake>(20s, 600s, [](const auto& wake, const base::Clock& clock, const auto& run) {
    word_list_sync_loop_on(wake, clock, run);
  });
  check_worker_timing<CompanyWordsWake>(15s, 1800s, [](const auto& wake, const base::Clock& clock, const auto& run) {
    company_word_list_loop_on(wake, clock, run);
  });
}

}  // namespace synk_test
}  // namespace kvisl
