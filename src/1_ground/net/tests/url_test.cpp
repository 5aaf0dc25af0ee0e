/*
 * Checks parse_url on the parts it returns and on texts it must refuse, then the loopback and
 * https rules that build on those parts. The cases stand in plain lists, and the loops stream the
 * current entry into the failure message, so a broken case names itself.
 */
#include "1_ground/net/url.hpp"

#include <gtest/gtest.h>

namespace vimse::net {
namespace {

TEST(Url, PartsAsTheClientReadsThem) {
  // Scheme and host come back in lower case, while the path keeps its letter case, its dot
  // segments and its "%2e". The query and the fragment end up in no field.
  auto url = parse_url("HTTPS://Sky.Example.NO:8443/a/../B%2e?q=1#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "sky.example.no");
  EXPECT_EQ(url->port, std::optional<std::uint16_t>(8443));
  EXPECT_FALSE(url->userinfo);
  EXPECT_EQ(url->path, "/a/../B%2e");

  // The host keeps its brackets, a port that is not written stays empty instead of becoming 80,
  // and a missing path reads as "/".
  url = parse_url("http://[::1]");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_EQ(url->port, std::nullopt);
  EXPECT_EQ(url->path, "/");

  // An empty user name before "@" must set the flag too, because is_https_or_loopback_http refuses
  // on the flag alone.
  for (const char* with_credentials : {"https://me@h/", "https://@h/", "https://:pw@h/", "https://me;auth=x@h/"})
    EXPECT_TRUE(parse_url(with_credentials)->userinfo) << with_credentials;
}

TEST(Url, RefusesWhatIsNoAbsoluteAddressWithAHost) {
  for (const char* bad : {"", "h", "//h/x", "https://", "https:///h", "https:/h", "https:h", "unknown-scheme://h/",
                          "http://127.0.0.1:99999", "https://h:65536/", "https://h:-1/", "https://h/a b",
                          "https://h/\x7f", "https://h\\x/", "http://[::1", "ht tp://h/"})
    EXPECT_FALSE(parse_url(bad)) << bad;
  // The largest port that fits; 65536 in the list above is one past it.
  EXPECT_EQ(parse_url("https://h:65535/")->port, std::optional<std::uint16_t>(65535));
}

// One rule for "this machine" under every caller: 127.0.0.0/8, localhost, and ::1 however it is
// written; and plain http only to it, only where the caller allows plain http.
TEST(Url, LoopbackAndTheHttpsRule) {
  for (const char* host : {"127.0.0.1", "127.255.0.9", "localhost", "LocalHost", "::1", "[::1]", "[0:0:0:0:0:0:0:1]",
                           "[0000::0001]", "[::0:1]"})
    EXPECT_TRUE(is_loopback_host(host)) << host;
  for (const char* host : {"", "128.0.0.1", "0.0.0.0", "10.0.0.1", "localhost.", "localhost.example", "127.0.0.1.x",
                           "[::2]", "[::]", "[::ffff:127.0.0.1]", "127.1", "127.0.0.1:80"})
    EXPECT_FALSE(is_loopback_host(host)) << host;

  // The second argument concerns plain http only, so false must change nothing for https.
  for (const char* url : {"https://h.example", "HTTPS://h.example:443/x", "https://127.0.0.1/"}) {
    EXPECT_TRUE(is_https_or_loopback_http(url)) << url;
    EXPECT_TRUE(is_https_or_loopback_http(url, false)) << url;
  }
  for (const char* url : {"http://localhost:3000", "http://127.1.2.3:9/", "http://[::1]:8080/api",
                          "http://[0:0:0:0:0:0:0:1]/", "http://LOCALHOST/", "http://127.1/"}) {
    EXPECT_TRUE(is_https_or_loopback_http(url)) << url;
    EXPECT_FALSE(is_https_or_loopback_http(url, false)) << url;
  }
  for (const char* url : {"http://h.example", "ftp://h.example", "h.example", "http://127.0.0.1.evil.example",
                          "http://128.0.0.1", "http://[::2]/", "https://me@h.example", "http://me@127.0.0.1/",
                          "https://:pw@h.example", "http://localhost@evil.example", "https://[::1"})
    EXPECT_FALSE(is_https_or_loopback_http(url)) << url;
}

}  // namespace
}  // namespace vimse::net
