#pragma once
// Connecting a calendar through the system browser: the authorization-code flow with PKCE (S256)
// and a loopback callback on 127.0.0.1. The connect opens the consent page, waits up to five
// minutes for the browser to come back (a cancel, a disconnect or a second connect ends the
// wait), exchanges the code, checks the granted scope, stores the connection, answers the browser
// with a page, brings the main window forward, announces the status and reads the calendar once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "4_product/kalender/kalender.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace kvisl::kalender {

// The loopback ports the callback listens on, the first free one taken.
inline constexpr std::uint16_t kCallbackPorts[] = {53682, 53683, 53684, 53685, 53686};
inline constexpr std::string_view kCallbackPath = "/callback";

struct ConnectOptions {
  std::vector<std::uint16_t> ports{std::begin(kCallbackPorts), std::end(kCallbackPorts)};
  base::Nanos wait = std::chrono::minutes(5);  // on the state's clock
};

struct Pkce {
  std::string verifier;   // 32 random bytes as base64url
  std::string challenge;  // base64url of the verifier's SHA-256
};
Pkce make_pkce();
// 32 random bytes as base64url.
std::string make_oauth_state();

// The provider's consent address for this connect.
std::string consent_url(const CalendarConfig& config, const ClientConfig& client, std::string_view redirect_uri,
                        std::string_view challenge, std::string_view oauth_state);

// A provider's error text as a log line may carry it: control characters escaped, at most 200
// bytes.
std::string loggable_text(std::string_view text);

base::Task<base::Result<KalenderStatus, konto::AuthError>> connect_calendar(KalenderTilstand& state, CalendarLinks links,
                                                                        Leverandor leverandor,
                                                                        ConnectOptions options = {});

// Ends a waiting connect with `cancelled`; nothing else.
void cancel_connect(KalenderTilstand& state);

}  // namespace kvisl::kalender
