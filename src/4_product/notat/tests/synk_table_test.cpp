// The notes table's three requests against the fake back end: paging to its cap, the reading
// rules of a row, fetch chunks, upload batches by rows and bytes, the row and time forms, the
// failure codes and the time limit on a manual clock.
#include "4_product/notat/synk_table.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/core.h>

#include "base/clock.hpp"
#include "fake_backend.hpp"
#include "base/json.hpp"
#include "2_tools/konto/backend.hpp"

namespace kvisl::notat {
// Named, so the helpers meet no other file of a unity batch.
namespace notes_table_test {

using namespace std::chrono_literals;

constexpr std::string_view kToken = "s3cr-notes";

// Doubled braces are fmt's way to write one. Six digits with leading zeros make the ids sort as
// text in the order of their numbers.
std::string head_json(std::size_t i) {
  return fmt::format(R"({{"id":"n{:06}","oppdatert":"2026-01-01T00:00:00.000Z","slettet":null}})", i);
}

// A paging table of `total` heads, answered from the query's offset.
fakes::FakeBackend::Intercept heads_pages(std::size_t total) {
  // `total` is captured by value because the function returned here outlives this call.
  return [total](const fakes::RecordedRequest& r, std::size_t) {
    // The 7 is the length of "offset="; std::stoul stops at the first character that is no digit.
    const std::size_t offset = std::stoul(r.query.substr(r.query.find("offset=") + 7));
    std::string body = "[";
    // At or past `total` the loop adds nothing and the body is "[]", which is the page that ends a
    // listing of exactly 1000 heads.
    for (std::size_t i = offset; i < std::min(total, offset + 1000); ++i) body += (i == offset ? "" : ",") + head_json(i);
    return std::optional(fakes::BackendReply::json(200, body + "]"));
  };
}

// The table itself, except a 503 for the second request from now on.
fakes::FakeBackend::Intercept second_fails() {
  // The count sits behind a shared pointer, so copies of the function go on counting together.
  // Only the second request gets the 503; for the others the empty optional passes the request on
  // to the table.
  return [seen = std::make_shared<std::size_t>(0)](const fakes::RecordedRequest&, std::size_t) {
    return (*seen)++ == 1 ? std::optional(fakes::BackendReply::json(503, "{}")) : std::nullopt;
  };
}

// `cfg_` takes its address from `backend_`, so `backend_` has to stay declared first.
class NotesTable : public ::testing::Test {
 protected:
  fakes::FakeBackend backend_;
  konto::BackendConfig cfg_{backend_.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};

  void SetUp() override {
    backend_.add_user(std::string(kToken), "user-1");
    backend_.add_notes_table();
  }
  // Each test also fails on a fault the fake noted. The streamed text is evaluated only when the
  // check fails, so front() is not called on an empty list.
  void TearDown() override { EXPECT_TRUE(backend_.faults().empty()) << backend_.faults().front(); }

  std::vector<fakes::RecordedRequest> table_requests() const {
    std::vector<fakes::RecordedRequest> out;
    // The target includes the query, so the path is compared as a prefix.
    for (auto& r : backend_.requests())
      if (r.target.rfind("/rest/v1/notat", 0) == 0) out.push_back(r);
    return out;
  }
};

TEST_F(NotesTable, ListsPageAfterPageUpToTwentyFivePages) {
  struct Case {
    std::size_t rows;
    std::size_t requests;
    std::size_t heads;
  };
  // 999 rows stop at the first page, and 1000 need a second, empty one to show the end. Of 25,500
  // rows the last 500 are never asked for: page 25 is full, but the cap ends the loop and the call
  // still succeeds.
  for (const Case c : {Case{0, 1, 0}, Case{999, 1, 999}, Case{1000, 2, 1000}, Case{25'500, 25, 25'000}}) {
    // A fake of its own for each case starts the request count at zero.
    fakes::FakeBackend backend;
    backend.add_user(std::string(kToken), "user-1");
    backend.add_notes_table();
    backend.intercept("GET", "/rest/v1/notat", heads_pages(c.rows));
    const konto::BackendConfig cfg{backend.base_url(), std::string(fakes::FakeBackend::kKey), nullptr};
    auto heads = list_remote_heads(cfg, kToken);
    ASSERT_TRUE(heads) << c.rows;
    EXPECT_EQ(heads->size(), c.heads) << c.rows;
    EXPECT_EQ(backend.count("/rest/v1/notat"), c.requests) << c.rows;
  }
  // The query as sent, through the real table: its keys in order, commas form-encoded.
  backend_.put_row("notat", "user-1", R"({"id":"b","tekst":"B","opprettet":"2026-01-01T00:00:00Z","oppdatert":"2026-01-01T00:00:00Z","slettet":null})");
  // Added after "b" and one second newer, yet expected first, since the listing is ordered by id.
  backend_.put_row("notat", "user-1", R"({"id":"a","tekst":"A","opprettet":"2026-01-01T00:00:00Z","oppdatert":"2026-01-01T00:00:01Z","slettet":null})");
  auto heads = list_remote_heads(cfg_, kToken);
  ASSERT_TRUE(heads);
  const std::vector<NotatHode> expected = {{"a", 1'767'225'601'000, std::nullopt}, {"b", 1'767'225'600'000, std::nullopt}};
  EXPECT_EQ(*heads, expected);
  EXPECT_EQ(table_requests().back().query, "select=id%2Coppdatert%2Cslettet&order=id&limit=1000&offset=0");
}

TEST_F(NotesTable, AFullPageWithABadRowStillPagesOn) {
  backend_.intercept("GET", "/rest/v1/notat", [](const fakes::RecordedRequest& r, std::size_t) {
    const bool first = r.query.ends_with("offset=0");
    std::string body = "[";
    // One element with a numeric id and 999 good ones make a full page of 1000. Were decoded heads
    // counted instead, 999 would look like the last page and the second request would not be sent.
    if (first) {
      body += R"({"id":5,"oppdatert":"2026-01-01T00:00:00Z"})";
      for (std::size_t i = 1; i < 1000; ++i) body += "," + head_json(i);
    }
    return std::optional(fakes::BackendReply::json(200, body + "]"));
  });
  auto heads = list_remote_heads(cfg_, kToken);
  ASSERT_TRUE(heads);
  EXPECT_EQ(heads->size(), 999u);
  EXPECT_EQ(backend_.count("/rest/v1/notat"), 2u);
}

// Each row is read both as a head and as a whole note, since the two differ: a null text still
// gives a head but no note.
TEST(NotesRows, HeadsAndWholeRowsFromWhatTheTableSends) {
  struct Case {
    std::string name;
    std::string row;
    std::optional<NotatHode> head;
    std::optional<ServerNotat> note;
  };
  constexpr std::int64_t t = 1'767'225'600'000;  // 2026-01-01T00:00:00Z
  // 23:00:00.5 on the day before is 3,599.5 seconds before `t`, hence t - 3'599'500. In the second
  // case 02:00 at +02:00 is midnight UTC, and .1239 gives 123 milliseconds because further digits
  // are cut, not rounded.
  const std::vector<Case> cases = {
      {"live", R"({"id":"a","tekst":"T","opprettet":"2025-12-31T23:00:00.5Z","oppdatert":"2026-01-01T00:00:00Z","slettet":null})",
       NotatHode{"a", t, std::nullopt}, ServerNotat{"a", "T", t - 3'599'500, t, std::nullopt}},
      {"an offset and extra digits", R"({"id":"a","tekst":"T","opprettet":null,"oppdatert":"2026-01-01T02:00:00.1239+02:00","x":1})",
       NotatHode{"a", t + 123, std::nullopt}, ServerNotat{"a", "T", t + 123, t + 123, std::nullopt}},
      {"deleted", R"({"id":"a","tekst":"","oppdatert":"2026-01-01T00:00:00Z","slettet":"2026-01-01T00:00:01Z"})",
       NotatHode{"a", t, t + 1000}, ServerNotat{"a", "", t, t, t + 1000}},
      {"a slettet that is no time", R"({"id":"a","tekst":"","oppdatert":"2026-01-01T00:00:00Z","slettet":"i går"})",
       NotatHode{"a", t, t}, ServerNotat{"a", "", t, t, t}},
      {"no oppdatert", R"({"id":"a","tekst":"T","opprettet":"2026-01-01T00:00:00Z"})", std::nullopt, std::nullopt},
      {"an oppdatert without offset", R"({"id":"a","tekst":"T","oppdatert":"2026-01-01T00:00:00"})", std::nullopt,
       std::nullopt},
      {"a text that is null", R"({"id":"a","tekst":null,"oppdatert":"2026-01-01T00:00:00Z"})",
       NotatHode{"a", t, std::nullopt}, std::nullopt},
      {"an invalid id", R"({"id":"a.b","tekst":"T","oppdatert":"2026-01-01T00:00:00Z"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Decoding has to succeed for every case, the unknown key "x" and the missing members
    // included, so the refusals come from the two functions under test.
    auto row = base::json::from_str<Ra>(c.row);
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ(head_from_row(*row), c.head) << c.name;
    EXPECT_EQ(server_note_from_row(*row), c.note) << c.name;
  }
  // A member of the wrong type fails the decoding itself, before either function sees the row.
  EXPECT_FALSE(base::json::from_str<Ra>(R"({"id":"a","tekst":7})"));
}

// Compared as exact text, which fixes the field order, the three millisecond digits and the
// closing Z. A live note carries "slettet":null instead of lacking the member.
TEST(NotesRows, TheRowsAsSent) {
  EXPECT_EQ(base::json::to_string(note_row(Notat{"a", "«q\"»\n", 0, 1'767'225'600'123})),
            R"({"id":"a","tekst":"«q\"»\n","opprettet":"1970-01-01T00:00:00.000Z","oppdatert":"2026-01-01T00:00:00.123Z","slettet":null})");
  EXPECT_EQ(base::json::to_string(deletion_row("a", 1'767'225'600'000)),
            R"({"id":"a","tekst":"","opprettet":"2026-01-01T00:00:00.000Z","oppdatert":"2026-01-01T00:00:00.000Z","slettet":"2026-01-01T00:00:00.000Z"})");
  // Beyond the representable years, the epoch.
  EXPECT_EQ(note_row(Notat{"a", "", INT64_MAX, INT64_MIN}).opprettet, "1970-01-01T00:00:00.000Z");
}

TEST_F(NotesTable, FetchesInChunksOfAHundredValidIds) {
  std::vector<std::string> ids;
  for (int i = 0; i < 250; ++i) ids.push_back(fmt::format("n{:03}", i));
  // Placed inside the first hundred: were it dropped after chunking, the first request would carry
  // 99 ids.
  ids.insert(ids.begin() + 10, "bad id");
  // The rows are n000, n050, n100, n150 and n200, so two, two and one of them fall to the three
  // chunks and each request adds to the result.
  for (int i = 0; i < 250; i += 50)
    backend_.put_row("notat", "user-1",
                     fmt::format(R"({{"id":"n{:03}","tekst":"T","opprettet":null,"oppdatert":"2026-01-01T00:00:00Z","slettet":null}})", i));
  auto notes = fetch_remote_notes(cfg_, kToken, ids);
  ASSERT_TRUE(notes);
  EXPECT_EQ(notes->size(), 5u);
  const auto sent = table_requests();
  ASSERT_EQ(sent.size(), 3u);
  std::vector<std::size_t> sizes;
  for (const auto& r : sent) {
    EXPECT_TRUE(r.query.starts_with("select=id%2Ctekst%2Copprettet%2Coppdatert%2Cslettet&id=in.%28n")) << r.query;
    // %28 is the opening bracket and %2C the comma. Counting starts at the bracket to leave out
    // the commas of the select list, and one more than the commas is the number of ids.
    const std::string_view list = std::string_view(r.query).substr(r.query.find("in.%28"));
    std::size_t commas = 0;
    for (std::size_t at = list.find("%2C"); at != std::string_view::npos; at = list.find("%2C", at + 1)) ++commas;
    sizes.push_back(commas + 1);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
  // %29 closes the list, so the last id is n249 and none was lost at the end of the short chunk.
  EXPECT_TRUE(sent.back().query.ends_with("n249%29"));

  // No valid id: no request.
  const std::vector<std::string> none = {"a.b"};
  EXPECT_TRUE(fetch_remote_notes(cfg_, kToken, none)->empty());
  EXPECT_EQ(table_requests().size(), 3u);
}

TEST_F(NotesTable, UploadsInBatchesByRowsAndBytes) {
  struct Case {
    std::string name;
    std::vector<NotatRad> rows;
    std::vector<std::size_t> batches;
  };
  // The same ids are used in every case, so later cases write over rows that earlier ones stored.
  auto small = [](std::size_t n) {
    std::vector<NotatRad> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back(note_row(Notat{fmt::format("r{:03}", i), "x", 0, 0}));
    return rows;
  };
  std::vector<NotatRad> big = small(3);
  // The big row stands between two small ones: it closes the batch before it and fills its own, so
  // the row after it starts a third.
  big[1].tekst = std::string(600'000, 'y');
  // Rows of about 200,000 bytes: two fit under the limit, the third does not.
  std::vector<NotatRad> wide = small(3);
  // With the other members each row is a little over 200,000 bytes: two come to about 400,000,
  // under 524,288, and a third would make about 600,000.
  for (auto& r : wide) r.tekst = std::string(200'000, 'z');
  const std::vector<Case> cases = {
      {"none", {}, {}},
      {"201 small rows", small(201), {200, 1}},
      {"a 600,000-byte row alone", big, {1, 1, 1}},
      {"by measured bytes", wide, {2, 1}},
  };
  for (const auto& c : cases) {
    // The fake keeps the requests of all the cases, so only those from this index on belong to the
    // current one.
    const std::size_t before = table_requests().size();
    ASSERT_TRUE(upload_note_rows(cfg_, kToken, c.rows)) << c.name;
    const auto sent = table_requests();
    std::vector<std::size_t> batches;
    for (std::size_t i = before; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].method, "POST");
      EXPECT_EQ(sent[i].query, "on_conflict=user_id%2Cid");
      EXPECT_EQ(sent[i].header("prefer"), "resolution=merge-duplicates,return=minimal");
      // Parsing the body shows that each batch is a complete array with both its brackets.
      auto body = base::json::parse(sent[i].body);
      ASSERT_TRUE(body && body->is_array()) << c.name;
      batches.push_back(body->size());
    }
    EXPECT_EQ(batches, c.batches) << c.name;
  }
  // The table holds one row per id: a row sent again replaces its earlier self.
  EXPECT_EQ(backend_.table_rows("notat", "user-1").size(), 201u);
}

// The same status must give the same code in all three calls: the two reads go out as GET, the
// upload as POST.
TEST_F(NotesTable, FailureCodes) {
  const std::pair<int, std::string_view> cases[] = {{401, "innlogging"}, {403, "innlogging"}, {404, "ingen_tabell"},
                                                    {402, "server"},     {503, "server"},     {400, "server"}};
  const std::vector<std::string> ids = {"a"};
  const std::vector<NotatRad> rows = {deletion_row("a", 0)};
  for (const auto& [status, code] : cases) {
    for (const char* method : {"GET", "POST"}) {
      backend_.intercept(method, "/rest/v1/notat", [status = status](const fakes::RecordedRequest&, std::size_t) {
        // The body is a valid empty array, so the failure can only come from the status.
        return std::optional(fakes::BackendReply::json(status, "[]"));
      });
    }
    EXPECT_EQ(list_remote_heads(cfg_, kToken).error(), code) << status;
    EXPECT_EQ(fetch_remote_notes(cfg_, kToken, ids).error(), code) << status;
    EXPECT_EQ(upload_note_rows(cfg_, kToken, rows).error(), code) << status;
  }
  // An object where rows are expected.
  backend_.intercept("GET", "/rest/v1/notat", [](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(200, R"({"rows":[]})"));
  });
  EXPECT_EQ(list_remote_heads(cfg_, kToken).error(), "server");
  // An answer past the body's cap came whole from the server: its fault, not the network's.
  backend_.intercept("GET", "/rest/v1/notat", [](const fakes::RecordedRequest&, std::size_t) {
    // 64u << 20 is 67,108,864 spaces, or 67,108,866 bytes with the brackets. The text is still a
    // valid empty array, so its size alone makes it fail.
    return std::optional(fakes::BackendReply::json(200, "[" + std::string(64u << 20, ' ') + "]"));
  });
  EXPECT_EQ(list_remote_heads(cfg_, kToken).error(), "server");
  EXPECT_EQ(fetch_remote_notes(cfg_, kToken, ids).error(), "server");
  // The first failing chunk fails the fetch; the first failing batch ends the upload.
  backend_.intercept("GET", "/rest/v1/notat", second_fails());
  std::vector<std::string> many;
  // 300 ids make three chunks. The second fails, and the caller gets the error without the notes
  // of the first.
  for (int i = 0; i < 300; ++i) many.push_back(fmt::format("m{}", i));
  EXPECT_EQ(fetch_remote_notes(cfg_, kToken, many).error(), "server");
  backend_.intercept("POST", "/rest/v1/notat", second_fails());
  std::vector<NotatRad> three_batches;
  // 401 rows make batches of 200, 200 and 1. The second fails, and the 200 rows found in the table
  // below are the first batch; a third batch sent anyway would make them 201.
  for (int i = 0; i < 401; ++i) three_batches.push_back(deletion_row(fmt::format("d{}", i), 0));
  EXPECT_EQ(upload_note_rows(cfg_, kToken, three_batches).error(), "server");
  EXPECT_EQ(backend_.table_rows("notat", "user-1").size(), 200u);
  // An unknown token is the fake's own 401.
  backend_.intercept("GET", "/rest/v1/notat", nullptr);
  EXPECT_EQ(list_remote_heads(cfg_, "s3cr-other").error(), "innlogging");
}

TEST_F(NotesTable, NoCompleteAnswerWithinTwentySecondsIsNett) {
  base::ManualClock clock;
  const konto::BackendConfig cfg{backend_.base_url(), std::string(fakes::FakeBackend::kKey), &clock};
  // Shared by the test and the intercept, so the gate lives as long as either needs it.
  auto hold = std::make_shared<fakes::Gate>();
  backend_.intercept("GET", "/rest/v1/notat", [hold](const fakes::RecordedRequest&, std::size_t) {
    return std::optional(fakes::BackendReply::json(200, "[]").with_head_held(hold));
  });
  // Filled by the reader thread and looked at only after join(), so it needs no lock.
  std::optional<base::Result<std::vector<NotatHode>, TableError>> result;
  std::thread reader([&] { result = list_remote_heads(cfg, kToken); });
  // Waits until the request has reached the held answer; moving the clock earlier could use up the
  // time before the request had begun.
  hold->wait_reached();
  // The two steps add up to twenty seconds on the manual clock, so the test does not wait for them
  // in real time.
  clock.advance(19s);
  clock.advance(1s);
  // The reader has to finish while the answer is still held, which shows that the time limit ended
  // the request. The gate is opened afterwards to let the fake's answer go.
  reader.join();
  hold->open();
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(), "nett");
}

// An address that does not parse would give "server" from notes_table_url. This one parses, so
// "nett" shows that it was refused at the later step, when the request was to be sent.
TEST(NotesTablePolicy, ARefusedAddressSendsNothing) {
  fakes::FakeBackend backend;
  const konto::BackendConfig cfg{"http://backend.example", std::string(fakes::FakeBackend::kKey), nullptr};
  EXPECT_EQ(list_remote_heads(cfg, kToken).error(), "nett");
  EXPECT_TRUE(backend.requests().empty());
}

}  // namespace notes_table_test
}  // namespace kvisl::notat
