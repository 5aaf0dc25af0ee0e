#pragma once
// The network policy every product request obeys: which addresses a request of a given purpose
// may reach, and the HTTP clients that carry those requests.
//   1. No user name or password in the address.
//   2. Plain http only to a loopback address; otherwise https.
//   3. An https address that is not loopback names a host on the purpose's allow-list.
//   4. Redirects are followed only where the purpose needs them, at most five in a row, each
//      target held to rules 1 to 3 with the same purpose.
// A loopback address passes rules 2 and 3 for every purpose, so a local server can stand in for
// any remote service. The allow-lists are build settings (src/2_tools/net_policy/hosts.cmake).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/net/http.hpp"
#include "1_ground/net/url.hpp"
#include "base/result.hpp"

namespace kvisl {

enum class NetPurpose : std::uint8_t { ModelDownload, Account, NoteSync, MeetingNotes, Dictation, Calendar, Feedback };

// The value's name, as log lines write it.
std::string_view purpose_name(NetPurpose purpose);

struct NetPolicyError {
  enum class Kind : std::uint8_t { HostNotAllowed, NotHttps, Credentials };
  Kind kind = Kind::NotHttps;
  std::string host;  // HostNotAllowed: the host exactly as the address holds it

  // "host not allowed: {host}", "only https (or http to loopback) is allowed",
  // "no user or password in the address".
  std::string text() const;
  // HostNotAllowed("h"), NotHttps, Credentials.
  std::string debug_text() const;
  friend bool operator==(const NetPolicyError&, const NetPolicyError&) = default;
};

inline constexpr std::string_view kTooManyRedirectsText = "too many redirects";

// The purpose's allow-list: exact hosts, and suffix entries that begin with ".".
const std::vector<std::string>& allowed_hosts(NetPurpose purpose);
// Whether the host (a trailing dot and ASCII capitals ignored) matches one of the entries.
bool host_matches(std::span<const std::string> entries, std::string_view host);
// Whether the redirects of this purpose are followed.
bool follows_redirects(NetPurpose purpose);

// Whether the address's host is "localhost" (any case, no trailing dot), in 127.0.0.0/8, or ::1.
bool is_loopback_address(std::string_view url);
bool is_loopback_address(const vimse::net::UrlParts& url);

// Rules 1 to 3. An address the client cannot read counts as one of a scheme it does not speak.
base::Result<void, NetPolicyError> check_address(NetPurpose purpose, std::string_view url);
base::Result<void, NetPolicyError> check_address(NetPurpose purpose, const vimse::net::UrlParts& url);
// The same against a given list, for callers with a list of their own.
base::Result<void, NetPolicyError> check_address_against(std::span<const std::string> entries,
                                                         const vimse::net::UrlParts& url);

// The redirect rule of the purposes that follow redirects: the chain of addresses visited so far
// and the next target; a refusal's text, or nothing when the target may be followed.
std::optional<std::string> redirect_refusal(NetPurpose purpose, const std::vector<std::string>& chain,
                                            const std::string& target);

// A new client for the purpose; plain http only when `url` is loopback. Never fails: a client
// that cannot be built is logged and replaced by a strict one (https only, no redirects).
// `clock` is for tests that move deadlines on a manual clock.
vimse::net::HttpClient net_client(NetPurpose purpose, std::string_view url, const base::Clock* clock = nullptr);

// The Dictation client that all dictation requests share (one connection cache). A loopback
// address gets a new client every time and is never stored.
vimse::net::HttpClient pooled_client(std::string_view url);
// Whether the shared Dictation client has been built.
bool dictation_client_pooled();
// Forgets the shared clients, as in a new process; those handed out go on working.
void forget_pooled_clients_for_tests();

// Whether the services that otherwise insist on https (the cloud dictation outside debug mode, the
// update checks) take plain http to a loopback address too. Off in the user's program; the test
// build's start-up turns it on, so that the tests' loopback fakes stand in for those services.
bool loopback_http_everywhere();
void set_loopback_http_everywhere(bool on);

}  // namespace kvisl
