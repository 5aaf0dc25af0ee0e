/*
 * Signs a user in through the system browser with PKCE. An attempt takes a new generation number,
 * listens on a loopback port, opens the back end's authorize address and waits on a blocking
 * worker for the redirect. The code that comes back is exchanged, together with the verifier, for
 * a session that AccountState keeps. The browser's connection is held open through the exchange,
 * so its page can tell the real result. The generation ties it together: a cancel or a newer start
 * raises it, which stops the older wait and withdraws its address.
 */
#include "2_tools/konto/browser.hpp"

#include <sodium.h>

#include <array>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "shell/application.hpp"
#include "base/ascii.hpp"
#include "base/debug_fmt.hpp"
#include "base/encoding.hpp"
#include "1_ground/application/window_show.hpp"
#include "base/log.hpp"
#include "base/loopback.hpp"
#include "base/loopback_callback.hpp"
#include "1_ground/net/form.hpp"
#include "1_ground/net/url.hpp"
#include "base/poison.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::konto {

namespace {

using namespace std::chrono_literals;
using base::UniqueFd;

constexpr std::size_t kLoggedErrorBytes = 200;

void ensure_sodium() {
  // sodium_init gives 0 on the first success, 1 when the library is already set up and -1 on
  // failure, so anything from 0 up is good. The static keeps the result, and a failure throws on
  // every later call too.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("the random source could not start");
}

// The provider's parameters at the back end.
struct ProviderParams {
  std::string_view provider;
  // None leaves the "scopes" parameter out of the address.
  std::optional<std::string_view> scopes;
  // False leaves out "prompt=select_account".
  bool prompt = true;
};

ProviderParams params_of(AuthProvider provider) {
  switch (provider) {
    case AuthProvider::Google: return {"google", std::nullopt, true};
    case AuthProvider::Microsoft: return {"azure", "email", true};
    case AuthProvider::Email: return {"email", std::nullopt, true};
    case AuthProvider::Apple: return {"apple", "name email", false};
  }
  return {"google", std::nullopt, true};
}

// A refusal's error word as a log line may hold it: outside text, so control characters are
// escaped and it is cut to 200 bytes on a character boundary.
std::string loggable_error(std::string_view text) { return base::log_safe_text(text, kLoggedErrorBytes); }

// ---- the loopback server

bool is_http_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Runs of blanks count as one separator, so "GET  /x HTTP/1.1" still gives three parts. The parts
// are views into `line` and live no longer than it does.
std::vector<std::string_view> split_http_space(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_http_space(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_http_space(line[i])) ++i;
    if (i > start) parts.push_back(line.substr(start, i - start));
  }
  return parts;
}

bool same_nonce(std::string_view given, std::string_view nonce) {
  // sodium_memcmp reads the same number of bytes from both sides, so unequal lengths must be
  // turned away first. The length is no secret: it is the same for each attempt.
  if (given.size() != nonce.size()) return false;
  // Over every byte: the time taken does not tell where a difference lies.
  return sodium_memcmp(given.data(), nonce.data(), nonce.size()) == 0;
}

// The query of "http://127.0.0.1" + target as an address reads it: between "?" and "#".
std::optional<std::string_view> query_of(std::string_view target) {
  // None means the target makes no valid address; an empty view means it is valid but has no "?".
  const std::string address = "http://127.0.0.1" + std::string(target);
  if (!vimse::net::parse_url(address)) return std::nullopt;
  // The fragment goes first, so a "?" inside it does not start a query: "/callback/n?code=a#b?c"
  // gives "code=a".
  const std::size_t hash = target.find('#');
  const std::string_view before_fragment = target.substr(0, hash);
  const std::size_t q = before_fragment.find('?');
  if (q == std::string_view::npos) return std::string_view();
  return before_fragment.substr(q + 1);
}

// An error wins over a code when both are present. With
// "error=access_denied&error_code=otp_expired" the result is otp_expired, in either order, because
// error_code overwrites while error fills an empty place.
CallbackOutcome outcome_of_query(std::string_view query) {
  std::optional<std::string> code, error, description;
  std::size_t at = 0;
  while (at < query.size()) {
    // For the last pair find returns npos, which is brought back to the end; `at` then passes the
    // size and the loop ends.
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string_view pair = query.substr(at, end - at);
    at = end + 1;
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string name = base::form_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : base::form_decode(pair.substr(eq + 1));
    // An empty value counts as absent, so "code=" ends as no_code.
    if (value.empty()) continue;
    if (name == "code") code = std::move(value);
    else if (name == "error") {
      if (!error) error = std::move(value);
    } else if (name == "error_code") error = std::move(value);
    else if (name == "error_description") description = std::move(value);
  }
  CallbackOutcome outcome;
  if (error) {
    outcome.error = std::move(*error);
    outcome.description = std::move(description);
  } else if (!code) {
    // Neither a code nor an error came. The attempt ends with a word of its own, and `kind` keeps
    // its default as in the error case.
    outcome.error = "no_code";
    outcome.description = std::move(description);
  } else {
    outcome.kind = CallbackOutcome::Kind::Code;
    outcome.code = std::move(*code);
  }
  return outcome;
}

// Borrows `fd`; the connection's owner closes it.
void answer_page(const BrowserLinks& links, int fd, std::uint16_t status, SignInPage page) {
  if (links.send_page) links.send_page(fd, status, page);  // a failure to write is ignored
}

struct Bound {
  UniqueFd fd;
  std::uint16_t port = 0;
};

// The first port that binds on 127.0.0.1; the last bind error when none does. The answered
// callback's connection lingers in TIME_WAIT on its port for a minute, so a sign-in soon after may
// listen there again.
base::Result<Bound, std::string> bind_loopback(const std::vector<std::uint16_t>& ports) {
  // Returned as it stands when the list of ports is empty.
  std::string last = "no port to try";
  for (std::uint16_t port : ports) {
    auto fd = base::listen_loopback(port, 16);
    if (!fd) {
      last = fd.error().message();
      continue;
    }
    // Asks the socket for its port, since a requested 0 means that the system picks one, and the
    // redirect address needs the real number.
    auto own = base::bound_port(*fd);
    if (!own) {
      last = own.error().message();
      continue;
    }
    return Bound{std::move(*fd), *own};
  }
  return base::err(std::move(last));
}

// The verifier shows the back end that the exchange comes from whoever sent the matching
// challenge, so a code alone is not enough to get a session.
base::Task<base::Result<TokenResponse, BackendError>> exchange_code(BackendConfig config, std::string code,
                                                                    std::string verifier) {
  base::json::Value body = base::json::Value::object();
  body.set("auth_code", std::move(code));
  body.set("code_verifier", std::move(verifier));
  co_return token_answer(co_await backend_request(config, token_url(config, "pkce"), "POST", &body, std::nullopt));
}

// Clears the waiting address when it is still this attempt's.
void clear_link(AccountState& state, std::uint64_t generation) {
  // The lock is held across the test and the reset. A newer attempt may have stored its own
  // address by now, and the generation test leaves that one in place.
  auto link = state.waiting_sign_in_link().lock();
  if (*link && (*link)->generation == generation) link->reset();
}

// std::function needs a copyable target, so the listener travels in a shared_ptr and is moved out
// when the job runs; the job can therefore run once only. `state` is held by reference and must
// outlive it.
std::function<base::Result<CallbackWait, AuthError>()> wait_job(AccountState& state, std::shared_ptr<UniqueFd> listener,
                                                                std::string nonce, base::Instant deadline,
                                                                std::uint64_t generation, BrowserLinks links,
                                                                std::shared_ptr<const std::atomic<bool>> abandoned) {
  return [&state, listener, nonce = std::move(nonce), deadline, generation, links = std::move(links), abandoned] {
    return serve_sign_in_callback(state, std::move(*listener), nonce, deadline, generation, links, {}, abandoned);
  };
}

// Tells the waiting job to stop when the command goes without waiting for it (the task aborted,
// as at exit), so that no worker listens on for the rest of the five minutes.
struct AbandonOnExit {
  // Shared with the worker, which may outlast this coroutine's frame. On the normal path the flag
  // is set as well, but the job has returned by then.
  std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
  ~AbandonOnExit() { flag->store(true); }
};

base::Task<base::Result<AuthStatus, AuthError>> start_steps(AccountState& state, AccountHooks hooks,
                                                            BrowserLinks links, AuthProvider provider,
                                                            BrowserSignInOptions options) {
  // Stands before the generation is raised, so a wrong call does not end an attempt that is
  // waiting.
  if (provider == AuthProvider::Email) co_return base::err(AuthError::Internal);
  // From here on an earlier attempt's wait sees a foreign generation and stops as cancelled.
  const std::uint64_t generation = state.bump_sign_in_generation();

  // 32 random bytes make 43 base64url characters without padding, the shortest verifier PKCE
  // allows.
  std::string verifier = random_url_token(32);
  const std::string challenge = code_challenge(verifier);
  const std::string nonce = random_url_token(24);

  // Settled before the browser opens, because the first page may be asked for right after.
  const bool norwegian = norwegian_pages(links.app_language ? links.app_language() : std::string());
  if (links.set_page_language) links.set_page_language(norwegian);

  // The socket must listen before the browser opens: the redirect address needs its port, and a
  // redirect that arrives before the worker starts waits in the backlog.
  auto bound = bind_loopback(options.ports);
  if (!bound) {
    base::log::warn(kKontoLogTarget, "konto: no loopback port free ({})", bound.error());
    co_return base::err(AuthError::PortsBusy);
  }
  const std::uint16_t port = bound->port;
  const std::string redirect = fmt::format("http://127.0.0.1:{}/callback/{}", port, nonce);
  const std::string address = authorize_url(state.backend(), provider, redirect, challenge);
  *state.waiting_sign_in_link().lock() = SignInLink{generation, address};

  // A browser that does not open is logged but does not end the attempt. The address was stored
  // just above, so auth_lenke can still hand it out to be opened by other means.
  if (!links.open_url) {
    base::log::warn(kKontoLogTarget, "konto: could not open the browser ({})", "no opener");
  } else if (auto opened = links.open_url(address); !opened) {
    base::log::warn(kKontoLogTarget, "konto: could not open the browser ({})", opened.error());
  }
  // The line says the wait has begun: its deadline is set.
  const base::Instant deadline = state.runtime().clock().monotonic() + options.wait;
  base::log::info(kKontoLogTarget, "konto: sign-in started ({}, port {})", provider_log_name(provider), port);

  auto listener = std::make_shared<UniqueFd>(std::move(bound->fd));
  const AbandonOnExit abandon;
  auto waiting =
      state.runtime().spawn_blocking(wait_job(state, listener, nonce, deadline, generation, links, abandon.flag));
  auto waited = co_await std::move(waiting);
  // Done before the result is looked at, so that success, timeout and failure all take the address
  // away.
  clear_link(state, generation);
  // The outer result is the job's own failure to run; the inner one, tested next, carries TimedOut
  // or Cancelled.
  if (!waited) co_return base::err(AuthError::Internal);
  if (!*waited) co_return base::err(waited->error());
  CallbackWait wait = std::move(**waited);
  // Borrowed from `wait`, which keeps the connection open until this coroutine ends. Moving or
  // destroying `wait` earlier would leave the later pages without a socket.
  const int fd = wait.connection.get();
  const auto show = [&links] {
    if (links.show_main_window) links.show_main_window();
  };

  if (wait.outcome.kind == CallbackOutcome::Kind::Refused) {
    base::log::info(kKontoLogTarget, "konto: sign-in refused ({})", loggable_error(wait.outcome.error));
    answer_page(links, fd, 200, SignInPage::SignInCancelled);
    show();
    co_return base::err(AuthError::Denied);
  }

  // The browser is still waiting for its answer during this exchange, so the page sent afterwards
  // can report success or failure.
  auto token = co_await exchange_code(state.backend(), std::move(wait.outcome.code), std::move(verifier));
  if (!token) {
    base::log::warn(kKontoLogTarget, "konto: code exchange failed ({})", token.error().debug_text());
    answer_page(links, fd, 200, SignInPage::SignInFailed);
    show();
    co_return base::err(request_error_kind(token.error()));
  }
  // Comes before the SignedIn page, so the browser does not announce a session that could not be
  // kept.
  auto kept = state.keep_session(provider, *token, state.now());
  if (!kept) {
    answer_page(links, fd, 200, SignInPage::SignInFailed);
    show();
    co_return base::err(kept.error());
  }
  auto [status, session_generation] = std::move(*kept);
  answer_page(links, fd, 200, SignInPage::SignedIn);
  show();
  base::log::info(kKontoLogTarget, "konto: signed in ({})", provider_log_name(provider));
  // Gets the generation of the kept session, not the sign-in attempt's `generation` from above.
  if (hooks.start_refresher) hooks.start_refresher(session_generation);
  // Awaited, so the caller gets the status after the announcement has finished.
  if (hooks.announce_account_change) co_await hooks.announce_account_change(status);
  co_return status;
}

// Wraps start_steps so that its many early returns pass through one place that logs the result.
base::Task<base::Result<AuthStatus, AuthError>> start_logged(AccountState& state, AccountHooks hooks,
                                                             BrowserLinks links, AuthProvider provider,
                                                             BrowserSignInOptions options) {
  base::log::info(kAccountStepTarget, "konto: browser sign-in: started ({})", provider_log_name(provider));
  auto result = co_await start_steps(state, std::move(hooks), std::move(links), provider, std::move(options));
  co_return log_account_step(kStepBrowserSignIn, std::move(result));
}

base::PoisonMutex<CallbackPageLinks>& page_links() {
  // Not freed on purpose of lifetime: a caller still running while statics are destroyed at exit
  // finds it intact.
  static auto* l = new base::PoisonMutex<CallbackPageLinks>();
  return *l;
}

}  // namespace

// `n` counts random bytes, not characters: 24 bytes give 32 characters. The raw bytes are wiped
// after encoding, while the token is the caller's to look after.
std::string random_url_token(std::size_t n) {
  ensure_sodium();
  std::vector<std::uint8_t> bytes(n);
  randombytes_buf(bytes.data(), bytes.size());
  std::string token = base::base64url_encode(std::span<const std::uint8_t>(bytes));
  sodium_memzero(bytes.data(), bytes.size());
  return token;
}

std::string code_challenge(std::string_view verifier) {
  ensure_sodium();
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  // Hashes the verifier's text as sent later, not the random bytes behind it; the back end can
  // repeat just this. The 32-byte digest is then encoded like the verifier.
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base::base64url_encode(std::span<const std::uint8_t>(digest));
}

// The first two letters decide, in any case: "nb-NO" and "NO" are true, "en" and a lone "n" are
// false.
bool norwegian_pages(std::string_view app_language) {
  if (app_language.size() < 2) return false;
  const std::string lower = base::ascii_lower(app_language.substr(0, 2));
  return lower == "nb" || lower == "no" || lower == "nn";
}

std::string_view provider_log_name(AuthProvider provider) {
  switch (provider) {
    case AuthProvider::Google: return "Google";
    case AuthProvider::Microsoft: return "Microsoft";
    case AuthProvider::Email: return "Email";
    case AuthProvider::Apple: return "Apple";
  }
  return "Google";
}

// form_encode keeps the redirect address in one parameter: its ":" and "/" become %3A and %2F. The
// challenge goes out here, while the verifier stays in the process until the exchange.
std::string authorize_url(const BackendConfig& config, AuthProvider provider, std::string_view redirect_to,
                          std::string_view challenge) {
  using vimse::net::form_encode;
  const ProviderParams p = params_of(provider);
  std::string url = project_url(config, "/auth/v1/authorize");
  url += "?provider=" + form_encode(p.provider);
  url += "&redirect_to=" + form_encode(redirect_to);
  url += "&code_challenge=" + form_encode(challenge);
  url += "&code_challenge_method=s256";
  if (p.scopes) url += "&scopes=" + form_encode(*p.scopes);
  if (p.prompt) url += "&prompt=select_account";
  return url;
}

// Gives one of three verdicts: an outcome settles the sign-in, a page is answered while listening
// goes on, and neither, for an empty line, sends nothing. "GET /callback/<nonce>?code=abc
// HTTP/1.1" settles with the code abc.
RequestVerdict judge_request_line(std::string_view line, std::string_view nonce) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) return {};
  const std::vector<std::string_view> parts = split_http_space(line);
  // Both HTTP/1.0 and HTTP/1.1 pass the prefix test; other methods and malformed lines get the
  // NotFound page.
  if (parts.size() != 3 || parts[0] != "GET" || parts[2].substr(0, 7) != "HTTP/1.")
    return {std::nullopt, SignInPage::NotFound};
  const std::string_view target = parts[1];
  const std::string_view path = target.substr(0, target.find('?'));
  constexpr std::string_view kPrefix = "/callback/";
  if (path.substr(0, kPrefix.size()) != kPrefix) return {std::nullopt, SignInPage::NotFound};
  const std::string_view rest = path.substr(kPrefix.size());
  // The nonce must be the whole rest of the path; "/callback/<nonce>/x" is not found.
  if (rest.empty() || rest.find('/') != std::string_view::npos) return {std::nullopt, SignInPage::NotFound};
  // Each attempt has its own nonce, so a tab left from an earlier one lands here and does not end
  // the present wait.
  if (!same_nonce(rest, nonce)) return {std::nullopt, SignInPage::LinkExpired};
  const auto query = query_of(target);
  // The nonce was right, so this is the awaited redirect. It settles as an error instead of
  // leaving the user to wait for the deadline.
  if (!query) {
    CallbackOutcome bad;
    bad.error = "bad_request";
    return {std::move(bad), std::nullopt};
  }
  return {outcome_of_query(*query), std::nullopt};
}

base::Result<CallbackWait, AuthError> serve_sign_in_callback(AccountState& state, UniqueFd listener,
                                                             std::string nonce, base::Instant deadline,
                                                             std::uint64_t generation, BrowserLinks links,
                                                             CallbackLimits limits,
                                                             std::shared_ptr<const std::atomic<bool>> abandoned) {
  const base::Clock& clock = state.runtime().clock();
  bool timed_out = false;
  const auto stopped = [&] {
    // Tested before the clock, so an attempt that was cancelled and is also past its deadline
    // reports Cancelled, with `timed_out` still false.
    if (state.sign_in_generation() != generation || (abandoned && abandoned->load())) return true;
    timed_out = clock.monotonic() >= deadline;
    return timed_out;
  };
  std::optional<CallbackOutcome> outcome;
  const auto judge = [&](int fd, std::string_view line) {
    RequestVerdict verdict = judge_request_line(line, nonce);
    if (verdict.outcome) {
      // Must be filled before Settles is returned: the last line of this function reads it
      // whenever a connection comes back.
      outcome = std::move(*verdict.outcome);
      return base::CallbackVerdict::Settles;
    }
    if (verdict.page) answer_page(links, fd, *verdict.page == SignInPage::LinkExpired ? 400 : 404, *verdict.page);
    return base::CallbackVerdict::GoesOn;
  };
  auto connection = base::serve_loopback_callback(std::move(listener), limits, stopped, judge);
  // `timed_out` keeps the answer of the last deadline test; an end for any other reason counts as
  // Cancelled.
  if (!connection) return base::err(timed_out ? AuthError::TimedOut : AuthError::Cancelled);
  return CallbackWait{std::move(*connection), std::move(*outcome)};
}

base::Task<base::Result<AuthStatus, AuthError>> auth_start(AccountState& state, AccountHooks hooks, BrowserLinks links,
                                                           AuthProvider provider, BrowserSignInOptions options) {
  return start_logged(state, std::move(hooks), std::move(links), provider, std::move(options));
}

void auth_cancel(AccountState& state) {
  // The waiting worker notices the new number at its next check. The stored address may remain for
  // a moment, but auth_lenke refuses it from now on.
  state.bump_sign_in_generation();
  state.recovery_hold().lock()->reset();
}

std::optional<std::string> auth_lenke(AccountState& state) {
  const std::uint64_t generation = state.sign_in_generation();
  auto link = state.waiting_sign_in_link().lock();
  // A new attempt raises the generation before it stores its address, so in between the old
  // address is still here and must not be handed out.
  if (!*link || (*link)->generation != generation) return std::nullopt;
  return (*link)->address;
}

std::optional<std::string> auth_fornavn(AccountState& state) { return state.first_name(); }

// Has to run before app_browser_links, which copies the links; an attempt already started keeps
// the ones it got.
void set_callback_page_links(CallbackPageLinks links) { *page_links().lock() = std::move(links); }

// The functions hold `app` by reference, so it must outlive the sign-in that uses them. The opener
// and the app language are looked up at each call, not when the links are made.
BrowserLinks app_browser_links(shell::App& app) {
  const CallbackPageLinks pages = *page_links().lock();
  BrowserLinks links;
  links.open_url = [&app](std::string_view url) -> base::Result<void, std::string> {
    auto opener = shell::service<shell::Opener>(app);
    if (!opener) return base::err(std::string("no opener"));
    return opener->open_url(url);
  };
  links.send_page = pages.send_page;
  links.set_page_language = pages.set_page_language;
  links.show_main_window = [&app] { vimse::show_main_window(app); };
  links.app_language = [] { return vimse::read_app_settings().app_language; };
  return links;
}

base::Task<base::Result<AuthStatus, AuthError>> kvisl_auth_start(shell::App& app, AuthProvider provider) {
  return auth_start(account_state(), app_account_hooks(app), app_browser_links(app), provider);
}

void kvisl_auth_cancel() { auth_cancel(account_state()); }
std::optional<std::string> kvisl_auth_lenke() { return auth_lenke(account_state()); }
std::optional<std::string> kvisl_auth_fornavn() { return auth_fornavn(account_state()); }

}  // namespace kvisl::konto
