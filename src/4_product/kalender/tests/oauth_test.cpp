// The OAuth pieces: refused answers, token answers, granted scopes, the address in the ID token,
// the forms, the requests against the fake, and the store step.
#include <gtest/gtest.h>

#include "base/encoding.hpp"
#include "kalender_fixture.hpp"
#include "4_product/kalender/oauth.hpp"
#include "2_tools/konto/errors.hpp"

namespace kalender_test {
namespace {

using kal::RequestError;
using Op = platform::SimulatedCredentialStore::Op;

// The status decides first: 503, 429 and 408 become unavailable whatever the body says, so the
// code "x" beside 503 is dropped. Other statuses become rejected, with the code taken from the
// body when one can be read there.
TEST(CalendarOAuth, RefusedAnswersCarryTheProvidersCode) {
  struct Case {
    std::uint16_t status;
    std::string body;
    RequestError error;
  };
  // The code is looked for in three places: "error" as a string, then "code" inside an "error"
  // object, then "status" inside it. The 401 body holds both and "code" wins over "x"; the 403
  // body has only "status". Plain text, a number or a top-level array gives rejected without a
  // code, not a failure of its own.
  const Case cases[] = {
      {503, R"({"error":"x"})", RequestError::unavailable(503)},
      {429, "", RequestError::unavailable(429)},
      {408, "", RequestError::unavailable(408)},
      {400, R"({"error":"invalid_grant"})", RequestError::rejected(400, "invalid_grant")},
      {401, R"({"error":{"code":"InvalidAuthenticationToken","status":"x"}})",
       RequestError::rejected(401, "InvalidAuthenticationToken")},
      {403, R"({"error":{"status":"PERMISSION_DENIED"}})", RequestError::rejected(403, "PERMISSION_DENIED")},
      {400, "plain text", RequestError::rejected(400, std::nullopt)},
      {400, R"({"error":7})", RequestError::rejected(400, std::nullopt)},
      {404, R"(["error"])", RequestError::rejected(404, std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(kal::reply_error(c.status, c.body), c.error);
  }
}

TEST(CalendarOAuth, TokenAnswersScopesAndTheAddressInTheIdToken) {
  // An answer needs exactly one access_token and nothing after the closing brace. Unknown keys are
  // skipped, and a null refresh_token reads as none.
  EXPECT_FALSE(kal::parse_tokens(R"({"expires_in":5})"));
  EXPECT_FALSE(kal::parse_tokens(R"({"access_token":"a","access_token":"b"})"));
  EXPECT_FALSE(kal::parse_tokens(R"({"access_token":"a"} x)"));
  auto extra = kal::parse_tokens(R"({"access_token":"a","ext_expires_in":1,"refresh_token":null})");
  ASSERT_TRUE(extra);
  EXPECT_FALSE(extra->refresh_token);
  // The record may also come as an array with its values by position: here the access token, the
  // refresh token and the lifetime, then two nulls.
  EXPECT_TRUE(kal::parse_tokens(R"(["a","r",5,null,null])"));

  // Builds a token answer in which only the scope is set, so each line below tests the scope rule
  // alone.
  const auto granted = [](std::optional<std::string> scope, kal::Leverandor l) {
    kal::Tokens t;
    t.scope = std::move(scope);
    return kal::scope_granted(t, l);
  };
  using L = kal::Leverandor;
  // An answer without a scope counts as granted, for both providers; only a scope list that lacks
  // the calendar refuses.
  EXPECT_TRUE(granted(std::nullopt, L::Microsoft));
  EXPECT_TRUE(granted("openid Calendars.ReadBasic", L::Microsoft));
  EXPECT_TRUE(granted("openid https://graph.microsoft.com/CALENDARS.READ", L::Microsoft));
  // Scopes are compared as whole words. Calendars.ReadWrite begins with Calendars.Read but is
  // another scope and does not count.
  EXPECT_FALSE(granted("openid Calendars.ReadWrite email", L::Microsoft));
  EXPECT_TRUE(granted(std::nullopt, L::Google));
  EXPECT_FALSE(granted("openid email", L::Google));
  // A no-break space parts two scopes as a plain space does. Google's scope must match in letter
  // case, while Microsoft's may differ, as CALENDARS.READ above shows.
  EXPECT_TRUE(granted("openid\u00a0https://www.googleapis.com/auth/calendar.events.readonly", L::Google));
  EXPECT_FALSE(granted("https://www.googleapis.com/auth/calendar.events.READONLY", L::Google));

  // The address is trimmed and put in lower case, so it can later be compared with the addresses
  // of participants.
  EXPECT_EQ(kal::email_from_id_token(fakes::id_token_with(R"({"email":"  Me@Example.NO "})")), "me@example.no");
  EXPECT_EQ(kal::email_from_id_token(fakes::id_token_with(R"({"preferred_username":"me@example.no"})")),
            "me@example.no");
  // preferred_username stands in when there is no email, but only when it looks like an address:
  // "me" has no @ and gives nothing.
  EXPECT_EQ(kal::email_from_id_token(fakes::id_token_with(R"({"preferred_username":"me"})")), std::nullopt);
  EXPECT_EQ(kal::email_from_id_token("no-dot"), std::nullopt);
  EXPECT_EQ(kal::email_from_id_token("a.!!!.c"), std::nullopt);
  // Padding is taken off before decoding; no second dot reads to the end.
  const std::string payload = base::base64url_encode(std::string_view(R"({"email":"a@b.no"})"));
  EXPECT_EQ(kal::email_from_id_token("h." + payload + "=="), "a@b.no");
}

TEST(CalendarOAuth, TheExchangeFormsOfBothProviders) {
  kal::ClientConfig ms{"client-ms", std::nullopt, kal::Leverandor::Microsoft};
  kal::ClientConfig google{"client-g", std::nullopt, kal::Leverandor::Google};
  auto form = kal::exchange_form(ms, "s3cr-code", "verifier", "http://127.0.0.1:1/callback");
  // Microsoft's form has six fields with the scope last. Google's has five, and a sixth,
  // client_secret, only when the configuration holds one.
  ASSERT_EQ(form.size(), 6u);
  EXPECT_EQ(form[5], (std::pair<std::string, std::string>{"scope", std::string(kal::kMicrosoftScopes)}));
  // The lengths pin the scope constants, so an accidental edit to either text fails here.
  EXPECT_EQ(kal::kMicrosoftScopes.size(), 75u);
  EXPECT_EQ(kal::kGoogleCalendarScope.size(), 56u);
  EXPECT_EQ(kal::exchange_form(google, "c", "v", "r").size(), 5u);
  google.client_secret = "s3cr-secret";
  EXPECT_EQ(kal::exchange_form(google, "c", "v", "r").back().first, "client_secret");
  // Form encoding differs from plain percent encoding: a space becomes +, while * - . and _ stay.
  // The slash and the tilde are escaped, and "ø" becomes its two UTF-8 bytes, C3 and B8.
  EXPECT_EQ(kal::encode_form({{"a b", "x/y*z-._~"}, {"n", "ø"}}), "a+b=x%2Fy*z-._%7E&n=%C3%B8");
}

TEST_F(Calendar, TokenRequestsAgainstTheFake) {
  auto& state = make_state();
  // The fake gives these answers in order, one for each token request, so the order of the four
  // calls below matters: tokens, a refusal, a body that is not JSON, and JSON without an
  // access_token.
  cal_.script_tokens({fakes::CalendarTokenReply::tokens({.access_token = "s3cr-a", .refresh_token = "s3cr-r"}),
                      fakes::CalendarTokenReply::error(400, "invalid_grant"),
                      fakes::CalendarTokenReply::raw(200, "<html>"),
                      fakes::CalendarTokenReply::raw(200, R"({"token_type":"Bearer"})")});
  auto ok = run(rt_, kal::refresh_tokens(state.config(), kal::Leverandor::Microsoft, "s3cr-old"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->access_token, "s3cr-a");
  const auto form = cal_.token_forms().at(0);
  EXPECT_EQ(form.at("grant_type"), "refresh_token");
  EXPECT_EQ(form.at("refresh_token"), "s3cr-old");
  EXPECT_EQ(form.at("client_id"), "client-ms");
  const auto sent = cal_.requests().at(0);
  EXPECT_EQ(sent.header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(sent.header("accept"), "application/json");
  EXPECT_EQ(run(rt_, kal::refresh_tokens(state.config(), kal::Leverandor::Google, "s3cr-old")).error(),
            RequestError::rejected(400, "invalid_grant"));
  EXPECT_EQ(cal_.token_forms().at(1).at("client_secret"), "s3cr-client-secret");
  // Status 200 is not enough: a page of HTML and an object lacking access_token both end as
  // bad_response, not as a refusal by the provider.
  EXPECT_EQ(run(rt_, kal::refresh_tokens(state.config(), kal::Leverandor::Google, "s3cr-old")).error(),
            RequestError::bad_response());
  EXPECT_EQ(run(rt_, kal::refresh_tokens(state.config(), kal::Leverandor::Google, "s3cr-old")).error(),
            RequestError::bad_response());

  // An address the policy refuses is never asked.
  kal::CalendarConfig blocked = state.config();
  // The change is made to a copy, so the requests after this one still go to the fake's own
  // address.
  blocked.endpoints = kal::CalendarEndpoints::all_at("http://calendar.example");
  EXPECT_EQ(run(rt_, kal::refresh_tokens(blocked, kal::Leverandor::Google, "s3cr-old")).error(), RequestError::blocked());
  // With the fake stopped nothing answers, which gives the network error here and the logged
  // Network in the revocation below.
  cal_.stop();
  EXPECT_EQ(run(rt_, kal::refresh_tokens(state.config(), kal::Leverandor::Google, "s3cr-old")).error(),
            RequestError::network());

  // The revocation logs a failed request and nothing else.
  run(rt_, kal::revoke_google_token(state.config(), "s3cr-old"));
  EXPECT_TRUE(log_->contains("kalender: revoke skipped (Network)"));
}

TEST_F(Calendar, StoringAConnectionReplacesTheStateInOneStepOrNotAtAll) {
  auto& state = make_state();
  connect_in_memory(kal::Leverandor::Google, "s3cr-earlier", std::nullopt);
  state.lock()->hendelser.push_back({"old", "", 1, 2, {}, 0});
  const auto generation = state.generation.load();

  kal::Tokens tokens;
  tokens.access_token = "s3cr-access";
  // Without a refresh token the connection could not be renewed later, so an answer lacking one is
  // refused as a server error before anything is written.
  EXPECT_EQ(kal::store_connection(state, tokens, kal::Leverandor::Microsoft).error(), kvisl::konto::AuthError::Server);
  tokens.refresh_token = "s3cr-refresh";
  // A lifetime of the largest 64-bit number of seconds has no expiry time that can be represented,
  // so it must be refused instead of overflowing.
  tokens.expires_in = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(kal::store_connection(state, tokens, kal::Leverandor::Microsoft).error(), kvisl::konto::AuthError::Internal);
  tokens.expires_in = 0;
  // Makes the next credential write fail once; the store further down succeeds again. The 5 given
  // here appears in the log as -2147024891.
  system_.fail(Op::Write, 5, 1);
  EXPECT_EQ(kal::store_connection(state, tokens, kal::Leverandor::Microsoft).error(), kvisl::konto::AuthError::Keychain);
  EXPECT_TRUE(log_->contains("kalender: credential write failed (-2147024891)"));
  {
    // After three refused attempts the earlier token, the event and the generation are all as
    // before. The braces release the lock before the next store_connection, which changes the same
    // fields.
    auto fields = state.lock();
    EXPECT_EQ(fields->lagret->refresh_token, "s3cr-earlier");
    EXPECT_EQ(fields->hendelser.size(), 1u);
    EXPECT_EQ(state.generation.load(), generation);
  }

  tokens.id_token = fakes::id_token_with(R"({"email":"Me@Example.no"})");
  ASSERT_TRUE(kal::store_connection(state, tokens, kal::Leverandor::Microsoft));
  auto fields = state.lock();
  EXPECT_EQ(fields->lagret, (kal::Lagret{1, kal::Leverandor::Microsoft, "s3cr-refresh", "me@example.no"}));
  EXPECT_TRUE(fields->hendelser.empty());
  EXPECT_EQ(fields->access_token, "s3cr-access");
  // The answer said expires_in 0, yet the expiry lies 3600 seconds after the start: a zero
  // lifetime is taken as one hour.
  EXPECT_EQ(fields->access_expiry, kStart + 3600s);
  // The generation rises by exactly one for a stored connection, together with the clearing of the
  // old connection's events.
  EXPECT_EQ(state.generation.load(), generation + 1);
  EXPECT_EQ(system_.peek(kTarget)->blob,
            R"({"v":1,"leverandor":"microsoft","refresh_token":"s3cr-refresh","epost":"me@example.no"})");
}

}  // namespace
}  // namespace kalender_test
