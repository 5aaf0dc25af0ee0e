// The company word list: the remote function's answers and failure codes against the fake, the
// rule of a missing function, the entries built from rows, the cache and its acceptance, and the
// runs (no company, leaving it, unchanged, another account's cache, a blank name, a folder that
// cannot be written, a missing function logged once).
#include "2_tools/dict_store/bedrift.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include <fmt/core.h>

#include "fake_backend.hpp"
#include "base/fs.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/konto/backend.hpp"
#include "base/log.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl {
// Named, so the helpers meet no other file of a unity batch.
namespace bedrift_test {

namespace fs = std::filesystem;
using K = KvislDictKind;

constexpr std::string_view kToken = "s3cr-token";
constexpr std::string_view kUser = "user-1";
// The last path segment is the name both fixtures register with the fake, so the two have to
// change together.
constexpr std::string_view kFunction = "/rest/v1/rpc/kvisla_bedrift_ordliste";

// Calls fetch_company_word_list straight, with no data folder, cache or clock, so a failure here
// points at the request, the decoding or the mapping of statuses to codes.
class CompanyCall : public testing::Test {
 protected:
  fakes::FakeBackend backend_;
  konto::BackendConfig cfg_{backend_.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};
  // The handler reads these two through `this` on every request, so a test sets the next answer by
  // assigning them and need not register the function again.
  int status_ = 200;
  std::string body_;

  void SetUp() override {
    backend_.add_user(std::string(kToken), std::string(kUser));
    backend_.add_function("kvisla_bedrift_ordliste", [this](const std::string&, const fakes::RecordedRequest&) {
      return fakes::BackendReply::json(status_, body_);
    });
  }
  // A fault the fake noted fails the test here, even when its own expectations passed. front() is
  // evaluated only on failure, when the list has an element.
  void TearDown() override { EXPECT_TRUE(backend_.faults().empty()) << backend_.faults().front(); }
  auto answer(int status, std::string body) {
    status_ = status;
    body_ = std::move(body);
    return fetch_company_word_list(cfg_, kToken);
  }
};

TEST_F(CompanyCall, AnswersDecodeByTheirRulesAndStatusesGiveOneCode) {
  const CompanyAnswer none{};
  const CompanyAnswer one{"Firma", {CompanyRow{"ord", "KI", {}}}};
  // Bodies sent with status 200; nullopt marks one that must be refused. A null or absent "firma"
  // is no company. A null "ord" or "uttale" is an error, while an absent "uttale" is an empty
  // list. Unknown members such as "annet" and blanks around the text pass; a repeated member, a
  // number for a text or anything after the value does not. The array form gives the members by
  // position.
  const std::pair<std::string, std::optional<CompanyAnswer>> decoded[] = {
      {"{}", none},
      {R"({"firma":null,"ord":[]})", none},
      {R"( {"firma":"Firma","ord":[{"type":"ord","skrevet":"KI"}],"annet":1} )", one},
      {R"(["Firma",[["ord","KI",[]]]])", one},
      {R"({"firma":"Firma","ord":[{"type":"ord","skrevet":"KI","uttale":null}]})", std::nullopt},
      {R"({"firma":"Firma","ord":null})", std::nullopt},
      {R"([{"type":"ord","skrevet":"KI"}])", std::nullopt},
      {R"({"firma":"Firma","firma":"Annet"})", std::nullopt},
      {R"({"firma":"Firma","ord":[{"type":"ord","skrevet":1}]})", std::nullopt},
      {"{} x", std::nullopt},
  };
  for (const auto& [body, expected] : decoded) {
    auto got = answer(200, body);
    if (expected) {
      ASSERT_TRUE(got) << body;
      EXPECT_EQ(*got, *expected) << body;
    } else {
      ASSERT_FALSE(got) << body;
      EXPECT_EQ(got.error(), "server") << body;
    }
  }
  // 404 counts as a missing function whatever its body. At 400 the body's "code" decides, compared
  // exactly: "pgrst202" in small letters, or the code placed in "message", gives "server". 401
  // wins over such a code, and 500 does not look at it.
  const std::tuple<int, std::string, std::string_view> failed[] = {
      {404, "", "ingen_funksjon"},
      {404, "html", "ingen_funksjon"},
      {400, R"({"code":"PGRST202"})", "ingen_funksjon"},
      {400, R"({"code":"42883","message":"x"})", "ingen_funksjon"},
      {400, R"({"code":"pgrst202"})", "server"},
      {400, R"({"message":"PGRST202"})", "server"},
      {400, "not json", "server"},
      {500, R"({"code":"42883"})", "server"},
      {401, R"({"code":"PGRST202"})", "innlogging"},
      {403, "", "innlogging"},
      {402, "", "server"},
  };
  for (const auto& [status, body, code] : failed) {
    auto got = answer(status, body);
    ASSERT_FALSE(got) << status << body;
    EXPECT_EQ(got.error(), code) << status << body;
  }
  const auto sent = backend_.requests().back();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, kFunction);
  EXPECT_EQ(sent.body, "{}");
  EXPECT_EQ(sent.header("authorization"), "Bearer s3cr-token");
}

TEST(CompanyCallRule, AMissingFunctionOrTableIsToldApart) {
  // Pins the borders of the rule: 404 is enough alone, otherwise it takes a status from 400 to 499
  // and a known "code" that is a text. So 499 counts while 399 and 500 do not, and the number
  // 42883 or a code in an array is no match.
  const std::tuple<int, std::string_view, bool> cases[] = {
      {404, "", true},         {404, "{}", true},  {400, R"({"code":"42P01"})", true},
      {409, R"({"code":"PGRST205"})", true},     {400, R"({"code":42883})", false},
      {400, R"(["PGRST202"])", false},          {499, R"({"code":"PGRST202"})", true},
      {500, R"({"code":"PGRST202"})", false},   {399, R"({"code":"PGRST202"})", false},
  };
  for (const auto& [status, body, missing] : cases) EXPECT_EQ(is_missing_function_error(status, body), missing) << status << body;
}

TEST(CompanyCallPolicy, ARefusedAddressSendsNothing) {
  const konto::BackendConfig cfg{"http://backend.example", std::string(fakes::FakeBackend::kKey), nullptr};
  auto got = fetch_company_word_list(cfg, kToken);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "nett");
}

// Builds the entry a kept row becomes: enabled, an import, added at 0. `n` counts the kept rows
// from 1, so a skipped row leaves no gap in the ids.
KvislDictEntry company(std::size_t n, K kind, std::string written, std::vector<std::string> spoken = {}) {
  return KvislDictEntry{fmt::format("bedrift-{}", n), kind, std::move(spoken), std::move(written), true,
                        KvislDictSource::Import, 0};
}

TEST(CompanyEntries, RowsBecomeEntriesByTheRulesOfTheirKind) {
  std::vector<std::string> spoken25;
  for (int i = 0; i < 25; ++i) spoken25.push_back(fmt::format("form {}", i));
  std::vector<std::string> spoken20(spoken25.begin(), spoken25.begin() + 20);
  // 2000 characters with the line feed, so that trimming decides the two long snippets. "x" in
  // front gives 2001, which trims to 2000 and is kept; "b" behind makes the line feed an inner
  // one, so 2001 remain and the row is dropped.
  const std::string snippet_2000 = std::string(1999, 'a') + "\n";
  // Ten rows give five entries. "Ord" is no known kind here, "vimse norge" repeats the first word
  // but for case, the "Oslo" row has no spoken form left once blanks go, and two texts are too
  // long. Words get their inner spaces collapsed, while a snippet keeps its line breaks and
  // indents. Spoken forms equal but for case become one.
  const std::vector<CompanyRow> rows = {
      {"ord", "  Vimse   Norge ", {" vimse  norge ", "VIMSE NORGE", ""}},
      {"Ord", "Feil type", {}},
      {"ord", "vimse norge", {}},
      {"erstatt", "Oslo", {" ", ""}},
      {"erstatt", "AS", {"a s"}},
      {"tekstbit", " Hilsen\n  Ola ", {"hilsen"}},
      {"tekstbit", "x" + snippet_2000, {"lang"}},
      {"tekstbit", snippet_2000 + "b", {"lang"}},
      {"ord", std::string(201, 'o'), {}},
      {"ord", "Mange", spoken25},
  };
  const std::vector<KvislDictEntry> expected = {
      company(1, K::Ord, "Vimse Norge", {"vimse norge"}),
      company(2, K::Erstatt, "AS", {"a s"}),
      company(3, K::Tekstbit, "Hilsen\n  Ola", {"hilsen"}),
      company(4, K::Tekstbit, "x" + std::string(1999, 'a'), {"lang"}),
      company(5, K::Ord, "Mange", spoken20),
  };
  EXPECT_EQ(company_dict_entries(rows), expected);

  // Only the first 2000 rows count, skipped ones among them.
  std::vector<CompanyRow> many(1999, CompanyRow{"ukjent", "x", {}});
  many.push_back({"ord", "Siste", {}});
  many.push_back({"ord", "For sent", {}});
  EXPECT_EQ(company_dict_entries(many), std::vector{company(1, K::Ord, "Siste")});
}

// Drives the whole refresh: fetch, cache file, list in force and log lines. The list in force is
// process-wide and would outlive a test, so it is reset both before and after.
class CompanyRun : public testing::Test {
 protected:
  fs::path data_;
  fakes::FakeBackend backend_;
  konto::BackendConfig cfg_{backend_.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};
  base::ManualClock clock_{base::WallTime{std::chrono::seconds(1'800'000'000)}};
  std::optional<CurrentAccount> account_ = CurrentAccount{std::string(kUser), std::string(kToken)};
  int status_ = 200;
  std::string body_ = "{}";
  base::log::ScopedCapture log_;

  void SetUp() override {
    data_ = base::testing::scratch_test_dir("kv-bedrift");
    reset_active_dictionary_for_tests();
    backend_.add_user(std::string(kToken), std::string(kUser));
    backend_.add_function("kvisla_bedrift_ordliste", [this](const std::string&, const fakes::RecordedRequest&) {
      return fakes::BackendReply::json(status_, body_);
    });
  }
  void TearDown() override {
    fs::remove_all(data_);
    reset_active_dictionary_for_tests();
  }
  // The value tells whether anything changed; the error is a short code. The env is built anew for
  // each call, so what carries over between runs is the cache file and process-wide state. It
  // holds plain pointers into the fixture.
  base::Result<bool, std::string_view> run(std::string body) {
    body_ = std::move(body);
    WordListRunEnv env;
    env.account = [this] { return account_; };
    env.backend = &cfg_;
    env.clock = &clock_;
    return refresh_company_list_in(data_, env);
  }
  fs::path cache_path() const { return company_cache_path(data_, kUser); }
  std::vector<std::string> lines() const { return log_.messages("vimse_app_lib::kvisl::dict_store::bedrift"); }
};

TEST_F(CompanyRun, JoiningKeepingAndLeavingACompany) {
  constexpr std::string_view list = R"({"firma":" Vimse AS ","ord":[{"type":"ord","skrevet":"Vimse"},{"type":"rar","skrevet":"x"}]})";
  // No company, no cache.
  auto first = run("{}");
  ASSERT_TRUE(first);
  EXPECT_FALSE(*first);
  EXPECT_FALSE(fs::exists(cache_path()));

  auto joined = run(std::string(list));
  ASSERT_TRUE(joined);
  EXPECT_TRUE(*joined);
  EXPECT_EQ(company_dictionary_entries(), std::vector{company(1, K::Ord, "Vimse")});
  EXPECT_EQ(cache_path(), data_ / "ordlister" / "user-1.bedrift.json");
  // The cache holds the rows as received, the unknown kind "rar" included, and not the entries
  // made from them. The name is trimmed and an absent "uttale" is written as []. "hentet" is the
  // manual clock in seconds.
  EXPECT_EQ(*base::read_file(cache_path()),
            "{\n  \"user_id\": \"user-1\",\n  \"firma\": \"Vimse AS\",\n  \"ord\": [\n    {\n      \"type\": \"ord\",\n"
            "      \"skrevet\": \"Vimse\",\n      \"uttale\": []\n    },\n    {\n      \"type\": \"rar\",\n"
            "      \"skrevet\": \"x\",\n      \"uttale\": []\n    }\n  ],\n  \"hentet\": 1800000000\n}");

  // The same list later: unchanged, but the cache tells when.
  clock_.advance(std::chrono::seconds(60));
  auto same = run(std::string(list));
  ASSERT_TRUE(same);
  EXPECT_FALSE(*same);
  EXPECT_EQ(read_company_dictionary_cache(data_, kUser)->hentet, 1'800'000'060);

  // A blank name is no company: the cache goes and the empty list is in force.
  auto blank = run(R"({"firma":"  ","ord":[{"type":"ord","skrevet":"Vimse"}]})");
  ASSERT_TRUE(blank);
  EXPECT_TRUE(*blank);
  EXPECT_FALSE(fs::exists(cache_path()));
  EXPECT_TRUE(company_dictionary_entries().empty());

  // The count is of rows, so 2 stands beside the single entry in force. The blank name gives 0
  // although its answer carried a row.
  EXPECT_EQ(lines(), (std::vector<std::string>{"Bedriftens ordliste: 0 entries, unchanged",
                                               "Bedriftens ordliste: 2 entries, changed",
                                               "Bedriftens ordliste: 2 entries, unchanged",
                                               "Bedriftens ordliste: 0 entries, changed"}));
}

// The list fetched for one account never becomes the company list in force for the account, or
// the nobody, signed in when it arrives.
TEST_F(CompanyRun, AListFetchedBeforeTheAccountChangedIsNotPutInForce) {
  constexpr std::string_view list = R"({"firma":"Vimse AS","ord":[{"type":"ord","skrevet":"Vimse"}]})";
  for (const std::optional<CurrentAccount>& after :
       {std::optional<CurrentAccount>(), std::optional(CurrentAccount{"user-2", "token-2"})}) {
    SCOPED_TRACE(after ? after->user_id : "signed out");
    // Clears what the pass before left, so the cache and the change seen below come from this
    // pass.
    reset_active_dictionary_for_tests();
    fs::remove(cache_path());
    std::mutex m;
    std::optional<CurrentAccount> now = account_;
    // Takes the place of the handler from SetUp. Changing the account in here puts the change
    // between the sending of the request and the arrival of its answer.
    backend_.add_function("kvisla_bedrift_ordliste", [&](const std::string&, const fakes::RecordedRequest&) {
      std::lock_guard lock(m);
      now = after;  // the account changes while the answer is on its way
      return fakes::BackendReply::json(200, std::string(list));
    });
    WordListRunEnv env;
    // Has to be asked again after the answer: the first call gives user-1, whose token is sent,
    // and a later one gives `after`, which keeps the list out of force.
    env.account = [&] {
      std::lock_guard lock(m);
      return now;
    };
    env.backend = &cfg_;
    env.clock = &clock_;
    auto changed = refresh_company_list_in(data_, env);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_TRUE(*changed);
    EXPECT_EQ(read_company_dictionary_cache(data_, kUser)->firma, "Vimse AS");  // kept for its own account
    EXPECT_TRUE(company_dictionary_entries().empty());
  }
}

TEST_F(CompanyRun, ACacheOfAnotherAccountCountsAsNone) {
  fs::create_directories(cache_path().parent_path());
  // No run has made the folder yet, hence the line above. The temporary stream closes at the end
  // of its statement, so the text is in the file before it is read.
  std::ofstream(cache_path()) << R"({"user_id":"user-2","firma":"Vimse AS","ord":[{"type":"ord","skrevet":"Vimse"}],"hentet":1})";
  EXPECT_FALSE(read_company_dictionary_cache(data_, kUser));
  // The list equals the one in the other account's cache, yet the run reports a change: with that
  // cache rejected there was nothing to compare it with.
  auto result = run(R"({"firma":"Vimse AS","ord":[{"type":"ord","skrevet":"Vimse"}]})");
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_EQ(read_company_dictionary_cache(data_, kUser)->user_id, kUser);
  // The array form, and a blank name, as read back.
  std::ofstream(cache_path()) << R"(["user-1","Vimse AS",[["ord","Vimse",[]]],7])";
  EXPECT_EQ(read_company_dictionary_cache(data_, kUser),
            (CompanyCache{"user-1", "Vimse AS", {CompanyRow{"ord", "Vimse", {}}}, 7}));
  std::ofstream(cache_path()) << R"({"user_id":"user-1","firma":" "})";
  EXPECT_FALSE(read_company_dictionary_cache(data_, kUser));
}

TEST_F(CompanyRun, FailuresTouchNeitherCacheNorEntriesAndAMissingFunctionIsLoggedOnce) {
  ASSERT_TRUE(run(R"({"firma":"Vimse AS","ord":[{"type":"ord","skrevet":"Vimse"}]})"));
  const std::string cached = *base::read_file(cache_path());
  log_.sink().clear();
  status_ = 404;
  // Three failing runs give one log line. What remembers the first lies outside the env, which
  // run() builds anew each time.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run("{}").error(), "ingen_funksjon");
  status_ = 503;
  EXPECT_EQ(run("{}").error(), "server");
  EXPECT_EQ(lines(), (std::vector<std::string>{"Bedriftens ordliste: fetch failed (ingen_funksjon)",
                                               "Bedriftens ordliste: fetch failed (server)"}));
  EXPECT_EQ(*base::read_file(cache_path()), cached);
  EXPECT_EQ(company_dictionary_entries(), std::vector{company(1, K::Ord, "Vimse")});

  // A folder that cannot be written: "lagring", the entries in force stay.
  status_ = 200;
  // The file has to go first, as fs::remove takes away a folder only when it is empty. A plain
  // file under the same name then keeps the folder from being created.
  fs::remove(cache_path());
  fs::remove(cache_path().parent_path());
  std::ofstream(data_ / "ordlister") << "a file where the folder should be";
  log_.sink().clear();
  // This empty list would clear the entries if it were put in force. That "Vimse" stays shows that
  // a list whose cache cannot be written is not used.
  EXPECT_EQ(run(R"({"firma":"Annet AS","ord":[]})").error(), "lagring");
  EXPECT_EQ(company_dictionary_entries(), std::vector{company(1, K::Ord, "Vimse")});
  EXPECT_TRUE(lines().empty());

  account_ = std::nullopt;
  EXPECT_EQ(run("{}").error(), "ikke_innlogget");
  // The test sets nothing in this env, so the failed data folder has to be reported before an
  // account, backend or clock is needed.
  EXPECT_EQ(refresh_company_list_in(base::err(std::string("none")), WordListRunEnv{}).error(), "data");
}

}  // namespace bedrift_test
}  // namespace kvisl
