// The connect with a scripted browser: the consent address comes from the recording opener, the
// callback is fetched with curl, which sees the answer page byte for byte.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>


#include "base/crypto.hpp"
#include "base/encoding.hpp"
#include "kalender_fixture.hpp"
#include "4_product/kalender/callback_page.hpp"
#include "4_product/kalender/commands.hpp"
#include "4_product/kalender/connect.hpp"
#include "4_product/kalender/hendelser.hpp"
#include "2_tools/konto/errors.hpp"
#include "base/time_text.hpp"
#include "platform/testing/run_command.hpp"

namespace kalender_test {
namespace {

using kal::CallbackPage;
using kvisl::konto::AuthError;
using Op = platform::SimulatedCredentialStore::Op;

// A listening socket on 127.0.0.1 that holds a port for the test.
struct Held {
  // A value of -1 means no socket is held, which is how release() knows there is nothing to close.
  int fd = -1;
  std::uint16_t port = 0;
  Held() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves sin_port at 0, so bind lets the kernel pick a free port and
    // getsockname below reads back which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    // getsockname reads this length as the room available and then overwrites it, so it has to
    // hold the buffer size before the call.
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~Held() { release(); }
  // Can be called early to free the port while the object lives on; resetting fd keeps the
  // destructor from closing the same number a second time.
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// What curl got for the address: the status line, the head and the body as sent.
std::string curl(const std::string& url) {
  return platform::testing::run_command("curl -s -i --max-time 20 " + platform::testing::shell_quoted(url)).out;
}

// Plays both sides of a connect. A test calls start(), then consent() to wait for the opened
// address, then callback() to act as the browser, and last waits on the handle for the result. The
// state value from consent() has to go back in the callback, or the connect ends with an error.
class Connect : public Calendar {
 protected:
  void SetUp() override {
    Calendar::SetUp();
    // This socket closes when SetUp returns, so port_ names a port that was just free and that the
    // connect itself can then bind.
    Held free;
    port_ = free.port;
  }

  base::JoinHandle<base::Result<kal::KalenderStatus, AuthError>> start(
      kal::Leverandor leverandor = kal::Leverandor::Microsoft) {
    // The connect is offered port_ as its single port, so an occupied port_ leaves it nothing to
    // fall back on. The five minutes are the limit that the timeout case later reaches on the
    // manual clock.
    return rt_.spawn(kal::connect_calendar(*state_, links(), leverandor, kal::ConnectOptions{{port_}, 5min}));
  }

  // The consent address's query, once the connect has opened it.
  std::map<std::string, std::string> consent() {
    // wait_opened() returns the latest address at once if there is one. A test that starts several
    // connects therefore clears opened_ in between, or it would read the previous connect's state
    // value.
    const std::string url = wait_opened();
    consent_url_ = url;
    return fakes::decode_form(url.substr(url.find('?') + 1));
  }

  // Blocks until curl has the whole answer or gives up after 20 seconds. The question mark is sent
  // even when the query is empty.
  std::string callback(std::string_view query, std::string_view path = "/callback") {
    return curl("http://127.0.0.1:" + std::to_string(port_) + std::string(path) + "?" + std::string(query));
  }

  std::uint16_t port_ = 0;
  std::string consent_url_;
};

TEST_F(Connect, ASuccessfulConnectStoresAnnouncesReadsAndAnswersTheBrowser) {
  auto& state = make_state();
  // The address in the id token has mixed case, while the status further down is expected to hold
  // it in lower case.
  cal_.script_tokens({fakes::CalendarTokenReply::tokens(
      {.access_token = "s3cr-access",
       .refresh_token = "s3cr-refresh",
       .scope = "openid email offline_access https://graph.microsoft.com/Calendars.ReadBasic",
       .id_token = fakes::id_token_with(R"({"email":"Me@Example.no"})")})});
  // One attendee is the connected account itself. The stored event is expected to list Ada alone
  // by name but still to count two attendees.
  cal_.set_graph_events({fakes::graph_event("e1", "Planning", "2026-03-05T10:00:00", "2026-03-05T11:00:00",
                                            {{"Ada", "ada@example.no"}, {"Me", "me@example.no"}})});
  auto connect = start();
  const auto q = consent();
  EXPECT_TRUE(consent_url_.starts_with(cal_.origin() + "/common/oauth2/v2.0/authorize?"));
  EXPECT_EQ(q.at("client_id"), "client-ms");
  EXPECT_EQ(q.at("response_type"), "code");
  EXPECT_EQ(q.at("redirect_uri"), "http://127.0.0.1:" + std::to_string(port_) + "/callback");
  EXPECT_EQ(q.at("scope"), kal::kMicrosoftScopes);
  EXPECT_EQ(q.at("code_challenge_method"), "S256");
  // 32 bytes in unpadded base64url come to 43 characters, since 256 bits at 6 bits per character
  // round up to 43.
  EXPECT_EQ(q.at("state").size(), 43u);

  const std::string page = callback("code=s3cr-code-1&state=" + q.at("state"));
  // The comparison covers the full answer, so a change to a header or to the page text shows up
  // here as well.
  EXPECT_EQ(page, kal::callback_page_bytes(200, CallbackPage::CalendarConnected, false));
  auto result = std::move(connect).wait().value();
  ASSERT_TRUE(result) << kvisl::konto::auth_error_wire(result.error());

  const auto form = cal_.token_forms().at(0);
  EXPECT_EQ(form.at("grant_type"), "authorization_code");
  EXPECT_EQ(form.at("code"), "s3cr-code-1");
  // OAuth requires the exchange to repeat the redirect address of the consent request exactly,
  // port included.
  EXPECT_EQ(form.at("redirect_uri"), q.at("redirect_uri"));
  EXPECT_EQ(form.at("client_id"), "client-ms");
  const std::string& verifier = form.at("code_verifier");
  EXPECT_EQ(verifier.size(), 43u);
  // With S256 the challenge is the SHA-256 of the verifier's text, not of the bytes it encodes,
  // written as unpadded base64url.
  const auto digest = base::sha256(verifier);
  EXPECT_EQ(q.at("code_challenge"), base::base64url_encode(std::span<const std::uint8_t>(digest)));

  EXPECT_TRUE(result->tilkoblet);
  EXPECT_EQ(result->epost, "me@example.no");
  // Nobody moves the manual clock in this test, so the time of the read equals the start time to
  // the millisecond.
  EXPECT_EQ(result->hentet, kStartMs);
  const auto events = emitted();
  // A connect announces twice: first that the connection exists, with hentet still null, and then
  // again once the first read has filled in its time.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].find(R"("tilkoblet":true)"), std::string::npos);
  EXPECT_NE(events[0].find(R"("hentet":null)"), std::string::npos) << "announced before the read";
  EXPECT_NE(events[1].find(R"("hentet":)" + std::to_string(kStartMs)), std::string::npos);
  EXPECT_EQ(shown(), 1);
  auto coming = kal::coming_events(state, 10, kStartMs);
  ASSERT_EQ(coming.size(), 1u);
  EXPECT_EQ(coming[0].deltakere, std::vector<std::string>{"Ada"});
  EXPECT_EQ(coming[0].antall_deltakere, 2u);
  EXPECT_TRUE(log_->contains("kalender: connected (Microsoft)"));

  // Nothing secret reached a log line.
  for (const auto& line : log_->messages()) {
    // The scripted secrets carry the mark, but the verifier and the state are generated during the
    // run and do not, so those two are searched for by value.
    EXPECT_EQ(line.find(kSecretMark), std::string::npos) << line;
    EXPECT_EQ(line.find(verifier), std::string::npos) << line;
    EXPECT_EQ(line.find(q.at("state")), std::string::npos) << line;
  }
  // The listener is gone with the connect.
  EXPECT_EQ(curl("http://127.0.0.1:" + std::to_string(port_) + "/callback"), "");
}

TEST_F(Connect, TheBrowsersAnswersThatEndAConnect) {
  struct Case {
    std::string name;
    std::string path;
    std::string query;  // "{state}" stands for the connect's state
    std::uint16_t status;
    CallbackPage page;
    AuthError feil;
  };
  // The refused case hides an encoded line feed in the error text, which the log check after the
  // loop expects in escaped form. The last case sends the right state with one extra character, so
  // a comparison that stopped at the expected length would wrongly accept it.
  const Case cases[] = {
      {"refused", "/callback", "error=access_denied%0Aforged+line&state={state}", 200, CallbackPage::CalendarCancelled,
       AuthError::Denied},
      {"wrong state", "/callback", "code=s3cr-c&state=other", 400, CallbackPage::CalendarNotConnected,
       AuthError::Internal},
      {"cut state", "/callback", "code=s3cr-c&state={state}x", 400, CallbackPage::CalendarNotConnected,
       AuthError::Internal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_state();
    // Without this, consent() would return the previous round's address, whose state no longer
    // matches.
    opened_.clear();
    shown_ = 0;
    auto connect = start();
    std::string query = c.query;
    const std::string state_value = consent().at("state");
    // 7 is the length of the placeholder. The "wrong state" query has none and goes out as
    // written.
    if (auto at = query.find("{state}"); at != std::string::npos) query.replace(at, 7, state_value);
    EXPECT_EQ(callback(query, c.path), kal::callback_page_bytes(c.status, c.page, false));
    EXPECT_EQ(std::move(connect).wait().value().error(), c.feil);
    EXPECT_EQ(shown(), 1);
    // The fake is shared by the rounds and not reset, so an empty list shows that no case so far
    // has reached the code exchange.
    EXPECT_TRUE(cal_.token_forms().empty());
    EXPECT_FALSE(system_.peek(kTarget));
  }
  EXPECT_TRUE(log_->contains("kalender: consent refused (access_denied\\u{a}forged line)"));
}

// Connections are served side by side, each under its own limits: a peer that has sent part of a
// request and stalls holds the genuine callback back no longer than it takes, and a request for
// another path is answered "not found" while the connect goes on waiting.
TEST_F(Connect, AStalledPeerAndAStrayRequestHoldNothingBack) {
  make_state();
  cal_.script_tokens({fakes::CalendarTokenReply::tokens(
      {.access_token = "s3cr-access",
       .refresh_token = "s3cr-refresh",
       .scope = "openid email offline_access https://graph.microsoft.com/Calendars.ReadBasic",
       .id_token = fakes::id_token_with(R"({"email":"me@example.no"})")})});
  auto connect = start();
  const auto q = consent();

  const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port_);
  ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Ten bytes break off in the middle of the request line, so the listener is left with a
  // connection whose request never completes.
  ASSERT_EQ(::send(stalled, "GET /callb", 10, 0), 10);

  // Real time is measured here, because the runtime's manual clock stands still unless a test
  // moves it.
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(callback("", "/favicon.ico"), kal::callback_page_bytes(404, CallbackPage::NotFound, false));
  EXPECT_EQ(callback("code=s3cr-code-1&state=" + q.at("state")),
            kal::callback_page_bytes(200, CallbackPage::CalendarConnected, false));
  const auto took = std::chrono::steady_clock::now() - began;
  // The bound covers both requests together. If the connections were served one after another, the
  // stalled one would come first and keep both waiting.
  EXPECT_LT(took, std::chrono::seconds(2)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  auto result = std::move(connect).wait().value();
  ASSERT_TRUE(result) << kvisl::konto::auth_error_wire(result.error());
  EXPECT_TRUE(result->tilkoblet);
  ::close(stalled);
}

TEST_F(Connect, TheExchangeAndStoreFailures) {
  struct Case {
    std::string name;
    fakes::CalendarTokenReply reply;
    bool keychain_fails;
    AuthError feil;
  };
  // Leaving out the scope stands for a reply that does not mention it. The keychain case shows
  // that this is accepted, since it gets as far as storing, whereas a scope text without the
  // expected permission ends in MissingScope.
  const auto granted = [](std::optional<std::string> scope, std::optional<std::string> refresh = "s3cr-r") {
    return fakes::CalendarTokenReply::tokens({.access_token = "s3cr-a", .refresh_token = refresh, .scope = scope});
  };
  const Case cases[] = {
      {"no calendar permission", granted("openid email Calendars.ReadWrite"), false, AuthError::MissingScope},
      {"503", fakes::CalendarTokenReply::error(503, "busy"), false, AuthError::Server},
      {"400", fakes::CalendarTokenReply::error(400, "invalid_grant"), false, AuthError::Server},
      {"not JSON", fakes::CalendarTokenReply::raw(200, "<html>", "text/html"), false, AuthError::Network},
      {"no refresh token", granted(std::nullopt, std::nullopt), false, AuthError::Server},
      {"keychain", granted(std::nullopt), true, AuthError::Keychain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_state();
    opened_.clear();
    cal_.script_tokens({c.reply});
    // The failure is scripted before the connect starts, because the write happens while the
    // callback is being handled.
    if (c.keychain_fails) system_.fail(Op::Write, 5, 1);
    auto connect = start();
    const auto q = consent();
    // The page reports the outcome of the exchange, so the browser's answer has to wait for it. A
    // failed exchange still answers with status 200; 400 is what a wrong state gets.
    EXPECT_EQ(callback("code=s3cr-c&state=" + q.at("state")),
              kal::callback_page_bytes(200, CallbackPage::CalendarNotConnected, false));
    EXPECT_EQ(std::move(connect).wait().value().error(), c.feil);
    // A failed connect must leave no trace in memory or in the credential store.
    EXPECT_FALSE(kal::build_kalender_status(*state_).tilkoblet);
    EXPECT_FALSE(system_.peek(kTarget));
    system_.clear_failures();
  }
  EXPECT_TRUE(log_->contains("kalender: code exchange failed (Rejected { status: 400, code: Some(\"invalid_grant\") })"));
}

TEST_F(Connect, EndsWithoutAPage) {
  // No client id: no port, no browser.
  make_state(false, false);
  EXPECT_EQ(std::move(start()).wait().value().error(), AuthError::NotConfigured);
  EXPECT_TRUE(opened().empty());

  make_state();
  {
    // The socket keeps listening until the inner block ends, so the connect finds its one port
    // taken. After the block port_ still holds the number, now free for the steps below.
    Held busy;
    port_ = busy.port;
    EXPECT_EQ(std::move(start()).wait().value().error(), AuthError::PortsBusy);
    EXPECT_TRUE(opened().empty());
  }

  // A failing open_url records no address, so opened_ is still empty for the consent() call that
  // follows.
  browser_fails_ = true;
  EXPECT_EQ(std::move(start()).wait().value().error(), AuthError::Browser);
  browser_fails_ = false;

  // Five minutes pass on the state's clock.
  auto waiting = start();
  (void)consent();
  // consent() has returned by now, so the connect is already waiting when the clock jumps by its
  // whole limit.
  clock_.advance(5min);
  EXPECT_EQ(std::move(waiting).wait().value().error(), AuthError::TimedOut);

  // A cancel, and a second connect, end a waiting one.
  opened_.clear();
  auto cancelled = start();
  (void)consent();
  kal::cancel_connect(*state_);
  EXPECT_EQ(std::move(cancelled).wait().value().error(), AuthError::Cancelled);
  opened_.clear();
  auto first = start(kal::Leverandor::Google);
  const std::string google = wait_opened();
  EXPECT_TRUE(google.starts_with(cal_.origin() + "/o/oauth2/v2/auth?"));
  EXPECT_NE(google.find("access_type=offline"), std::string::npos);
  // The second connect gets a port of its own, so its start does not depend on when the first one
  // lets go of its listener.
  Held other;
  port_ = other.port;
  other.release();
  opened_.clear();
  auto second = start();
  // Nothing cancelled the first connect explicitly; starting the second was enough.
  EXPECT_EQ(std::move(first).wait().value().error(), AuthError::Cancelled);
  (void)consent();
  kal::cancel_connect(*state_);
  EXPECT_EQ(std::move(second).wait().value().error(), AuthError::Cancelled);
  // None of the endings in this test brings the main window forward, unlike a refusal that arrives
  // through the callback.
  EXPECT_EQ(shown(), 0);
  EXPECT_TRUE(emitted().empty());
}

TEST(CalendarCallbackPages, TheHeadAndTheLanguages) {
  const std::string english = kal::callback_page_bytes(200, CallbackPage::CalendarConnected, false);
  const std::string body = english.substr(english.find("\r\n\r\n") + 4);
  // Content-Length counts bytes, not characters. The title contains a middle dot that takes two
  // bytes in UTF-8, so counting characters would give too small a number.
  EXPECT_EQ(english.substr(0, english.size() - body.size()),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                std::to_string(body.size()) +
                "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nX-Content-Type-Options: nosniff\r\n"
                "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(body.starts_with("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"));
  EXPECT_NE(body.find("<title>Your calendar is connected · Kvisla</title>"), std::string::npos);
  EXPECT_NE(body.find("<main><h1>Your calendar is connected</h1><p>You can close this tab and go back to Kvisla.</p>"),
            std::string::npos);
  EXPECT_TRUE(body.ends_with("</main></body></html>"));
  const std::string norwegian = kal::callback_page_bytes(200, CallbackPage::CalendarConnected, true);
  EXPECT_NE(norwegian.find("<html lang=\"nb\">"), std::string::npos);
  EXPECT_NE(norwegian.find("<h1>Kalenderen er koblet til</h1><p>Du kan lukke denne fanen og gå tilbake til Kvisla.</p>"),
            std::string::npos);
  // The first 17 bytes are the status line with its line ending, which does not depend on the
  // language.
  EXPECT_EQ(norwegian.substr(0, 17), english.substr(0, 17));
  // A status without a reason phrase of its own falls back to "Error".
  EXPECT_TRUE(kal::callback_page_bytes(302, CallbackPage::NotFound, false).starts_with("HTTP/1.1 302 Error\r\n"));
  EXPECT_TRUE(kal::callback_page_bytes(404, CallbackPage::NotFound, false).starts_with("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_TRUE(kal::callback_page_bytes(400, CallbackPage::SignInFailed, false).starts_with("HTTP/1.1 400 Bad Request\r\n"));
}

TEST(CalendarConnectParts, LoggedTextsAndPkce) {
  // Line breaks are written as escapes, so text from outside cannot start a new log line that
  // looks like a genuine "connected" message.
  EXPECT_EQ(kal::loggable_text("access_denied\r\nkalender: connected (Google)"),
            "access_denied\\u{d}\\u{a}kalender: connected (Google)");
  EXPECT_EQ(kal::loggable_text(std::string(300, 'x')).size(), 200u);
  const auto a = kal::make_pkce();
  const auto b = kal::make_pkce();
  EXPECT_NE(a.verifier, b.verifier);
  EXPECT_EQ(a.challenge.size(), 43u);
  EXPECT_NE(kal::make_oauth_state(), kal::make_oauth_state());
}

}  // namespace
}  // namespace kalender_test
