#pragma once
// Addresses as the HTTP client reads them: libcurl's own parser decides what an address is, so a
// check made here holds for the request that follows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vimse::net {

struct UrlParts {
  std::string scheme;                // lower case
  std::string host;                  // lower case; an IPv6 address in brackets
  std::string host_as_written;       // the same before lower-casing, for texts that quote it
  std::optional<std::uint16_t> port; // only when the address writes one
  bool userinfo = false;             // a user name, password or login options, even empty ones
  std::string path;                  // as written: no dot segment resolved, nothing decoded
};

// An absolute address with a host ("scheme://host..."), of a scheme the client speaks; nothing
// for any other text, for a port above 65535, and for a space or control character anywhere.
std::optional<UrlParts> parse_url(std::string_view text);

// Whether a host as an address writes it is this machine: "localhost" in any letter case (not
// followed by a dot), an IPv4 address in 127.0.0.0/8, or ::1 (with or without its brackets).
bool is_loopback_host(std::string_view host);

// The rule every outside request shares: https, or plain http to this machine where the caller
// allows plain http at all, and no user name or password in the address. An address that
// parse_url cannot read passes neither.
bool is_https_or_loopback_http(const UrlParts& url, bool loopback_http = true);
bool is_https_or_loopback_http(std::string_view url, bool loopback_http = true);

}  // namespace vimse::net
