// The hosted back end's client against the fake: the policy before any traffic, the frame of
// every request, the time limit on a manual clock, error answers and the token and user records.
#include "2_tools/konto/backend.hpp"

#include <gtest/gtest.h>

#include "fake_raw.hpp"
#include "base/json.hpp"
#include "konto_fixture.hpp"

namespace kvisl::konto {
namespace {

using namespace std::chrono_literals;
using konto_test::config_for;
using konto_test::run;

// The order of the members matters: `cfg_` is built from `backend_`, and since members are
// destroyed in reverse, the runtime and its workers end before the fake they talk to.
class Backend : public testing::Test {
 protected:
  fakes::FakeBackend backend_;
  base::Runtime rt_{{.workers = 2}};
  BackendConfig cfg_ = config_for(backend_);

  // Every test of this fixture also fails on a fault the fake noted. The streamed front() is
  // evaluated only when the expectation fails, so it is not called on an empty list.
  void TearDown() override { EXPECT_TRUE(backend_.faults().empty()) << backend_.faults().front(); }
};

TEST_F(Backend, AddressesOffTheAccountListOrWithAUserAreBlockedWithoutTraffic) {
  for (std::string base : {std::string("https://elsewhere.example"), std::string("http://example.org"),
                           "http://user:s3cr-pw@" + backend_.base_url().substr(7)}) {
    SCOPED_TRACE(base);
    // The configuration names the same base as the request, so the refusal cannot come from the
    // two being different.
    BackendConfig cfg{base, cfg_.key, nullptr};
    auto answer = run(rt_, backend_request(cfg, base + "/auth/v1/user", "GET", nullptr, std::nullopt));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), BackendError::blocked());
  }
  // The third address leads to this fake, so a request let through in that case would show up
  // here.
  EXPECT_TRUE(backend_.requests().empty());
}

TEST_F(Backend, HeadersComeInOrderWithTheKeyAndAnEmptyLengthWithoutABody) {
  // Byte-exact on the wire: the raw fake keeps the headers in the order they came.
  fakes::FakeRawServer raw([](const fakes::RawRequest&) {
    return fakes::RawReply::bytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  });
  // The base must not end in a slash, because the paths given to project_url start with one.
  BackendConfig cfg{raw.url("/").substr(0, raw.url("/").size() - 1), cfg_.key, nullptr};
  auto plain = run(rt_, backend_request(cfg, project_url(cfg, "/auth/v1/user"), "GET", nullptr, std::nullopt));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->text, "{}");
  base::json::Value body = base::json::Value::object();
  body.set("x", 1);
  ASSERT_TRUE(run(rt_, backend_request(cfg, project_url(cfg, "/auth/v1/logout"), "POST", nullptr, "s3cr-bearer")));
  ASSERT_TRUE(run(rt_, backend_request(cfg, project_url(cfg, "/auth/v1/user"), "PUT", &body, "s3cr-bearer")));

  const auto requests = raw.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Keeps the order of arrival but drops other headers the transport may add, such as Host. The
  // names are compared with their exact case, so a header sent as "accept" would be missing from
  // the list and fail the test.
  const auto ours = [](const fakes::RawRequest& r) {
    std::vector<std::string> out;
    for (const auto& [name, value] : r.headers)
      if (name == "apikey" || name == "Accept" || name == "Authorization" || name == "Content-Type" ||
          name == "Content-Length")
        out.push_back(name + ": " + value);
    return out;
  };
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(ours(requests[0]), (std::vector<std::string>{"apikey: " + cfg_.key, "Accept: application/json",
                                                         "Content-Length: 0"}));
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(ours(requests[1]), (std::vector<std::string>{"apikey: " + cfg_.key, "Accept: application/json",
                                                         "Authorization: Bearer s3cr-bearer", "Content-Length: 0"}));
  EXPECT_EQ(requests[2].method, "PUT");
  EXPECT_EQ(requests[2].body, R"({"x":1})");
  const auto third = ours(requests[2]);
  // Guards the `begin() + 4` below. Only the first four headers are compared for the request with
  // a body; a Content-Length after them is left unchecked.
  ASSERT_GE(third.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(third.begin(), third.begin() + 4),
            (std::vector<std::string>{"apikey: " + cfg_.key, "Accept: application/json",
                                      "Authorization: Bearer s3cr-bearer", "Content-Type: application/json"}));
}

TEST_F(Backend, AnAnswerNotDoneWithinFifteenSecondsIsNetwork) {
  base::ManualClock clock;
  BackendConfig cfg = config_for(backend_, &clock);
  auto hold = std::make_shared<fakes::Gate>();
  backend_.script_token("refresh_token", {fakes::BackendReply::json(200, "{}").with_head_held(hold)});
  auto h = rt_.spawn(refresh_session(cfg, "s3cr-refresh"));
  // The clock may move only once the request has got as far as the held answer. Advanced earlier,
  // it could pass before the time limit had begun to count.
  hold->wait_reached();
  clock.advance(14s);
  EXPECT_FALSE(h.is_finished());
  // 14 s and 1 s make exactly 15 s, so the limit has to strike at the fifteenth second, not after
  // it.
  clock.advance(1s);
  auto result = std::move(h).wait().value();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), BackendError::network());
  // The client has given up, but the fake still holds its answer; opening the gate keeps it from
  // waiting on.
  hold->open();
}

TEST_F(Backend, ErrorAnswersDecodeToOneCode) {
  struct Case {
    std::uint16_t status;
    std::string body;
    BackendError want;
  };
  // The statuses 429, 408 and 503 give unavailable whatever the body says, so the readable code in
  // the first case is dropped. For the rest, "error_code" goes before "error", and an empty
  // "error_code" does not fall back to "error": the result has no code. A body that is not strict
  // JSON (a repeated key, text after the object, HTML) or a code that is not a string costs only
  // the code; the status is kept.
  const Case cases[] = {
      {429, R"({"error_code":"over_request_rate_limit"})", BackendError::unavailable(429)},
      {408, "", BackendError::unavailable(408)},
      {503, "{}", BackendError::unavailable(503)},
      {400, R"({"error":"invalid_grant","error_description":"x"})", BackendError::rejected(400, "invalid_grant")},
      {400, R"({"error":"invalid_grant","error_code":"refresh_token_already_used"})",
       BackendError::rejected(400, "refresh_token_already_used")},
      {400, R"({"error":"invalid_grant","error_code":""})", BackendError::rejected(400, std::nullopt)},
      {400, R"({"error":"","error_code":null})", BackendError::rejected(400, std::nullopt)},
      {404, "<html><body>Not Found</body></html>", BackendError::rejected(404, std::nullopt)},
      {400, R"({"error_code":"a","error_code":"b"})", BackendError::rejected(400, std::nullopt)},
      {422, R"({"error_code":7})", BackendError::rejected(422, std::nullopt)},
      {401, R"({"error_code":"bad_jwt"} x)", BackendError::rejected(401, std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(backend_error(c.status, c.body), c.want);
  }
  // The same through the wire, with the body in the charset the answer names.
  backend_.script_token("refresh_token",
                        {fakes::BackendReply::json(400, "{\"error_code\":\"caf\xe9\"}")
                             .with_header("Content-Type", "application/json; charset=ISO-8859-1"),
                         fakes::BackendReply::json(400, "{\"error_code\":\"caf\xe9\"}")});
  // The scripted answers are used in order. This one names ISO-8859-1, where the byte E9 is "é".
  auto latin = run(rt_, refresh_session(cfg_, "s3cr-refresh"));
  EXPECT_EQ(latin.error(), BackendError::rejected(400, "caf\u00e9"));
  // Now the same byte comes without that charset. In UTF-8, E9 opens a three-byte sequence that
  // the following quote does not continue, so U+FFFD takes its place, while the quote still closes
  // the string and the code can be read.
  auto broken = run(rt_, refresh_session(cfg_, "s3cr-refresh"));
  EXPECT_EQ(broken.error(), BackendError::rejected(400, "caf\uFFFD"));
}

// The wording matters outside the tests too: the account deletion writes this text into its log
// line when the back end fails.
TEST_F(Backend, TheDebugTextNamesTheKindAndItsFields) {
  EXPECT_EQ(BackendError::network().debug_text(), "Network");
  EXPECT_EQ(BackendError::rejected(400, "invalid_grant").debug_text(),
            "Rejected { status: 400, code: Some(\"invalid_grant\") }");
  EXPECT_EQ(BackendError::rejected(404, std::nullopt).debug_text(), "Rejected { status: 404, code: None }");
  EXPECT_EQ(BackendError::unavailable(503).debug_text(), "Unavailable { status: 503 }");
  EXPECT_EQ(BackendError::bad_response().debug_text(), "BadResponse");
  EXPECT_EQ(BackendError::blocked().debug_text(), "Blocked");
}

TEST(BackendRecords, TokenAnswersAreReadStrictly) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Unknown keys, spaces and a negative "expires_in" pass, and null for an optional field counts
  // as absent. Both tokens must be there and not empty. Numbers must be written as integers, so
  // 3600.0 fails although its value is whole. 9223372036854775808 is one more than a signed 64-bit
  // integer holds, while the same digits with a minus are its lowest value and pass. "user" may be
  // null, but a user needs an "id", and its "user_metadata" may not be null.
  const Case cases[] = {
      {R"({"access_token":"a","refresh_token":"r"})", true},
      {R"( { "refresh_token" : "r" , "access_token" : "a", "expires_in": -5, "other": [1] } )", true},
      {R"({"access_token":"a","refresh_token":"r","expires_at":null,"user":null})", true},
      {R"({"access_token":"","refresh_token":"r"})", false},
      {R"({"access_token":"a","refresh_token":""})", false},
      {R"({"access_token":"a"})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600.5})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_in":3600.0})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_at":9223372036854775808})", false},
      {R"({"access_token":"a","refresh_token":"r","expires_at":-9223372036854775808})", true},
      {R"({"access_token":"a","access_token":"b","refresh_token":"r"})", false},
      {R"({"access_token":"a","refresh_token":"r"} {})", false},
      {R"({"access_token":"a","refresh_token":"r","user":{"email":"x"}})", false},
      {R"({"access_token":"a","refresh_token":"r","user":{"id":"u","user_metadata":null}})", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_token_response(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok);
    if (!parsed) {
      EXPECT_EQ(parsed.error(), BackendError::bad_response());
    }
  }
  // The two raw strings join into one JSON text.
  auto full = parse_token_response(
      R"({"access_token":"a","refresh_token":"r","expires_in":60,"expires_at":1700000060,)"
      R"("user":{"id":"u","email":"e","user_metadata":{"fornavn":"Ada","kvisla_notat_synk":true,"name":null}}})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->expires_in, 60);
  EXPECT_EQ(full->expires_at, 1700000060);
  ASSERT_TRUE(full->user);
  EXPECT_EQ(full->user->id, "u");
  EXPECT_EQ(full->user->email, "e");
  EXPECT_EQ(full->user->user_metadata.fornavn, "Ada");
  EXPECT_EQ(full->user->user_metadata.kvisla_notat_synk, true);
  EXPECT_FALSE(full->user->user_metadata.name);

  // Metadata left out gives the default record, unlike the explicit null refused in the table
  // above.
  auto bare = parse_user(R"({"id":"u"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->user_metadata, UserMetadata{});
  EXPECT_FALSE(parse_user(R"({"email":"e"})"));
  EXPECT_TRUE(parse_user_metadata(R"({"given_name":"Ada","x":1})"));
}

TEST_F(Backend, ARefreshSendsItsGrantAndTokenAndReadsTheSession) {
  backend_.script_token("refresh_token", {fakes::BackendReply::json(200, fakes::token_json({.access_token = "s3cr-A"}))});
  auto session = run(rt_, refresh_session(cfg_, "s3cr-refresh"));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->access_token, "s3cr-A");
  // The test sets only the access token; this id is the default that token_json fills in.
  EXPECT_EQ(session->user->id, "user-1");
  // Taken while the refresh is the only request so far, hence index 0.
  const auto sent = backend_.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.query, "grant_type=refresh_token");
  EXPECT_EQ(sent.body, R"({"refresh_token":"s3cr-refresh"})");
  // The grant is form-encoded, a space as "+" and "&" as "%26", so its text cannot start another
  // query parameter.
  EXPECT_EQ(token_url(cfg_, "a b&c"), cfg_.base + "/auth/v1/token?grant_type=a+b%26c");

  // A success whose body is not a session, and a server function's answer text as it came.
  backend_.script_token("refresh_token", {fakes::BackendReply::json(200, "[]")});
  // A 200 alone is not enough: a body that is no session gives BadResponse, not an empty session.
  EXPECT_EQ(run(rt_, refresh_session(cfg_, "s3cr-refresh")).error(), BackendError::bad_response());
  backend_.script("POST", "/rest/v1/rpc/f", {fakes::BackendReply::json(200, "[1, 2]"),
                                             fakes::BackendReply::json(500, "{}")});
  base::json::Value args = base::json::Value::object();
  // The space inside "[1, 2]" must survive, which shows that the answer is handed on as text and
  // not parsed and written again.
  EXPECT_EQ(run(rt_, backend_rpc(cfg_, project_url(cfg_, "/rest/v1/rpc/f"), args, "s3cr-bearer")).value(), "[1, 2]");
  EXPECT_EQ(run(rt_, backend_rpc(cfg_, project_url(cfg_, "/rest/v1/rpc/f"), args, std::nullopt)).error(),
            BackendError::unavailable(500));
}

TEST(BackendBuild, TheBuildsAddressAndKeyHaveTheirShape) {
  // A failure prints the length here, not the key.
  EXPECT_EQ(publishable_key().size(), 46u);
  const std::string& base = default_backend_config().base;
  // rfind with position 0 can match only at the start, so this is a prefix test. Plain http passes
  // only for an address on this computer.
  EXPECT_TRUE(base.rfind("https://", 0) == 0 || base.rfind("http://127.0.0.1", 0) == 0) << base;
}

}  // namespace
}  // namespace kvisl::konto
