/*
 * Connects a calendar with an OAuth authorization code and PKCE: it listens on a loopback port,
 * opens the consent address in the browser, waits for the callback, exchanges the code for tokens
 * and stores them. The wait and the storing run on blocking workers while the coroutine awaits. A
 * counter in the shared state ties attempts together: each connect notes its own value, and any
 * later change ends its wait. The callback's socket is kept open until the outcome is known, so
 * the browser page can tell the real result.
 */
#include "4_product/kalender/connect.hpp"

#include <memory>

#include <fmt/format.h>

#include "base/crypto.hpp"
#include "base/debug_fmt.hpp"
#include "base/encoding.hpp"
#include "4_product/kalender/callback_page.hpp"
#include "4_product/kalender/fetch.hpp"
#include "4_product/kalender/oauth.hpp"
#include "2_tools/konto/errors.hpp"
#include "base/log.hpp"
#include "base/loopback.hpp"
#include "base/loopback_callback.hpp"
#include "base/unique_fd.hpp"
#include "base/unicode.hpp"

namespace kvisl::kalender {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kLoggedBytes = 200;

using Fd = base::UniqueFd;

struct Listener {
  Fd fd;
  std::uint16_t port = 0;
};

// The first port of the list that 127.0.0.1 can listen on; none when every one is taken.
std::optional<Listener> open_listener(const std::vector<std::uint16_t>& ports) {
  // The list order is the preference. The chosen port is returned with the descriptor because the
  // redirect address has to name it.
  for (std::uint16_t port : ports) {
    if (auto fd = base::listen_loopback(port, 4)) return Listener{std::move(*fd), port};
  }
  return std::nullopt;
}

struct CallbackOutcome {
  // OtherPath: a request that is not for the callback (a stray favicon, another program's probe):
  // answered "not found", and the wait goes on.
  enum class Kind : std::uint8_t { Code, Refused, StateMismatch, NotCallback, OtherPath };
  Kind kind = Kind::NotCallback;
  std::string text;  // Code: the code; Refused: the provider's error
};

struct WaitResult {
  enum class End : std::uint8_t { Callback, Cancelled, TimedOut };
  End end = End::Cancelled;
  // Holds a connection only when end is Callback; the answer page is still to be written on it.
  Fd socket;
  CallbackOutcome outcome;
};

// The first value of the query's name, decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  // Asked for "code" in "state=a&code=x", the first round drops "state=a" and the second returns
  // "x". Without a further '&' the query becomes empty, which ends the loop.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    if (base::form_decode(pair.substr(0, eq)) != name) continue;
    // A name without '=' yields an empty string, not nullopt, so a bare "error" still counts as
    // present.
    return eq == std::string_view::npos ? std::string() : base::form_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

// What the browser's request line says; only a GET of the callback path with this connect's
// state is the callback.
CallbackOutcome read_outcome(std::string_view line, std::string_view expected_state) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  const std::size_t sp1 = line.find(' ');
  // Carries npos over when there is no first space, so the one test below covers both missing
  // spaces.
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.substr(0, sp1) != "GET") return {CallbackOutcome::Kind::OtherPath, {}};
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::size_t q = target.find('?');
  // Without a '?' the whole target is compared. The bare callback path therefore passes here and
  // ends as StateMismatch, since it has no state.
  if (target.substr(0, q) != kCallbackPath) return {CallbackOutcome::Kind::OtherPath, {}};
  const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  const auto given_state = query_value(query, "state");
  // Checked before error and code are read, so neither is taken from a request that lacks this
  // connect's random value.
  if (!given_state || *given_state != expected_state) return {CallbackOutcome::Kind::StateMismatch, {}};
  if (auto error = query_value(query, "error")) return {CallbackOutcome::Kind::Refused, std::move(*error)};
  auto code = query_value(query, "code");
  if (!code || code->empty()) return {CallbackOutcome::Kind::NotCallback, {}};
  return {CallbackOutcome::Kind::Code, std::move(*code)};
}

struct WaitSpec {
  std::string expected_state;
  // The clock and the counter are borrowed, so what they point to must outlive the job. The stop
  // flag is shared and stays readable after the connect's coroutine is gone.
  const base::Clock* clock = nullptr;
  base::Instant deadline;
  const std::atomic<std::uint64_t>* connect_generation = nullptr;
  // The counter's value after this connect raised it. Raised from 4 to 5, it notes 5; another
  // connect, a cancel or a disconnect makes it 6 and ends this wait.
  std::uint64_t noted = 0;
  std::shared_ptr<std::atomic<bool>> stop;
};

// On a blocking worker, through the loopback callback server the sign-in uses too: the first
// request for the callback path is taken, others are answered "not found" while the wait goes on,
// and the listener closes.
WaitResult wait_for_callback(Fd listener, const WaitSpec& terms) {
  WaitResult::End stop = WaitResult::End::Cancelled;
  const auto stopped = [&] {
    // Tested before the deadline, so a wait that is both cancelled and late ends as Cancelled.
    if (terms.connect_generation->load() != terms.noted || terms.stop->load()) return true;
    if (terms.clock->monotonic() < terms.deadline) return false;
    stop = WaitResult::End::TimedOut;
    return true;
  };
  CallbackOutcome outcome;
  const auto judge = [&](int fd, std::string_view line) {
    // Each request overwrites the outcome, so the one left at the end belongs to the request that
    // settled the wait.
    outcome = read_outcome(line, terms.expected_state);
    // A wrong state or a missing code also settles the wait; only OtherPath lets it go on.
    if (outcome.kind != CallbackOutcome::Kind::OtherPath) return base::CallbackVerdict::Settles;
    (void)send_callback_page(fd, 404, CallbackPage::NotFound);  // the peer may have gone
    return base::CallbackVerdict::GoesOn;
  };
  auto socket = base::serve_loopback_callback(std::move(listener), {}, stopped, judge);
  // Without a socket, the end is TimedOut only if the deadline was seen to pass; otherwise it
  // stays Cancelled.
  if (!socket) return {stop, Fd(), {}};
  return {WaitResult::End::Callback, std::move(*socket), std::move(outcome)};
}

konto::AuthError exchange_failure(const RequestError& e) {
  switch (e.kind) {
    case RequestError::Kind::Network: return konto::AuthError::Network;
    case RequestError::Kind::Rejected: return konto::AuthError::Server;
    case RequestError::Kind::Unavailable: return konto::AuthError::Server;
    case RequestError::Kind::BadResponse: return konto::AuthError::Network;
    case RequestError::Kind::Blocked: return konto::AuthError::Internal;
  }
  return konto::AuthError::Internal;
}

void answer_browser(const Fd& socket, std::uint16_t status, CallbackPage page, const CalendarLinks& links) {
  (void)send_callback_page(socket.get(), status, page);  // the browser may have gone
  // Runs even when the page could not be sent, and is skipped when the caller gave no such
  // function.
  if (links.show_main_window) links.show_main_window();
}

// Tells a waiting job to stop when the connect ends, however it ends.
struct StopOnExit {
  // Keep a single instance: a copy would set the shared flag as soon as it was destroyed.
  std::shared_ptr<std::atomic<bool>> stop;
  // Runs on every co_return after the guard is made, and also if the coroutine is destroyed while
  // suspended. The waiting job sees the flag the next time it asks whether to stop.
  ~StopOnExit() { stop->store(true); }
};

}  // namespace

Pkce make_pkce() {
  Pkce p;
  // 32 bytes give 43 base64url characters before any padding, the shortest verifier PKCE allows;
  // fewer bytes would fall below it.
  p.verifier = base::base64url_encode(base::random_bytes(32));
  // The hash is taken over the encoded text, not the random bytes, because the provider hashes the
  // verifier string it receives in the exchange.
  const base::Sha256Digest digest = base::sha256(p.verifier);
  p.challenge = base::base64url_encode(std::span<const std::uint8_t>(digest));
  return p;
}

std::string make_oauth_state() { return base::base64url_encode(base::random_bytes(32)); }

std::string consent_url(const CalendarConfig& config, const ClientConfig& client, std::string_view redirect_uri,
                        std::string_view challenge, std::string_view oauth_state) {
  // The query response mode matters here: a code in the address fragment would not be sent to the
  // listener.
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
  // Offline access asks Google for a refresh token, and the consent prompt makes it issue one
  // again when the user has connected before.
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

// With no connect waiting this does nothing lasting, since the next one notes the value after its
// own raise.
void cancel_connect(KalenderTilstand& state) { state.connect_generation.fetch_add(1); }

base::Task<base::Result<KalenderStatus, konto::AuthError>> connect_calendar(KalenderTilstand& state, CalendarLinks links,
                                                                        Leverandor leverandor,
                                                                        ConnectOptions options) {
  const ClientConfig* configured = client_config(state.config(), leverandor);
  if (configured == nullptr) co_return base::err(konto::AuthError::NotConfigured);
  const ClientConfig client = *configured;
  // A second connect ends one that waits.
  const std::uint64_t noted = state.connect_generation.fetch_add(1) + 1;
  if (links.norwegian) callback_pages_norwegian.store(links.norwegian());

  // Listening starts before the browser opens, so even an immediate redirect finds the port open.
  std::optional<Listener> listener = open_listener(options.ports);
  if (!listener) co_return base::err(konto::AuthError::PortsBusy);
  // The same string goes into the consent address and the code exchange; the provider refuses the
  // exchange if the two differ.
  const std::string redirect_uri = fmt::format("http://127.0.0.1:{}{}", listener->port, kCallbackPath);
  const Pkce pkce = make_pkce();
  const std::string oauth_state = make_oauth_state();
  const std::string address = consent_url(state.config(), client, redirect_uri, pkce.challenge, oauth_state);
  // The five minutes count from before the browser opens.
  StopOnExit stop{std::make_shared<std::atomic<bool>>(false)};
  WaitSpec terms{oauth_state, &state.clock(), state.clock().monotonic() + options.wait, &state.connect_generation,
                noted, stop.stop};
  if (!links.open_url || !links.open_url(address)) co_return base::err(konto::AuthError::Browser);

  // Lambdas with captures are named and their handles awaited apart: the compiler destroys a
  // temporary of an awaited expression twice.
  auto fd = std::make_shared<Fd>(std::move(listener->fd));
  // The shared pointer lets the lambda be copied while the descriptor keeps one owner. The job
  // moves the descriptor out, so it can be run only once.
  auto wait = [fd, terms] { return wait_for_callback(std::move(*fd), terms); };
  auto waiting = state.runtime().spawn_blocking(std::move(wait));
  auto waited = co_await std::move(waiting);
  if (!waited) co_return base::err(konto::AuthError::Internal);
  WaitResult result = std::move(*waited);
  if (result.end == WaitResult::End::Cancelled) co_return base::err(konto::AuthError::Cancelled);
  if (result.end == WaitResult::End::TimedOut) co_return base::err(konto::AuthError::TimedOut);
  // Lives until the coroutine ends. The browser need not wait that long, because sending the page
  // also shuts the connection down.
  const Fd socket = std::move(result.socket);

  switch (result.outcome.kind) {
    case CallbackOutcome::Kind::Refused:
      // The error text comes from the request, so it passes through loggable_text before it
      // reaches the log.
      base::log::info(kLogTarget, "kalender: consent refused ({})", loggable_text(result.outcome.text));
      answer_browser(socket, 200, CallbackPage::CalendarCancelled, links);
      co_return base::err(konto::AuthError::Denied);
    case CallbackOutcome::Kind::StateMismatch:
    case CallbackOutcome::Kind::NotCallback:
    case CallbackOutcome::Kind::OtherPath:  // never settles the wait
      answer_browser(socket, 400, CallbackPage::CalendarNotConnected, links);
      co_return base::err(konto::AuthError::Internal);
    case CallbackOutcome::Kind::Code: break;
  }

  std::optional<konto::AuthError> failure;
  auto tokens = co_await request_tokens(state.config(), leverandor,
                                        exchange_form(client, result.outcome.text, pkce.verifier, redirect_uri));
  if (!tokens) {
    base::log::warn(kLogTarget, "kalender: code exchange failed ({})", tokens.error().debug_text());
    failure = exchange_failure(tokens.error());
  } else if (!scope_granted(*tokens, leverandor)) {
    // A provider may grant less than was asked. Such tokens are not stored, and the user is told
    // the calendar was not connected.
    failure = konto::AuthError::MissingScope;
  } else {
    // The tokens are moved into the closure so the job owns them; the state is only referenced and
    // must outlive it.
    auto store = [&state, got = std::move(*tokens), leverandor] { return store_connection(state, got, leverandor); };
    auto storing = state.runtime().spawn_blocking(std::move(store));
    auto stored = co_await std::move(storing);
    // Two layers can fail: the worker itself, which becomes Internal, and store_connection, whose
    // own error is passed on.
    if (!stored) failure = konto::AuthError::Internal;
    else if (!*stored) failure = stored->error();
  }
  // Sent after the storing, so "connected" is never shown for a connection that was not kept, and
  // before the first fetch, so the browser does not wait for it.
  answer_browser(socket, 200, failure ? CallbackPage::CalendarNotConnected : CallbackPage::CalendarConnected, links);
  if (failure) co_return base::err(*failure);

  base::log::info(kLogTarget, "kalender: connected ({})", leverandor == Leverandor::Microsoft ? "Microsoft" : "Google");
  // Sent before the fetch so listeners learn of the connection at once. The fetch's result is
  // dropped: a failed first read still leaves the calendar connected, and the returned status is
  // built afterwards.
  emit_kalender_status(state, links);
  (void)co_await fetch_calendar(state, links);
  co_return build_kalender_status(state);
}

}  // namespace kvisl::kalender
