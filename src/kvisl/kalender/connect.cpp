/*
 * Connects a Google or Microsoft calendar through the OAuth authorization-code flow with PKCE.
 * connect_calendar opens a loopback listener, sends the browser to the consent address and leaves
 * a blocking worker in wait_for_callback until a request, a cancel or the deadline ends the wait.
 * A returned code is exchanged for tokens, and these are stored before the browser gets its answer
 * page. Attempts share state.connect_generation: each takes its own number, and a waiting worker
 * stops once the counter has moved on. The listener must open before the consent address is built,
 * since the port is part of the redirect address.
 */
#include "kvisl/kalender/connect.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "crypto.hpp"
#include "debug_fmt.hpp"
#include "encoding.hpp"
#include "kvisl/kalender/callback_page.hpp"
#include "kvisl/kalender/fetch.hpp"
#include "kvisl/kalender/oauth.hpp"
#include "log.hpp"
#include "loopback.hpp"
#include "unique_fd.hpp"
#include "unicode.hpp"

namespace kvisl::kalender {

namespace {

using namespace std::chrono_literals;

// How long the waiting job sleeps in the socket before it looks at the cancel and the deadline.
constexpr int kPollMs = 100;
// A browser that connected has this long (real time) to send its request's head.
constexpr auto kHeadLimit = 10s;
// Checked before each read, so a head can pass it by one buffer: at exactly 16,384 bytes another
// 2,048 may still be added.
constexpr std::size_t kHeadBytes = 16 * 1024;
constexpr std::size_t kLoggedBytes = 200;

using Fd = base::UniqueFd;

struct Listener {
  Fd fd;
  std::uint16_t port = 0;
};

// The first port of the list that 127.0.0.1 can listen on; none when every one is taken.
std::optional<Listener> open_listener(const std::vector<std::uint16_t>& ports) {
  for (std::uint16_t port : ports) {
    // A port that cannot be opened is skipped, so the order of the list is the order of
    // preference.
    if (auto fd = base::listen_loopback(port, 4)) return Listener{std::move(*fd), port};
  }
  return std::nullopt;
}

struct CallbackOutcome {
  enum class Kind : std::uint8_t { Code, Refused, StateMismatch, NotCallback };
  // This default is what makes a bare {} from read_outcome mean "not the callback".
  Kind kind = Kind::NotCallback;
  std::string text;  // Code: the code; Refused: the provider's error
};

// The socket is the browser's open connection only when end is Callback; the other ends carry an
// empty Fd and a default outcome.
struct WaitResult {
  enum class End : std::uint8_t { Callback, Cancelled, TimedOut };
  End end = End::Cancelled;
  Fd socket;
  CallbackOutcome outcome;
};

// The first value of the query's name, decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    // For "state=ab&code=x" the first round takes "state=ab" and leaves "code=x"; at the last pair
    // amp is npos, which takes the whole rest.
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    // Without a '=' the whole pair is the name, and the value returned below is an empty string,
    // not none.
    if (base::form_decode(pair.substr(0, eq)) != name) continue;
    return eq == std::string_view::npos ? std::string() : base::form_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

// What the browser's request says; only a GET of the callback path with this connect's state
// is the callback.
CallbackOutcome read_outcome(std::string_view head, std::string_view expected_state) {
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const std::size_t sp1 = line.find(' ');
  // A missing first space is passed on as npos, so the one check of sp2 covers both spaces.
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.substr(0, sp1) != "GET") return {};
  // In "GET /x?state=s HTTP/1.1" the spaces are at 3 and 14, so the target is the 10 characters
  // "/x?state=s".
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::size_t q = target.find('?');
  if (target.substr(0, q) != kCallbackPath) return {};
  const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  const auto given_state = query_value(query, "state");
  // The state is compared before error or code is read, so a request without this attempt's state
  // can neither refuse nor complete the connect.
  if (!given_state || *given_state != expected_state) return {CallbackOutcome::Kind::StateMismatch, {}};
  if (auto error = query_value(query, "error")) return {CallbackOutcome::Kind::Refused, std::move(*error)};
  auto code = query_value(query, "code");
  if (!code || code->empty()) return {CallbackOutcome::Kind::NotCallback, {}};
  return {CallbackOutcome::Kind::Code, std::move(*code)};
}

// The request head of an accepted connection, up to its empty line; none when the browser sends
// none in time.
std::optional<std::string> read_head(int socket) {
  std::string head;
  // One limit for the whole head: bytes that trickle in do not extend it.
  const auto until = std::chrono::steady_clock::now() + kHeadLimit;
  std::array<char, 2048> buffer;
  // The whole text is searched each round, so an empty line split between two reads is still
  // found.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() <= kHeadBytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    pollfd p{socket, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    // After a signal the time left is computed again, so interruptions do not lengthen the wait.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    // When the peer closes or the read fails, what has arrived so far is still returned; only an
    // empty head counts as none.
    if (n <= 0) break;
    head.append(buffer.data(), static_cast<std::size_t>(n));
  }
  if (head.empty()) return std::nullopt;
  return head;
}

// The clock and the generation counter are borrowed and must outlive the wait; the stop flag is
// shared with the connect that started it.
struct WaitSpec {
  std::string expected_state;
  const base::Clock* clock = nullptr;
  base::Instant deadline;
  const std::atomic<std::uint64_t>* connect_generation = nullptr;
  std::uint64_t noted = 0;
  std::shared_ptr<std::atomic<bool>> stop;
};

// On a blocking worker: the first request that reads as one is taken, and the listener closes.
WaitResult wait_for_callback(Fd listener, const WaitSpec& spec) {
  for (;;) {
    if (spec.connect_generation->load() != spec.noted || spec.stop->load()) return {WaitResult::End::Cancelled, Fd(), {}};
    // The deadline follows the given clock while poll sleeps in real time, so a clock moved by
    // hand is noticed at the next wake-up.
    if (spec.clock->monotonic() >= spec.deadline) return {WaitResult::End::TimedOut, Fd(), {}};
    pollfd p{listener.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    // A quiet interval and a failed poll both lead back to the cancel and deadline checks.
    if (ready <= 0) continue;
    Fd socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket) continue;
    // A connection that says nothing is no request: the wait goes on.
    auto head = read_head(socket.get());
    if (!head) continue;
    listener.reset();
    return {WaitResult::End::Callback, std::move(socket), read_outcome(*head, spec.expected_state)};
  }
}

KalenderFeil exchange_failure(const RequestError& e) {
  switch (e.kind) {
    case RequestError::Kind::Network: return KalenderFeil::Network;
    case RequestError::Kind::Rejected: return KalenderFeil::Server;
    case RequestError::Kind::Unavailable: return KalenderFeil::Server;
    case RequestError::Kind::BadResponse: return KalenderFeil::Network;
    case RequestError::Kind::Blocked: return KalenderFeil::Internal;
  }
  // Reached only by a value outside the listed kinds; without a default case the compiler can warn
  // when a kind is added.
  return KalenderFeil::Internal;
}

// The main window is raised whatever the page says and whether or not it could be sent.
void answer_browser(const Fd& socket, std::uint16_t status, CallbackPage page, const CalendarLinks& links) {
  (void)send_callback_page(socket.get(), status, page);  // the browser may have gone
  if (links.show_main_window) links.show_main_window();
}

// Tells a waiting job to stop when the connect ends, however it ends.
struct StopOnExit {
  std::shared_ptr<std::atomic<bool>> stop;
  // Runs on each co_return, on an exception and when a suspended coroutine is destroyed; the
  // shared flag stays valid for a worker that is still waiting.
  ~StopOnExit() { stop->store(true); }
};

}  // namespace

Pkce make_pkce() {
  Pkce p;
  p.verifier = base::base64url_encode(base::random_bytes(32));
  // The hash covers the encoded verifier text, not the 32 raw bytes, because the provider hashes
  // the text it receives in the exchange.
  const base::Sha256Digest digest = base::sha256(p.verifier);
  p.challenge = base::base64url_encode(std::span<const std::uint8_t>(digest));
  return p;
}

std::string make_oauth_state() { return base::base64url_encode(base::random_bytes(32)); }

std::string consent_url(const CalendarConfig& config, const ClientConfig& client, std::string_view redirect_uri,
                        std::string_view challenge, std::string_view oauth_state) {
  // response_mode "query" matters: read_outcome looks only in the query, and a browser does not
  // send a fragment to the listener.
  if (client.leverandor == Leverandor::Microsoft) {
    return config.endpoints.microsoft_login + "/common/oauth2/v2.0/authorize?" +
           encode_form({{"client_id", client.client_id},
                        {"response_type", "code"},
                        {"redirect_uri", std::string(redirect_uri)},
                        {"response_mode", "query"},
                        {"scope", std::string(kMicrosoftScopes)},
                        {"code_challenge", std::string(challenge)},
                        {"code_challenge_method", "S256"},
                        {"state", std::string(oauth_state)},
                        {"prompt", "select_account"}});
  }
  // "offline" asks Google for a refresh token, and "consent" makes it issue one again for an
  // account that has agreed before.
  return config.endpoints.google_accounts + "/o/oauth2/v2/auth?" +
         encode_form({{"client_id", client.client_id},
                      {"response_type", "code"},
                      {"redirect_uri", std::string(redirect_uri)},
                      {"scope", "openid email " + std::string(kGoogleCalendarScope)},
                      {"code_challenge", std::string(challenge)},
                      {"code_challenge_method", "S256"},
                      {"state", std::string(oauth_state)},
                      {"access_type", "offline"},
                      {"prompt", "consent"}});
}

std::string loggable_text(std::string_view text) { return base::log_safe_text(text, kLoggedBytes); }

// With the counter at 4 a connect takes 5; a cancel makes it 6, and the worker that noted 5 stops.
// Once the callback has been taken the counter is not looked at again, so the exchange runs on.
void cancel_connect(KalenderTilstand& state) { state.connect_generation.fetch_add(1); }

base::Task<base::Result<KalenderStatus, KalenderFeil>> connect_calendar(KalenderTilstand& state, CalendarLinks links,
                                                                        Leverandor leverandor,
                                                                        ConnectOptions options) {
  const ClientConfig* configured = client_config(state.config(), leverandor);
  if (configured == nullptr) co_return base::err(KalenderFeil::NotConfigured);
  const ClientConfig client = *configured;
  // A second connect ends one that waits.
  const std::uint64_t noted = state.connect_generation.fetch_add(1) + 1;
  if (links.norwegian) callback_pages_norwegian.store(links.norwegian());

  // An attempt just replaced can hold its port until its worker wakes, so this one may get a later
  // port of the list.
  std::optional<Listener> listener = open_listener(options.ports);
  if (!listener) co_return base::err(KalenderFeil::PortsBusy);
  // The same string goes into the consent address and the token exchange, where OAuth requires the
  // two to match.
  const std::string redirect_uri = fmt::format("http://127.0.0.1:{}{}", listener->port, kCallbackPath);
  const Pkce pkce = make_pkce();
  const std::string oauth_state = make_oauth_state();
  const std::string address = consent_url(state.config(), client, redirect_uri, pkce.challenge, oauth_state);
  // The five minutes count from before the browser opens.
  StopOnExit stop{std::make_shared<std::atomic<bool>>(false)};
  WaitSpec spec{oauth_state, &state.clock(), state.clock().monotonic() + options.wait, &state.connect_generation,
                noted, stop.stop};
  if (!links.open_url || !links.open_url(address)) co_return base::err(KalenderFeil::Browser);

  // Lambdas with captures are named and their handles awaited apart: the compiler destroys a
  // temporary of an awaited expression twice.
  auto fd = std::make_shared<Fd>(std::move(listener->fd));
  // The lambda can run only once, since it moves the descriptor out from behind the shared
  // pointer.
  auto wait = [fd, spec] { return wait_for_callback(std::move(*fd), spec); };
  auto waiting = state.runtime().spawn_blocking(std::move(wait));
  auto waited = co_await std::move(waiting);
  if (!waited) co_return base::err(KalenderFeil::Internal);
  WaitResult result = std::move(*waited);
  if (result.end == WaitResult::End::Cancelled) co_return base::err(KalenderFeil::Cancelled);
  if (result.end == WaitResult::End::TimedOut) co_return base::err(KalenderFeil::TimedOut);
  // The browser's connection stays open through the exchange, so its page can tell the final
  // outcome.
  const Fd socket = std::move(result.socket);

  switch (result.outcome.kind) {
    case CallbackOutcome::Kind::Refused:
      base::log::info(kLogTarget, "kalender: consent refused ({})", loggable_text(result.outcome.text));
      answer_browser(socket, 200, CallbackPage::CalendarCancelled, links);
      co_return base::err(KalenderFeil::Denied);
    case CallbackOutcome::Kind::StateMismatch:
    case CallbackOutcome::Kind::NotCallback:
      answer_browser(socket, 400, CallbackPage::CalendarNotConnected, links);
      co_return base::err(KalenderFeil::Internal);
    case CallbackOutcome::Kind::Code: break;
  }

  // Failures are collected here instead of returned at once, so that each path below reaches the
  // one answer to the browser.
  std::optional<KalenderFeil> failure;
  auto tokens = co_await request_tokens(state.config(), leverandor,
                                        exchange_form(client, result.outcome.text, pkce.verifier, redirect_uri));
  if (!tokens) {
    base::log::warn(kLogTarget, "kalender: code exchange failed ({})", tokens.error().debug_text());
    failure = exchange_failure(tokens.error());
  } else if (!scope_granted(*tokens, leverandor)) {
    // The provider can grant less than was asked for; such tokens are dropped without being
    // stored.
    failure = KalenderFeil::MissingScope;
  } else {
    // The job holds state by reference, so state must outlive it.
    auto store = [&state, got = std::move(*tokens), leverandor] { return store_connection(state, got, leverandor); };
    auto storing = state.runtime().spawn_blocking(std::move(store));
    auto stored = co_await std::move(storing);
    // Two layers can fail: the outer result says whether the job ran, the inner one whether the
    // connection was stored.
    if (!stored) failure = KalenderFeil::Internal;
    else if (!*stored) failure = stored->error();
  }
  answer_browser(socket, 200, failure ? CallbackPage::CalendarNotConnected : CallbackPage::CalendarConnected, links);
  if (failure) co_return base::err(*failure);

  base::log::info(kLogTarget, "kalender: connected ({})", leverandor == Leverandor::Microsoft ? "Microsoft" : "Google");
  // The status goes out before the first fetch, and that fetch's result is ignored: a failure
  // there does not undo the connection.
  emit_kalender_status(state, links);
  (void)co_await fetch_calendar(state, links);
  co_return build_kalender_status(state);
}

}  // namespace kvisl::kalender
