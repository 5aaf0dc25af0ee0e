/*
 * Checks parse_url from both sides: the parts an accepted address yields, and the texts it
 * refuses.
 */
#include "net/url.hpp"

#include <gtest/gtest.h>

namespace vimse::net {
namespace {

TEST(Url, PartsAsTheClientReadsThem) {
  // Scheme and host come back in lower case, while the path keeps its dot segments and percent
  // escape as written and leaves out the query.
  auto url = parse_url("HTTPS://Sky.Example.NO:8443/a/../B%2e?q=1#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "sky.example.no");
  EXPECT_EQ(url->port, std::optional<std::uint16_t>(8443));
  EXPECT_FALSE(url->userinfo);
  EXPECT_EQ(url->path, "/a/../B%2e");

  url = parse_url("http://[::1]");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_EQ(url->port, std::nullopt);
  EXPECT_EQ(url->path, "/");

  // An @ after the host's slashes counts as userinfo even with nothing before it.
  for (const char* with_credentials : {"https://me@h/", "https://@h/", "https://:pw@h/", "https://me;auth=x@h/"})
    EXPECT_TRUE(parse_url(with_credentials)->userinfo) << with_credentials;
}

TEST(Url, RefusesWhatIsNoAbsoluteAddressWithAHost) {
  for (const char* bad : {"", "h", "//h/x", "https://", "https:///h", "https:/h", "https:h", "unknown-scheme://h/",
                          "http://127.0.0.1:99999", "https://h:65536/", "https://h:-1/", "https://h/a b",
                          "https://h/\x7f", "https://h\\x/", "http://[::1", "ht tp://h/"})
    EXPECT_FALSE(parse_url(bad)) << bad;
  // 65535 is the largest port 16 bits can hold; 65536 above is refused rather than wrapped to 0.
  EXPECT_EQ(parse_url("https://h:65535/")->port, std::optional<std::uint16_t>(65535));
}

}  // namespace
}  // namespace vimse::net
