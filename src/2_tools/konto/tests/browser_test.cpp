// The browser sign-in with raw sockets as the browser: the authorize addresses, the secrets of
// one attempt, the request rules of the loopback server, a silent and a trickling peer, the cancel
// and the deadline, the code exchange against the fake back end, and what the log never holds.
// These tests listen on a free port of the system; the fixed ports are ports_test's.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "browser_fixture.hpp"
#include "base/crypto.hpp"
#include "base/log.hpp"

namespace kvisl::konto {
namespace {

using namespace std::chrono_literals;
using fakes::BackendReply;
using konto_test::Callback;
using konto_test::callback_of;
using konto_test::round_trip;
using konto_test::get_line;
using konto_test::query_value;

// Each address is compared as one whole string, so the order of the parameters is pinned as well
// as their values. The redirect has its colons and slashes percent-encoded, while the hyphen and
// underscore of the challenge pass through as they are.
TEST(BrowserSignInAddress, AuthorizeQueriesOfTheThreeProviders) {
  const BackendConfig config{"https://project.example", "key"};
  const std::string redirect = "http://127.0.0.1:48711/callback/n0nce";
  // The text all three providers share, with a placeholder for the provider name. fmt::runtime is
  // needed below because this string is not a compile-time constant.
  const std::string start =
      "https://project.example/auth/v1/authorize?provider={}&redirect_to=http%3A%2F%2F127.0.0.1%3A48711%2Fcallback%"
      "2Fn0nce&code_challenge=ch_al-lenge&code_challenge_method=s256";
  EXPECT_EQ(authorize_url(config, AuthProvider::Google, redirect, "ch_al-lenge"),
            fmt::format(fmt::runtime(start), "google") + "&prompt=select_account");
  // Microsoft goes out under the name azure and asks for the email scope before the account
  // prompt.
  EXPECT_EQ(authorize_url(config, AuthProvider::Microsoft, redirect, "ch_al-lenge"),
            fmt::format(fmt::runtime(start), "azure") + "&scopes=email&prompt=select_account");
  // Apple gets no account prompt, and the space between its two scopes is written as a plus sign.
  EXPECT_EQ(authorize_url(config, AuthProvider::Apple, redirect, "ch_al-lenge"),
            fmt::format(fmt::runtime(start), "apple") + "&scopes=name+email");
}

TEST(BrowserSignInAddress, VerifierChallengeAndNonce) {
  // The worked example of the PKCE standard.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // The argument counts random bytes, not characters. 32 bytes are 256 bits, at 6 bits a character
  // 43 characters without padding; 24 bytes are 192 bits, exactly 32 characters. A SHA-256 digest
  // is 32 bytes too, so the challenge is again 43 long.
  const std::string verifier = random_url_token(32);
  const std::string nonce = random_url_token(24);
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_EQ(code_challenge(verifier).size(), 43u);
  // The challenge is the SHA-256 of the verifier's text, checked with the other library.
  const base::Sha256Digest digest = base::sha256(verifier);
  EXPECT_EQ(code_challenge(verifier), base::base64url_encode(std::span<const std::uint8_t>(digest)));
  // Plus, slash and equals belong to ordinary base64. In a path or a form-decoded query they would
  // change meaning or need escaping, so none of the three values may hold them.
  for (const std::string& t : {verifier, nonce, code_challenge(verifier)})
    EXPECT_EQ(t.find_first_of("+/="), std::string::npos) << t;
  // Two draws of 192 random bits do not meet in practice, so an equal pair would mean a generator
  // that repeats itself.
  EXPECT_NE(random_url_token(24), nonce);
}

TEST(BrowserSignInAddress, PageLanguageFromTheInterfaceLanguage) {
  // The accepted rows begin with nb, no or nn in either case, whatever follows. "n" is too short
  // to tell, and "bn" and "xnb" show that the letters count only in that order and at the start.
  const std::pair<std::string_view, bool> cases[] = {{"nb", true},  {"NO", true},  {"nn-NO", true}, {"Nb_no", true},
                                                     {"n", false},  {"", false},   {"en", false},  {"sv", false},
                                                     {"bn", false}, {"xnb", false}};
  for (const auto& [language, nb] : cases) EXPECT_EQ(norwegian_pages(language), nb) << language;
}

// ---- the request line

constexpr std::string_view kNonce = "abcdefghijklmnopqrstuvwxyz012345";

// Gives the first line alone, with its line end and no headers, since the verdict rests on that
// line. The defaults form a good request, so a row names only what it spoils.
std::string line_for(std::string_view target, std::string_view method = "GET", std::string_view version = "HTTP/1.1") {
  return fmt::format("{} {} {}\r\n", method, target, version);
}

// Three results are told apart: an outcome, which ends the wait; a page, which answers a stray
// request while the wait goes on; and neither, when the peer is dropped without a word.
TEST(BrowserSignInRequest, RequestLineAndPathRules) {
  const std::string cb = "/callback/" + std::string(kNonce);
  struct Row {
    std::string line;
    std::optional<SignInPage> page;  // none with an outcome: the wait ends
    bool dropped = false;
  };
  // Tabs and runs of spaces separate the words, but there must be exactly three, with GET in
  // capitals and HTTP/1.0 or 1.1. A path of the wrong shape is NotFound, while the right shape
  // with another nonce is LinkExpired. The nonce has 32 characters, and the rows with one more and
  // one fewer show that neither a prefix nor an extension passes.
  const Row rows[] = {
      {line_for(cb + "?code=abc"), std::nullopt},
      {line_for(cb + "?code=abc", "GET", "HTTP/1.0"), std::nullopt},
      {"GET\t" + cb + "?code=abc  HTTP/1.1\r\n\r\n", std::nullopt},
      {line_for(cb + "?code=abc", "get"), SignInPage::NotFound},
      {line_for(cb + "?code=abc", "POST"), SignInPage::NotFound},
      {line_for(cb + "?code=abc", "GET", "HTTP/2"), SignInPage::NotFound},
      {"GET " + cb + "?code=abc HTTP/1.1 extra\r\n", SignInPage::NotFound},
      {"GET " + cb + "?code=abc\r\n", SignInPage::NotFound},
      {line_for("/callback/"), SignInPage::NotFound},
      {line_for(cb + "/more?code=abc"), SignInPage::NotFound},
      {line_for("/other/" + std::string(kNonce) + "?code=abc"), SignInPage::NotFound},
      {line_for("/"), SignInPage::NotFound},
      {line_for("/callback/zbcdefghijklmnopqrstuvwxyz012345?code=abc"), SignInPage::LinkExpired},
      {line_for(cb + "6?code=abc"), SignInPage::LinkExpired},
      {line_for(cb.substr(0, cb.size() - 1) + "?code=abc"), SignInPage::LinkExpired},
      // Not decoded before the comparison.
      {line_for("/callback/%61bcdefghijklmnopqrstuvwxyz012345?code=abc"), SignInPage::LinkExpired},
      {"\r\n", std::nullopt, true},
      {"\n\n\r\n", std::nullopt, true},
      {"", std::nullopt, true},
  };
  for (const Row& row : rows) {
    const RequestVerdict v = judge_request_line(row.line, kNonce);
    if (row.dropped) {
      EXPECT_FALSE(v.outcome || v.page) << row.line;
    } else if (row.page) {
      // A page and an outcome exclude each other here: a stray request that also carried an
      // outcome would end the sign-in for whoever sent it.
      EXPECT_FALSE(v.outcome) << row.line;
      EXPECT_EQ(v.page, row.page) << row.line;
    } else {
      // Fatal, because the lines after it dereference the outcome.
      ASSERT_TRUE(v.outcome) << row.line;
      EXPECT_EQ(v.outcome->kind, CallbackOutcome::Kind::Code) << row.line;
      EXPECT_EQ(v.outcome->code, "abc") << row.line;
    }
  }
}

// An error outranks a code, error_code outranks error in either order, and an empty value counts
// as absent. Of repeated codes the last non-empty one wins, of repeated errors the first. So
// "code=abc&code=" keeps abc, "error=&code=abc" is still a code, and a query with neither is
// refused as no_code.
TEST(BrowserSignInRequest, QueryRules) {
  const std::string cb = "/callback/" + std::string(kNonce);
  struct Row {
    std::string query;
    CallbackOutcome::Kind kind;
    std::string value;  // the code, or the error
    // Compared only in rows that set it; the others leave the description unchecked.
    std::optional<std::string> description = std::nullopt;
  };
  const Row rows[] = {
      {"code=abc", CallbackOutcome::Kind::Code, "abc"},
      {"code=a%2Bb", CallbackOutcome::Kind::Code, "a+b"},
      {"code=a+b", CallbackOutcome::Kind::Code, "a b"},
      {"code=one&code=two", CallbackOutcome::Kind::Code, "two"},
      {"code=abc&code=", CallbackOutcome::Kind::Code, "abc"},
      {"state=x&&code=abc#frag", CallbackOutcome::Kind::Code, "abc"},
      {"error=access_denied&code=abc", CallbackOutcome::Kind::Refused, "access_denied"},
      {"error=access_denied&error_code=bad_oauth_state", CallbackOutcome::Kind::Refused, "bad_oauth_state"},
      {"error_code=bad_oauth_state&error=access_denied", CallbackOutcome::Kind::Refused, "bad_oauth_state"},
      {"error=first&error=second", CallbackOutcome::Kind::Refused, "first"},
      {"error=&code=abc", CallbackOutcome::Kind::Code, "abc"},
      {"code=&error_description=Nope+here", CallbackOutcome::Kind::Refused, "no_code", "Nope here"},
      {"", CallbackOutcome::Kind::Refused, "no_code"},
  };
  for (const Row& row : rows) {
    const RequestVerdict v = judge_request_line(line_for(cb + "?" + row.query), kNonce);
    ASSERT_TRUE(v.outcome) << row.query;
    EXPECT_EQ(v.outcome->kind, row.kind) << row.query;
    // One column serves both kinds, so the kind picks which field of the outcome it is held
    // against.
    EXPECT_EQ(row.kind == CallbackOutcome::Kind::Code ? v.outcome->code : v.outcome->error, row.value) << row.query;
    if (row.description) EXPECT_EQ(v.outcome->description, row.description) << row.query;
  }
  // A target that is no address (a space inside an escape's place) is refused as a bad request.
  const RequestVerdict bad = judge_request_line("GET " + cb + "?code=a\x01 HTTP/1.1\r\n", kNonce);
  // The nonce is right here, so the malformed target gives an outcome and ends the wait, where a
  // stray request would get only a page.
  ASSERT_TRUE(bad.outcome);
  EXPECT_EQ(bad.outcome->error, "bad_request");
}

// ---- whole sign-ins over loopback sockets

class BrowserSignIn : public konto_test::LoggedAccountTest {
 protected:
  // The links hold a pointer back to this record. It is a member because the spawned sign-in goes
  // on calling them after start() has returned.
  konto_test::BrowserRecord browser_;
  // Port 0 lets the system pick a free port, so tests cannot collide on one. The real number is
  // then known only from the redirect in the opened address, which is where opened() reads it.
  BrowserSignInOptions options_{.ports = {0}};

  void SetUp() override {
    LoggedAccountTest::SetUp();
    // By default the exchange succeeds, and a test that needs a failure scripts its own reply. The
    // tokens and the address share a prefix that stands out if they turn up in a log line.
    backend_.script_token("pkce", {BackendReply::json(
                                      200, fakes::token_json({.access_token = "s3cr-access",
                                                              .refresh_token = "s3cr-refresh",
                                                              .email = "s3cr-ada@example.no",
                                                              .metadata = R"({"given_name":"Ada Marie"})"}))});
  }

  using Outcome = base::Result<AuthStatus, AuthError>;
  // Returns at once with the sign-in running on the runtime, which leaves the test's own thread
  // free to play the browser before it calls finish().
  base::JoinHandle<Outcome> start(AuthProvider provider = AuthProvider::Google) {
    return rt_.spawn(auth_start(*state_, hooks(), browser_.links(), provider, options_));
  }
  // The callback of the attempt once its browser has opened.
  Callback opened() {
    // Throws instead of asserting, as gtest's fatal assertions work only in functions that return
    // void. The exception still fails the test, with the reason the wait gave.
    if (auto opened = browser_.await_opened(); !opened) throw std::runtime_error(opened.message());
    // This is the oldest recorded address. A test that starts a second sign-in must clear the
    // record first, or it gets the address of the attempt already over.
    const auto url = browser_.first_opened();
    return callback_of(*url);
  }
  static Outcome finish(base::JoinHandle<Outcome> h) {
    // Two layers of failure: the join fails when the task itself did not complete, which no test
    // expects and so throws; the inner result is the sign-in's own answer and is handed back for
    // checking.
    auto joined = std::move(h).wait();
    if (!joined) throw std::runtime_error("the sign-in task failed");
    return std::move(*joined);
  }
  // The wait on a handle, with the time it took.
  static std::pair<Outcome, std::chrono::milliseconds> timed_finish(base::JoinHandle<Outcome> h) {
    // Real time, apart from the clock the fixture moves by hand, and counted from this call, not
    // from the start of the sign-in.
    const auto t0 = std::chrono::steady_clock::now();
    Outcome outcome = finish(std::move(h));
    return {std::move(outcome),
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)};
  }
  std::vector<std::string> step_lines() const { return log_->messages(kAccountStepTarget); }
  // Searches the entries of every log target, not only the step lines. The mark is looked for even
  // when the list is empty; the list is for values without the mark, such as random ones.
  void expect_no_secret_logged(const std::vector<std::string>& secrets) const {
    for (const auto& e : log_->entries())
      for (const auto& s : secrets) EXPECT_EQ(e.message.find(s), std::string::npos) << e.message;
    EXPECT_FALSE(log_->contains(konto_test::kSecretMark));
  }
};

TEST_F(BrowserSignIn, CodeIsTradedKeptAnsweredAndAnnounced) {
  auto h = start(AuthProvider::Google);
  const Callback cb = opened();
  const std::string authorize = *browser_.first_opened();
  // While the sign-in waits, the state offers the same address the browser was given; further down
  // it must be gone again.
  EXPECT_EQ(auth_lenke(*state_), authorize);
  EXPECT_TRUE(authorize.starts_with(backend_.base_url() + "/auth/v1/authorize?provider=google&redirect_to="));

  // Blocks until the server closes the connection. The page depends on how the code exchange went,
  // so by now that exchange is over.
  const std::string page = round_trip(cb.port, get_line(cb.path + "?code=s3cr-code"));
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n")) << page;
  EXPECT_NE(page.find("<html lang=\"nb\">"), std::string::npos);
  EXPECT_NE(page.find("<title>Du er logget inn · Kvisla</title>"), std::string::npos);

  const Outcome result = finish(std::move(h));
  ASSERT_TRUE(result) << auth_error_wire(result.error());
  EXPECT_EQ(*result, (AuthStatus{true, "s3cr-ada@example.no", AuthProvider::Google}));
  // Exactly one announcement, equal to the status the caller gets.
  EXPECT_EQ(announced(), std::vector<AuthStatus>{*result});
  EXPECT_EQ(refreshers_.size(), 1u);
  EXPECT_EQ(browser_.shown, 1);
  EXPECT_EQ(auth_lenke(*state_), std::nullopt);
  EXPECT_EQ(auth_fornavn(*state_), "Ada Marie");

  // The exchange: the code and the verifier whose challenge went out.
  std::vector<fakes::RecordedRequest> tokens;
  // Keeps the token requests alone, so that the size check proves the code was traded once and not
  // retried.
  for (auto& r : backend_.requests())
    if (r.target == "/auth/v1/token") tokens.push_back(r);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].query, "grant_type=pkce");
  const auto body = base::json::parse(tokens[0].body).value();
  ASSERT_TRUE(body.is_object());
  // Together with the two lookups below, a size of two shows that nothing else is sent along.
  EXPECT_EQ(body.as_object().size(), 2u);
  EXPECT_EQ(body.as_object()[0].key, "auth_code");
  EXPECT_EQ(body.find("auth_code")->as_string(), "s3cr-code");
  const std::string verifier = body.find("code_verifier")->as_string();
  // Ties the two halves of PKCE together: hashing the verifier sent here must give the challenge
  // that went out in the browser's address.
  EXPECT_EQ(code_challenge(verifier), query_value(authorize, "code_challenge"));
  EXPECT_FALSE(tokens[0].header("authorization"));

  EXPECT_EQ(step_lines(), (std::vector<std::string>{"konto: browser sign-in: started (Google)",
                                                    "konto: browser sign-in: ok"}));
  EXPECT_TRUE(log_->contains(fmt::format("konto: sign-in started (Google, port {})", cb.port)));
  EXPECT_TRUE(log_->contains("konto: signed in (Google)"));
  // The verifier, nonce and challenge are made afresh in each run and carry no mark, so they have
  // to be named.
  expect_no_secret_logged({verifier, cb.nonce, query_value(authorize, "code_challenge")});
}

TEST_F(BrowserSignIn, StrayRequestsAreAnsweredAndTheWaitGoesOn) {
  // Set before the task exists, so this write without the mutex cannot race with the link that
  // reads it.
  browser_.language = "en-GB";
  auto h = start(AuthProvider::Microsoft);
  const Callback cb = opened();
  EXPECT_EQ(query_value(*browser_.first_opened(), "provider"), "azure");

  // A nonce of the usual length with the wrong content, so it is turned away for what it says and
  // not for its size.
  const std::string wrong_nonce = round_trip(cb.port, get_line("/callback/" + std::string(32, 'x') + "?code=abc"));
  EXPECT_TRUE(wrong_nonce.starts_with("HTTP/1.1 400 Bad Request\r\n")) << wrong_nonce;
  EXPECT_NE(wrong_nonce.find("This link has expired"), std::string::npos);
  const std::string post = round_trip(cb.port, "POST " + cb.path + "?code=abc HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(post.starts_with("HTTP/1.1 404 Not Found\r\n")) << post;
  EXPECT_NE(post.find("<html lang=\"en\">"), std::string::npos);
  // An empty answer means the connection was made and then ended without a byte; a refused
  // connection would read "<no connection>" instead.
  EXPECT_EQ(round_trip(cb.port, "\r\n\r\n"), "");  // dropped without an answer
  // Not UTF-8: dropped too.
  EXPECT_EQ(round_trip(cb.port, "GET " + cb.path + "?code=\xff HTTP/1.1\r\n\r\n"), "");
  // None of the four stray requests may bring the main window forward.
  EXPECT_EQ(browser_.shown, 0);

  // The same port and nonce still work, which shows that the strays used up neither the listener
  // nor the attempt.
  const std::string page = round_trip(cb.port, get_line(cb.path + "?code=abc"));
  EXPECT_NE(page.find("You're signed in"), std::string::npos) << page;
  EXPECT_TRUE(finish(std::move(h)));
  EXPECT_EQ(browser_.shown, 1);
}

TEST_F(BrowserSignIn, RefusalIsDeniedWithTheCancelledPageAndAnEscapedLogLine) {
  auto h = start();
  const Callback cb = opened();
  // Decoded, this is 13 characters, a line feed and 300 times x: long enough to be cut, and able
  // to break a log line in two if it were written raw.
  const std::string sent_error = "access_denied%0A" + std::string(300, 'x');
  const std::string page =
      round_trip(cb.port, get_line(cb.path + "?error=" + sent_error + "&error_description=s3cr-why&code=abc"));
  EXPECT_NE(page.find("Innloggingen ble avbrutt"), std::string::npos) << page;
  const Outcome result = finish(std::move(h));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AuthError::Denied);
  EXPECT_EQ(browser_.shown, 1);
  std::string line;
  // If no such line was logged, the string stays empty and the substr below throws, which fails
  // the test.
  for (const auto& m : log_->messages(kKontoLogTarget))
    if (m.starts_with("konto: sign-in refused (")) line = m;
  const std::string logged = line.substr(std::string_view("konto: sign-in refused (").size());
  EXPECT_TRUE(logged.starts_with("access_denied\\u{a}xxx")) << line;
  // The limit counts escaped text: 13 bytes of access_denied, 5 for the written-out line feed and
  // 182 times x make 200. Cutting before escaping would give 204.
  EXPECT_EQ(logged.size(), 200u + 1u) << line;  // 200 bytes and the closing parenthesis
  EXPECT_EQ(step_lines().back(), "konto: browser sign-in: Denied");
  // The request also carried a code, but the error outranks it, so nothing is traded.
  EXPECT_EQ(backend_.count("/auth/v1/token"), 0u);
  EXPECT_TRUE(announced().empty());
  expect_no_secret_logged({});
}

TEST_F(BrowserSignIn, FailedExchangeGivesTheFailedPageAndTheErrorsKind) {
  // Takes the place of the successful reply scripted in SetUp.
  backend_.script_token("pkce", {BackendReply::json(400, R"({"error_code":"flow_state_not_found"})")});
  auto h = start();
  const Callback cb = opened();
  EXPECT_NE(round_trip(cb.port, get_line(cb.path + "?code=abc")).find("Innloggingen gikk ikke"), std::string::npos);
  const Outcome result = finish(std::move(h));
  ASSERT_FALSE(result);
  // A rejection by the back end counts as Server, not as Denied, which is kept for a refusal that
  // arrives in the callback.
  EXPECT_EQ(result.error(), AuthError::Server);
  EXPECT_TRUE(log_->contains("konto: code exchange failed (Rejected { status: 400, code: Some(\"flow_state_not_found\") })"));
  EXPECT_EQ(browser_.shown, 1);
  EXPECT_FALSE(state_->auth_status().signed_in);

  // Unreachable: network.
  backend_.stop();
  // Without this, opened() would return at once with the first attempt's address, whose port no
  // longer has a listener. That attempt is finished, so nothing else touches the record.
  browser_.opened.clear();
  auto again = start();
  const Callback next = opened();
  (void)round_trip(next.port, get_line(next.path + "?code=abc"));
  const Outcome offline = finish(std::move(again));
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), AuthError::Network);
}

TEST_F(BrowserSignIn, ABrowserThatCannotOpenLeavesTheAddressToThePages) {
  // Only the opening is replaced; pages, language and window still go to the record. The record
  // therefore never sees an address, and the test must take it from the state instead of from
  // opened().
  BrowserLinks links = browser_.links();
  std::atomic<int> tried{0};
  links.open_url = [&](std::string_view) -> base::Result<void, std::string> {
    ++tried;
    return base::err(std::string("no browser here"));
  };
  auto h = rt_.spawn(auth_start(*state_, hooks(), links, AuthProvider::Google, options_));
  std::optional<std::string> link;
  // The condition stores the address as well as testing for it, so the last poll leaves it in link
  // for use below.
  ASSERT_TRUE(base::testing::await_state(
      "the sign-in's address left to the pages", [&] { return (link = auth_lenke(*state_)).has_value(); },
      [&] { return std::to_string(tried.load()) + " tries to open a browser, no address"; }));
  // One attempt only: a failed opening is not repeated, and the sign-in waits on for someone to
  // follow the address by hand.
  EXPECT_EQ(tried.load(), 1);
  const Callback cb = callback_of(*link);
  EXPECT_NE(round_trip(cb.port, get_line(cb.path + "?code=abc")).find("200 OK"), std::string::npos);
  EXPECT_TRUE(finish(std::move(h)));
  EXPECT_TRUE(log_->contains("konto: could not open the browser (no browser here)"));
}

TEST_F(BrowserSignIn, EmailIsNoBrowserProvider) {
  // No browser part is played, since the sign-in ends by itself before it opens anything. Even so
  // both step lines are written, the start and the end.
  const Outcome result = finish(start(AuthProvider::Email));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AuthError::Internal);
  EXPECT_TRUE(browser_.opened.empty());
  EXPECT_EQ(step_lines(), (std::vector<std::string>{"konto: browser sign-in: started (Email)",
                                                    "konto: browser sign-in: Internal"}));
}

TEST_F(BrowserSignIn, ASilentPeerHoldsTheCallbackBackNot) {
  auto h = start();
  const Callback cb = opened();
  base::UniqueFd silent = konto_test::connect_loopback(cb.port);
  // The silent peer's head start, a pace of the test: the good one comes while it is silent.
  std::this_thread::sleep_for(100ms);
  // On a thread of its own, because the request blocks until it is answered while this thread
  // times the sign-in.
  auto good = std::async(std::launch::async, [&] { return round_trip(cb.port, get_line(cb.path + "?code=abc")); });
  const auto [result, took] = timed_finish(std::move(h));
  EXPECT_TRUE(result);
  EXPECT_LT(took, 4500ms);
  EXPECT_NE(good.get().find("200 OK"), std::string::npos);
  // Shows that no byte was written to the silent peer. The result is empty both for a closed
  // connection and for one still open when the second is up.
  EXPECT_EQ(konto_test::read_to_end(silent.get(), 1000ms), "");
}

// Sends the request line a byte every `gap`, each well within the read time-out, until told to stop.
std::thread drip(int fd, std::string request, std::chrono::milliseconds gap, const std::atomic<bool>& stop) {
  // The thread keeps a bare descriptor and a reference to the flag, so the caller must keep both
  // alive until it has joined.
  return std::thread([fd, request = std::move(request), gap, &stop] {
    // The index wraps round, so the text starts again when it runs out. At most 200 bytes go out,
    // which at a gap of 400 ms is 80 seconds, unless the flag ends it sooner.
    for (std::size_t i = 0; i < 200 && !stop.load(); ++i) {
      konto_test::send_all_one(fd, request[i % request.size()]);
      std::this_thread::sleep_for(gap);
    }
  });
}

TEST_F(BrowserSignIn, EachPeerIsDroppedUnansweredAtItsOwnLimit) {
  auto h = start();
  const Callback cb = opened();
  // Taken before either peer connects, so the measured times can only be longer than the real
  // ones, and the lower bounds below stay fair.
  const auto t0 = std::chrono::steady_clock::now();
  const auto since = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  };
  // Side by side while the sign-in waits on: the silent peer goes after the read time-out (3 s),
  // the trickling one at the connection limit (5 s).
  base::UniqueFd silent = konto_test::connect_loopback(cb.port);
  base::UniqueFd trickler = konto_test::connect_loopback(cb.port);
  std::atomic<bool> stop{false};
  // A byte every 400 ms never lets the 3 s read time-out pass, so only the limit on the whole
  // connection can end this peer. The request line is about 70 bytes and would need some 28 s, far
  // beyond 5 s.
  std::thread dripping = drip(trickler.get(), get_line(cb.path + "?code=trickled"), 400ms, stop);
  // The silent peer is read first because its limit comes first; the other way round its time
  // would be noted only after the trickler had gone.
  EXPECT_EQ(konto_test::read_to_end(silent.get(), 15000ms), "");
  const auto silent_dropped = since();
  EXPECT_EQ(konto_test::read_to_end(trickler.get(), 15000ms), "");
  const auto trickler_dropped = since();
  // Set before the join, which would otherwise last until the loop had sent all its bytes.
  stop = true;
  dripping.join();
  EXPECT_GE(silent_dropped, 2900ms);
  EXPECT_GE(trickler_dropped, 4900ms);
  EXPECT_LT(silent_dropped, trickler_dropped);
  EXPECT_NE(round_trip(cb.port, get_line(cb.path + "?code=abc")).find("200 OK"), std::string::npos);
  EXPECT_TRUE(finish(std::move(h)));
}

TEST_F(BrowserSignIn, ATricklingPeerHoldsTheGenuineCallbackBackNot) {
  // Limits far past the test's patience: served one connection at a time, the callback would
  // wait a minute behind the peer that came first.
  const CallbackLimits limits{.read_timeout = 60s, .connection_limit = 60s};
  // The test makes its own listener and calls the serving function directly, since that function
  // takes the limits as an argument.
  base::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 16), 0);
  // The bind asked for port 0, so this call overwrites the address with the port the system chose.
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t port = ntohs(address.sin_port);
  const std::string nonce(32, 'n');
  // The lambda is mutable because it moves the captured listener on; a const capture could not be
  // given away.
  auto served = std::async(std::launch::async, [&, listener = std::move(listener)]() mutable {
    // The deadline lies 300 s ahead on the state's clock, which this test does not advance, so it
    // cannot be what ends the wait.
    return serve_sign_in_callback(*state_, std::move(listener), nonce, state_->runtime().clock().monotonic() + 300s,
                                  state_->sign_in_generation(), browser_.links(), limits, nullptr);
  });

  base::UniqueFd trickler = konto_test::connect_loopback(port);
  std::atomic<bool> stop{false};
  std::thread dripping = drip(trickler.get(), get_line("/callback/" + nonce + "?code=trickled"), 200ms, stop);
  // The trickle under way before the genuine callback comes, a pace of the test.
  std::this_thread::sleep_for(300ms);
  base::UniqueFd genuine = konto_test::connect_loopback(port);
  konto_test::send_all(genuine.get(), get_line("/callback/" + nonce + "?code=abc"));
  // Kept in a variable and asserted only later: leaving the test with the thread still joinable
  // would terminate the whole program.
  const bool ready = served.wait_for(15s) == std::future_status::ready;
  stop = true;
  dripping.join();
  // Closed before the assertion, because the future of std::async waits for its task when
  // destroyed. A server stuck on this peer must be let go, or a failing test would hang.
  trickler.reset();
  ASSERT_TRUE(ready) << "the callback waits behind the trickling peer";
  auto wait = served.get();
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->outcome.kind, CallbackOutcome::Kind::Code);
  // The two peers sent different codes, so the value tells whose request ended the wait.
  EXPECT_EQ(wait->outcome.code, "abc");
}

TEST_F(BrowserSignIn, CancelEndsTheWaitAtOnceEvenDuringATrickle) {
  auto h = start();
  const Callback cb = opened();
  base::UniqueFd trickler = konto_test::connect_loopback(cb.port);
  // One byte leaves the server in the middle of a request line, so the cancel has to interrupt a
  // connection under way and not just the wait for a new one.
  konto_test::send_all_one(trickler.get(), 'G');
  // The trickle under way when the cancel comes, a pace of the test.
  std::this_thread::sleep_for(300ms);
  *state_->recovery_hold().lock() = RecoveryHold{{"s3cr-A", {}, {}, "s3cr-r", std::nullopt}, clock_.wall()};
  const auto t0 = std::chrono::steady_clock::now();
  auth_cancel(*state_);
  // Checked before the task is joined: the cancel itself clears the address and the recovery hold,
  // without leaving that to the sign-in as it ends.
  EXPECT_EQ(auth_lenke(*state_), std::nullopt);
  EXPECT_FALSE(*state_->recovery_hold().lock());
  const Outcome result = finish(std::move(h));
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AuthError::Cancelled);
  // Far below the 3 s read time-out, so the cancel must wake the waiting side; noticing it only
  // when the read gives up would be too late.
  EXPECT_LT(took, 300ms);
  EXPECT_EQ(browser_.shown, 0);
  EXPECT_EQ(step_lines().back(), "konto: browser sign-in: Cancelled");
  // The listener is closed.
  EXPECT_FALSE(konto_test::connect_loopback(cb.port));
}

TEST_F(BrowserSignIn, AnAbandonedSignInStopsListening) {
  auto h = start();
  const Callback cb = opened();
  // Drops the task without auth_cancel, so the listener has to be closed by the abandonment alone.
  h.abort();
  (void)std::move(h).wait();
  // The waiting job ends and closes the listener, which no signal announces.
  EXPECT_TRUE(base::testing::await_state(
      "the abandoned sign-in's listener closed", [&] { return !konto_test::connect_loopback(cb.port); },
      [&] { return "the port " + std::to_string(cb.port) + " still taking connections"; }));
}

TEST_F(BrowserSignIn, ASecondStartEndsTheFirst) {
  auto first = start();
  (void)opened();
  // Empties the record so that the later opened() waits for the second attempt's address.
  browser_.opened.clear();
  auto second = start();
  // Nobody cancels the first attempt; the second start alone ends it, with the same error a cancel
  // gives.
  const Outcome ended = finish(std::move(first));
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), AuthError::Cancelled);
  const Callback cb = opened();
  // The first attempt has ended by now, and its ending must not have cleared the address that
  // belongs to the second.
  EXPECT_EQ(auth_lenke(*state_), browser_.first_opened());
  (void)round_trip(cb.port, get_line(cb.path + "?code=abc"));
  EXPECT_TRUE(finish(std::move(second)));
}

TEST_F(BrowserSignIn, DeadlineOnTheStateClockGivesTimedOut) {
  auto h = start();
  // The clock moves once the wait's deadline is set, which its line follows.
  ASSERT_TRUE(lines_->await_line("konto: sign-in started"));
  // One second short of the 300 s deadline, so the sign-in must still be waiting.
  clock_.advance(299s);
  // The right program does nothing here, so there is nothing to await: a pause for a wrong
  // deadline to end the sign-in.
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(auth_lenke(*state_));
  // Now exactly 300 s have passed, and reaching the deadline is enough: it need not be exceeded.
  clock_.advance(1s);
  const Outcome result = finish(std::move(h));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AuthError::TimedOut);
  EXPECT_EQ(auth_lenke(*state_), std::nullopt);
  EXPECT_EQ(browser_.shown, 0);
}

}  // namespace
}  // namespace kvisl::konto
