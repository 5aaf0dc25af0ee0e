#pragma once
// Browser sign-in with Google, Microsoft or Apple: the authorize address with a PKCE challenge is
// opened in the user's browser, a small HTTP server on 127.0.0.1 waits for the browser to come
// back with a code under a one-time path, the code is traded for a session, the browser gets a
// short answer page and the main window comes forward. Its companions: the cancel, the waiting
// address and the first name that came with the session.
//
// The answer pages are the calendar's callback pages, which stand above this floor: start-up fills
// the page writer in BrowserLinks (app_browser_links).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "2_tools/konto/mod.hpp"
#include "base/loopback_callback.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "base/unique_fd.hpp"

namespace kvisl::konto {

// The loopback ports, tried in this order.
inline constexpr std::uint16_t kSignInPorts[] = {48711, 48712, 48713};
inline constexpr std::string_view kStepBrowserSignIn = "browser sign-in";

// The answer pages this sign-in sends, in the order of the calendar's CallbackPage.
enum class SignInPage : std::uint8_t { SignedIn, SignInFailed, SignInCancelled, LinkExpired, NotFound };

// What the sign-in reaches outside the account: the opener, the answer page writer (which shuts
// the connection down), the main window and the interface language.
struct BrowserLinks {
  std::function<base::Result<void, std::string>(std::string_view url)> open_url;
  std::function<void(int socket, std::uint16_t status, SignInPage page)> send_page;
  std::function<void(bool norwegian)> set_page_language;
  std::function<void()> show_main_window;
  std::function<std::string()> app_language;
};

// The answer pages' writer and language, filled by start-up with the calendar's.
struct CallbackPageLinks {
  std::function<void(int socket, std::uint16_t status, SignInPage page)> send_page;
  std::function<void(bool norwegian)> set_page_language;
};
void set_callback_page_links(CallbackPageLinks links);
BrowserLinks app_browser_links(shell::App& app);

// The loopback limits; tests shorten none of them but the ports.
struct BrowserSignInOptions {
  std::vector<std::uint16_t> ports{std::begin(kSignInPorts), std::end(kSignInPorts)};
  base::Nanos wait = std::chrono::seconds(300);  // on the state's clock
};

// n random bytes as base64url without padding.
std::string random_url_token(std::size_t n);
// base64url (no padding) of the verifier's SHA-256.
std::string code_challenge(std::string_view verifier);
// Norwegian pages for an interface language beginning with "nb", "no" or "nn" (any case).
bool norwegian_pages(std::string_view app_language);
// "Google", "Microsoft", "Email", "Apple".
std::string_view provider_log_name(AuthProvider provider);

// The back end's authorize address: provider, redirect_to, code_challenge, code_challenge_method
// "s256", then scopes and prompt where the provider has them, form-encoded.
std::string authorize_url(const BackendConfig& config, AuthProvider provider, std::string_view redirect_to,
                          std::string_view challenge);

// What one accepted browser request settles.
struct CallbackOutcome {
  enum class Kind : std::uint8_t { Code, Refused };
  Kind kind = Kind::Refused;
  std::string code;                        // Code
  std::string error;                       // Refused
  std::optional<std::string> description;  // Refused; never logged
};

// The request line of one accepted request against this attempt's nonce: the outcome, or the
// page that answers it while the wait goes on (LinkExpired, NotFound), or none: dropped unanswered.
struct RequestVerdict {
  std::optional<CallbackOutcome> outcome;
  std::optional<SignInPage> page;
};
RequestVerdict judge_request_line(std::string_view line, std::string_view nonce);

// The per-connection limits of the loopback server (base::serve_loopback_callback).
using CallbackLimits = base::CallbackLimits;

struct CallbackWait {
  base::UniqueFd connection;
  CallbackOutcome outcome;
};

// On a blocking worker: accepts until a request of this attempt settles, the generation moves
// or `abandoned` is set (Cancelled), or the deadline on the state's clock passes (TimedOut).
// Closes the listener.
base::Result<CallbackWait, AuthError> serve_sign_in_callback(
    AccountState& state, base::UniqueFd listener, std::string nonce, base::Instant deadline, std::uint64_t generation,
    BrowserLinks links, CallbackLimits limits = {}, std::shared_ptr<const std::atomic<bool>> abandoned = nullptr);

base::Task<base::Result<AuthStatus, AuthError>> auth_start(AccountState& state, AccountHooks hooks, BrowserLinks links,
                                                           AuthProvider provider, BrowserSignInOptions options = {});
void auth_cancel(AccountState& state);
std::optional<std::string> auth_lenke(AccountState& state);
std::optional<std::string> auth_fornavn(AccountState& state);

// The page commands.
base::Task<base::Result<AuthStatus, AuthError>> kvisl_auth_start(shell::App& app, AuthProvider provider);
void kvisl_auth_cancel();
std::optional<std::string> kvisl_auth_lenke();
std::optional<std::string> kvisl_auth_fornavn();

}  // namespace kvisl::konto
