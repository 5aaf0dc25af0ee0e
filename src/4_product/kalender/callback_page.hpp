#pragma once
// The answer pages of a loopback OAuth callback: a small HTML page that tells the user what
// happened, written on the accepted socket, which is then shut down. The one writer for the
// browser sign-in (pages 0 to 4) and the calendar connect (pages 5 to 7).
#include <atomic>
#include <cstdint>
#include <string>
#include <system_error>

#include "base/result.hpp"

namespace kvisl::kalender {

enum class CallbackPage : std::uint8_t {
  SignedIn,
  SignInFailed,
  SignInCancelled,
  LinkExpired,
  NotFound,
  CalendarConnected,
  CalendarNotConnected,
  CalendarCancelled,
};

// Norwegian pages when set; English until a sign-in or a connect sets it from the interface language.
extern std::atomic<bool> callback_pages_norwegian;

// The whole answer, head and body, as written.
std::string callback_page_bytes(std::uint16_t status, CallbackPage page, bool norwegian);

// Writes the head, then the body (not after a failed head), then shuts the socket down both ways
// (an error of that is ignored). The caller closes the socket.
base::Result<void, std::error_code> send_callback_page(int socket, std::uint16_t status, CallbackPage page);

}  // namespace kvisl::kalender
