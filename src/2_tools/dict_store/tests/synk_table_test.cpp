// The word-list table's three requests against the fake back end: paging and its limits, the
// reading rules of a row, the query and body as sent, the failure codes, the time limit on a
// manual clock and an address the policy refuses.
#include "2_tools/dict_store/synk_table.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/core.h>

#include "base/clock.hpp"
#include "fake_backend.hpp"
#include "2_tools/konto/backend.hpp"

namespace kvisl {
// Named, so the helpers meet no other file of a unity batch.
namespace synk_table_test {

using namespace std::chrono_literals;

// The fake ties this token to "user-1". The header check in the deletion test spells the value
// out, so the two must change together.
constexpr std::string_view kToken = "s3cr-token";

// Six digits with leading zeros make text order equal number order: "k000009" sorts before
// "k000010", and 99,999 still fits. The doubled braces are how fmt writes a single one.
std::string row_json(std::size_t i) {
  return fmt::format(R"({{"nokkel":"k{:06}","skrevet":"K{:06}","uttale":[],"type":"ord","pa":true}})", i, i);
}

class WordListTable : public testing::Test {
 protected:
  // Must be declared before `cfg_`, whose initializer already asks it for its address.
  fakes::FakeBackend backend_;
  konto::BackendConfig cfg_{backend_.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};

  void SetUp() override {
    backend_.add_user(std::string(kToken), "user-1");
    backend_.add_table("ordliste", {"nokkel"});
  }
  // The message is evaluated just when the check fails, so `front()` is not called on an empty
  // list of faults.
  void TearDown() override { EXPECT_TRUE(backend_.faults().empty()) << backend_.faults().front(); }
};

// A page holds 500 rows, and a shorter one ends the reading. 499 rows take one request; 500 take
// two, since a full page does not show that it was the last. 99,999 rows are 199 full pages and
// one of 499, 200 requests in all. With 100,000 the 200th page is full too, and the read fails
// instead of returning a list that may be cut short.
TEST_F(WordListTable, ReadsEveryPageAndStopsAtTheLimit) {
  struct Case {
    std::size_t rows;
    std::size_t requests;
    bool ok;
  };
  for (const Case c : {Case{0, 1, true}, Case{499, 1, true}, Case{500, 2, true}, Case{1000, 3, true},
                       Case{99'999, 200, true}, Case{100'000, 200, false}}) {
    // A fresh back end per case, so that the request count starts at zero and no rows are left
    // over.
    fakes::FakeBackend backend;
    backend.add_user(std::string(kToken), "user-1");
    backend.add_table("ordliste", {"nokkel"});
    if (c.rows <= 1000) {
      // Put in from the highest number down, so a first row of "k000000" shows that the reply was
      // sorted and not merely returned as stored.
      for (std::size_t i = 0; i < c.rows; ++i) backend.put_row("ordliste", "user-1", row_json(c.rows - 1 - i));
    } else {
      // The large cases are made up page by page instead of being stored. `total` is copied into
      // the handler.
      backend.intercept("GET", "/rest/v1/ordliste", [total = c.rows](const fakes::RecordedRequest& r, std::size_t) {
        // 7 is the length of "offset="; `stoul` reads the digits that follow. At offset 99,500
        // with 99,999 rows the loop below writes 499 rows.
        const std::size_t offset = std::stoul(r.query.substr(r.query.find("offset=") + 7));
        std::string body = "[";
        for (std::size_t i = offset; i < std::min(total, offset + 500); ++i)
          body += (i == offset ? "" : ",") + row_json(i);
        return std::optional(fakes::BackendReply::json(200, body + "]"));
      });
    }
    const konto::BackendConfig cfg{backend.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};
    auto rows = fetch_word_list_rows(cfg, kToken);
    EXPECT_EQ(backend.count("/rest/v1/ordliste"), c.requests) << c.rows;
    ASSERT_EQ(bool(rows), c.ok) << c.rows;
    if (c.ok) {
      ASSERT_EQ(rows->size(), c.rows);
      // In key order, whatever order the table keeps.
      if (c.rows > 0) EXPECT_EQ(rows->front().nokkel, "k000000");
    } else {
      EXPECT_EQ(rows.error(), "server");
    }
  }
  // The query as sent: its keys in order, the select list's commas as they are.
  fetch_word_list_rows(cfg_, kToken);
  EXPECT_EQ(backend_.requests().back().query, "select=nokkel,skrevet,uttale,type,pa&order=nokkel&limit=500&offset=0");
}

// `uttale` may be missing and then reads as empty, but null is refused. `pa` must be there and be
// a boolean. An unknown field is skipped, a field given twice is not accepted. A row may also be
// an array, in the order nokkel, skrevet, uttale, type, pa. One bad row fails the whole page.
TEST_F(WordListTable, ARowIsReadByItsRulesOrFailsThePage) {
  const std::pair<std::string, std::optional<WordListRow>> cases[] = {
      {R"({"nokkel":"ki","skrevet":"KI","type":"ord","pa":true})", WordListRow{"ki", "KI", {}, "ord", true}},
      {R"({"nokkel":"ki","skrevet":"KI","uttale":["k i"],"type":"erstatt","pa":false,"user_id":"u"})",
       WordListRow{"ki", "KI", {"k i"}, "erstatt", false}},
      {R"(["ki","KI",["k i"],"ord",true])", WordListRow{"ki", "KI", {"k i"}, "ord", true}},
      {R"({"nokkel":"ki","skrevet":"KI","uttale":null,"type":"ord","pa":true})", std::nullopt},
      {R"({"nokkel":"ki","skrevet":"KI","type":"ord"})", std::nullopt},
      {R"({"nokkel":"ki","skrevet":"KI","type":"ord","pa":null})", std::nullopt},
      {R"({"nokkel":"ki","skrevet":7,"type":"ord","pa":true})", std::nullopt},
      {R"({"nokkel":"ki","skrevet":"KI","uttale":[1],"type":"ord","pa":true})", std::nullopt},
      {R"({"nokkel":"ki","nokkel":"ko","skrevet":"KI","type":"ord","pa":true})", std::nullopt},
  };
  for (const auto& [row, expected] : cases) {
    backend_.intercept("GET", "/rest/v1/ordliste", [row = row](const fakes::RecordedRequest&, std::size_t) {
      return std::optional(fakes::BackendReply::json(200, " [" + row + "] "));
    });
    auto rows = fetch_word_list_rows(cfg_, kToken);
    if (expected) {
      ASSERT_TRUE(rows) << row << rows.error();
      EXPECT_EQ(*rows, std::vector<WordListRow>{*expected}) << row;
    } else {
      ASSERT_FALSE(rows) << row;
      EXPECT_EQ(rows.error(), "server") << row;
    }
  }
  // Status 200 is not enough: an object, text after the array, no JSON at all and a body cut short
  // are refused just like a bad row.
  for (const char* body : {"{}", "[] x", "not json", "[{\"nokkel\":"}) {
    backend_.intercept("GET", "/rest/v1/ordliste", [body](const fakes::RecordedRequest&, std::size_t) {
      return std::optional(fakes::BackendReply::json(200, body));
    });
    auto rows = fetch_word_list_rows(cfg_, kToken);
    ASSERT_FALSE(rows) << body;
    EXPECT_EQ(rows.error(), "server") << body;
  }
}

TEST_F(WordListTable, DeletionAndUpsertAsSentAndAsTheTableTakesThem) {
  // Two users hold the key "kål", so the deletion below can show that it stays within the rows of
  // the token's user.
  backend_.put_row("ordliste", "user-1", R"({"nokkel":"god dag","skrevet":"God dag","uttale":[],"type":"ord","pa":true})");
  backend_.put_row("ordliste", "user-1", R"({"nokkel":"kål","skrevet":"kål","uttale":[],"type":"ord","pa":true})");
  backend_.put_row("ordliste", "user-2", R"({"nokkel":"kål","skrevet":"kål","uttale":[],"type":"ord","pa":true})");
  ASSERT_TRUE(delete_word_list_row(cfg_, kToken, "god dag"));
  ASSERT_TRUE(delete_word_list_row(cfg_, kToken, "kål"));
  // Deleting a key that has no row succeeds as well, so a deletion can be repeated without harm to
  // a run.
  ASSERT_TRUE(delete_word_list_row(cfg_, kToken, "finnes ikke"));
  auto requests = backend_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "DELETE");
  // In the filter a space is sent as "+", and "å" as its two UTF-8 bytes, C3 and A5.
  EXPECT_EQ(requests[0].query, "nokkel=eq.god+dag");
  EXPECT_EQ(requests[1].query, "nokkel=eq.k%C3%A5l");
  EXPECT_EQ(requests[0].header("prefer"), "return=minimal");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer s3cr-token");
  EXPECT_TRUE(backend_.table_rows("ordliste", "user-1").empty());
  EXPECT_EQ(backend_.table_rows("ordliste", "user-2").size(), 1u);

  backend_.put_row("ordliste", "user-1", R"({"nokkel":"ø","skrevet":"gammel","uttale":[],"type":"ord","pa":true})");
  // "ø" is already in the table with another text and must be replaced; "ki" is new. The order
  // given here is the order of the body, while the read at the end returns "ki" first.
  const std::vector<WordListRow> rows = {{"ø", "Sa \"hei\"\nø", {"ø"}, "erstatt", false}, {"ki", "KI", {}, "ord", true}};
  ASSERT_TRUE(upsert_word_list_rows(cfg_, kToken, rows));
  const auto post = backend_.requests().back();
  EXPECT_EQ(post.method, "POST");
  // A row is matched on the account and its key together. The body carries no `user_id`; the rows
  // still end up with the token's user.
  EXPECT_EQ(post.query, "on_conflict=user_id,nokkel");
  EXPECT_EQ(post.header("prefer"), "resolution=merge-duplicates,return=minimal");
  EXPECT_EQ(post.header("content-type"), "application/json");
  // Quotes and line breaks are escaped while "ø" goes out as it is. Empty lists and false values
  // are written out, not left out.
  EXPECT_EQ(post.body,
            "[{\"nokkel\":\"ø\",\"skrevet\":\"Sa \\\"hei\\\"\\nø\",\"uttale\":[\"ø\"],\"type\":\"erstatt\",\"pa\":false},"
            "{\"nokkel\":\"ki\",\"skrevet\":\"KI\",\"uttale\":[],\"type\":\"ord\",\"pa\":true}]");
  auto back = fetch_word_list_rows(cfg_, kToken);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (std::vector<WordListRow>{rows[1], rows[0]}));
}

TEST_F(WordListTable, StatusesGiveOneCodeEach) {
  const std::pair<int, std::string_view> cases[] = {{401, "innlogging"}, {403, "innlogging"}, {404, "ingen_tabell"},
                                                    {402, "server"},     {409, "server"},     {503, "server"},
                                                    {400, "server"}};
  for (const auto& [status, code] : cases) {
    // The three requests must share one mapping, so the same status is set up for each method
    // before any is sent.
    for (const char* method : {"GET", "DELETE", "POST"}) {
      backend_.intercept(method, "/rest/v1/ordliste", [status = status](const fakes::RecordedRequest&, std::size_t) {
        return std::optional(fakes::BackendReply::json(status, R"({"code":"x"})"));
      });
    }
    auto read = fetch_word_list_rows(cfg_, kToken);
    auto gone = delete_word_list_row(cfg_, kToken, "ki");
    const WordListRow row{"ki", "KI", {}, "ord", true};
    auto sent = upsert_word_list_rows(cfg_, kToken, std::span(&row, 1));
    // All three must have failed before `error()` may be read from them below.
    ASSERT_FALSE(read || gone || sent) << status;
    EXPECT_EQ(read.error(), code) << status;
    EXPECT_EQ(gone.error(), code) << status;
    EXPECT_EQ(sent.error(), code) << status;
  }
  // An unknown token is the fake's own 401.
  backend_.intercept("GET", "/rest/v1/ordliste", nullptr);
  // With the handler taken away the fake checks the token itself, and this one was never added.
  auto other = fetch_word_list_rows(cfg_, "s3cr-other");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "innlogging");
}

TEST_F(WordListTable, AFailingThirdPageGivesOnlyItsCode) {
  // 1200 rows make pages of 500, 500 and 200. `nth` counts from zero, so 2 is the third request;
  // `nullopt` leaves the answer to the fake's own table.
  for (std::size_t i = 0; i < 1200; ++i) backend_.put_row("ordliste", "user-1", row_json(i));
  backend_.intercept("GET", "/rest/v1/ordliste", [](const fakes::RecordedRequest&, std::size_t nth) {
    return nth == 2 ? std::optional(fakes::BackendReply::json(503, "{}")) : std::nullopt;
  });
  auto rows = fetch_word_list_rows(cfg_, kToken);
  // The 1000 rows already read are dropped. Passed on as a whole list, they would make the sync
  // take the other 200 for deleted on the server.
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "server");
  EXPECT_EQ(backend_.count("/rest/v1/ordliste"), 3u);
}

TEST_F(WordListTable, NoCompleteAnswerWithinTwentySecondsIsNett) {
  base::ManualClock clock;
  const konto::BackendConfig cfg{backend_.base_url(), std::string(fakes::FakeBackend::kKey), &clock};
  auto hold = std::make_shared<fakes::Gate>();
  backend_.intercept("GET", "/rest/v1/ordliste", [hold](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(200, "[]").with_head_held(hold));
  });
  std::optional<base::Result<std::vector<WordListRow>, TableError>> result;
  // The fetch blocks until it has an answer or runs out of time, so it needs a thread of its own.
  // `result` is read after the join, which makes the thread's write visible here.
  std::thread reader([&] { result = fetch_word_list_rows(cfg, kToken); });
  // Time moves once the request has reached the fake. Moved earlier, the twenty seconds might be
  // counted from the later time and never run out.
  hold->wait_reached();
  clock.advance(20s);
  reader.join();
  // Opened after the join: the reader had to return while the reply was still held, so the time
  // limit alone can have ended it.
  hold->open();
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(), "nett");
}

TEST(WordListTablePolicy, ARefusedAddressSendsNothing) {
  fakes::FakeBackend backend;
  std::string base = backend.base_url();
  // Plain http off loopback, and a user in the address.
  for (std::string refused : {std::string("http://backend.example"), "http://me@" + base.substr(7)}) {
    const konto::BackendConfig cfg{refused, std::string(fakes::FakeBackend::kKey), nullptr};
    auto rows = fetch_word_list_rows(cfg, kToken);
    ASSERT_FALSE(rows) << refused;
    EXPECT_EQ(rows.error(), "nett");
    EXPECT_EQ(delete_word_list_row(cfg, kToken, "ki").error(), "nett");
  }
  EXPECT_TRUE(backend.requests().empty());
}

}  // namespace synk_table_test
}  // namespace kvisl
