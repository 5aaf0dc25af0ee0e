#pragma once
// The account commands around sign-in: sign-out (here at once, at the back end in the
// background), the sign-in state without network, the first name the user typed, and whether the
// back end's Apple sign-in works yet.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "2_tools/konto/mod.hpp"
#include "base/runtime.hpp"

namespace kvisl::konto {

// The probe's fixed redirect address and challenge (43 characters).
inline constexpr std::string_view kAppleProbeRedirect = "http://127.0.0.1/callback/probe";
inline constexpr std::string_view kAppleProbeChallenge = "probeprobeprobeprobeprobeprobeprobeprobepro";
// "https://" + Apple's sign-in host (a build setting) + "/".
std::string apple_sign_in_prefix();

// The first name as the account keeps it: the words joined by single spaces, at most 40
// characters; none when empty or when it holds "@".
std::optional<std::string> normalize_first_name(std::string_view navn);

// The back end's sign-out of one session, detached; a failure is one info line.
void server_sign_out(AccountState& state, std::string access_token);
base::Task<void> server_sign_out_task(BackendConfig config, std::string access_token);

// The last Apple probe's answer and when it was taken (the state's monotonic clock).
struct AppleProbeCache {
  std::mutex mutex;
  std::optional<std::pair<bool, base::Instant>> entry;
};

base::Task<base::Result<AuthStatus, AuthError>> auth_sign_out(AccountState& state, AccountHooks hooks);
base::Task<AuthStatus> auth_status_loaded(AccountState& state);
base::Task<bool> auth_lagre_fornavn(AccountState& state, std::string navn);
base::Task<bool> auth_apple_klar(AccountState& state, AppleProbeCache& cache);

// Whether a sign-in outlives this run on this computer: without a Secret Service the session is
// kept in memory only (never in a file), and the account card says so once, with the reason.
struct KontoLagring {
  bool husket = true;                // the session is kept for the next start
  std::optional<std::string> grunn;  // when not: "ingen_tjeneste" (no Secret Service) or "svarer_ikke"
  friend bool operator==(const KontoLagring&, const KontoLagring&) = default;
};

// The page commands.
KontoLagring kvisl_konto_lagring();
base::Task<base::Result<AuthStatus, AuthError>> kvisl_auth_sign_out(shell::App& app);
base::Task<AuthStatus> kvisl_auth_status();
base::Task<bool> kvisl_auth_lagre_fornavn(std::string navn);
base::Task<bool> kvisl_auth_apple_klar();

}  // namespace kvisl::konto

template <>
struct base::json::RecordDesc<kvisl::konto::KontoLagring> {
  using T = kvisl::konto::KontoLagring;
  static constexpr std::string_view name = "KontoLagring";
  static constexpr std::string_view location = "src/kvisl/konto/session_commands:40:1";
  static constexpr std::string_view doc = " What `kvisl_konto_lagring` returns.";
  static constexpr auto fields = field_list(field("husket", &T::husket), field("grunn", &T::grunn));
};
