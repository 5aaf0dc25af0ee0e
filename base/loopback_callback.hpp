#pragma once
// The one loopback callback server: where a browser comes back to the program at the end of a
// sign-in or a consent. Connections are served side by side, each under limits of its own, so a
// local peer that trickles bytes or asks for another path holds back no other and ends no wait.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/unique_fd.hpp"

namespace base {

// The limits of each connection.
struct CallbackLimits {
  // No byte for this long ends a connection's reading: its request line, when it sent one, is
  // judged as it stands.
  std::chrono::nanoseconds read_timeout = std::chrono::milliseconds(3000);
  // A connection still unjudged after this is dropped, answered with nothing.
  std::chrono::nanoseconds connection_limit = std::chrono::seconds(5);
};

// What the judge makes of one connection's request line (its line end included): Settles hands
// the connection back and ends the wait; Goes on means the judge has answered the connection (or
// chose not to) and the wait goes on.
enum class CallbackVerdict : std::uint8_t { Settles, GoesOn };

// Serves the listening socket until a request settles (its connection is returned) or `stopped`
// says yes (nothing is returned), asking it between turns, at least every 50 ms. Only loopback
// peers are taken; beyond 32 connections whose heads still arrive the oldest is dropped. The judge
// gets each connection blocking, with the read time-out on both directions, once its request's
// head has ended (or no more comes). Closes the listener.
std::optional<UniqueFd> serve_loopback_callback(UniqueFd listener, const CallbackLimits& limits,
                                                const std::function<bool()>& stopped,
                                                const std::function<CallbackVerdict(int fd, std::string_view line)>& judge);

}  // namespace base
