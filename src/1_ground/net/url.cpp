/*
 * Takes addresses apart with libcurl's URL API and decides from the parts whether an address may
 * be requested. parse_url filters the raw text, lets libcurl parse it and copies the pieces into
 * UrlParts. The text overload of is_https_or_loopback_http hands that result to the other
 * overload, which asks is_loopback_host only for plain http.
 */
#include "1_ground/net/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "base/ascii.hpp"

namespace vimse::net {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// The part, or nothing when the address has none.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  // A part that is present but empty comes back as an empty string, not as nothing; the userinfo
  // flag relies on the difference.
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
  // refused as control characters. A zero byte is refused too, so c_str() below covers the whole
  // text.
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  // libcurl also reads "https:/host" and "https:///host" as the host "host"; an address here
  // names its host right after "://".
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos || separator + 3 >= text.size() || text[separator + 3] == '/')
    return std::nullopt;

  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  const std::string owned(text);
  // Dot segments stay as written: a caller that cares resolves them by its own rules.
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return std::nullopt;

  UrlParts parts;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  parts.scheme = base::ascii_lower(*scheme);
  if (parts.scheme != base::ascii_lower(text.substr(0, separator))) return std::nullopt;
  parts.host_as_written = *host;
  parts.host = base::ascii_lower(*host);
  if (auto port = part(url.get(), CURLUPART_PORT)) {
    std::uint16_t value = 0;
    // from_chars reports an error when the number does not fit 16 bits, and the end check refuses
    // digits followed by anything else.
    const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (ec != std::errc() || end != port->data() + port->size()) return std::nullopt;
    parts.port = value;
  }
  parts.userinfo = part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) ||
                   part(url.get(), CURLUPART_OPTIONS);
  parts.path = part(url.get(), CURLUPART_PATH).value_or("/");
  return parts;
}

bool is_loopback_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.size() == 9 && base::ascii_equal_ignoring_case(host, "localhost")) return true;
  while (!host.empty() && host.front() == '[') host.remove_prefix(1);
  while (!host.empty() && host.back() == ']') host.remove_suffix(1);
  const std::string text(host);
  unsigned char v4[4];
  if (inet_pton(AF_INET, text.c_str(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  // Comparing the parsed bytes makes every spelling of ::1 equal, such as "0000::0001" and
  // "::0:1".
  if (inet_pton(AF_INET6, text.c_str(), v6) == 1) {
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::equal(v6, v6 + 16, kLoopback);
  }
  return false;
}

bool is_https_or_loopback_http(const UrlParts& url, bool loopback_http) {
  // Comes before the scheme test so that https with a user name is refused as well.
  if (url.userinfo) return false;
  if (url.scheme == "https") return true;
  return loopback_http && url.scheme == "http" && is_loopback_host(url.host_as_written);
}

bool is_https_or_loopback_http(std::string_view url, bool loopback_http) {
  const auto parts = parse_url(url);
  return parts && is_https_or_loopback_http(*parts, loopback_http);
}

}  // namespace vimse::net
