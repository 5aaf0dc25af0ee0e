#include <gtest/gtest.h>

#include <string_view>

#include "shell/page_server.hpp"

namespace {

TEST(AcceptEncoding, NamedOrStarWithAWeightAboveZero) {
  struct Case {
    std::string_view header;
    std::string_view coding;
    bool accepted;
  };
  const Case cases[] = {
      {"gzip, deflate", "gzip", true},          // what Chromium sends over plain http
      {"gzip, deflate", "br", false},
      {"gzip, deflate, br, zstd", "br", true},  // and over https
      {"GZIP", "gzip", true},
      {" br ;q=0.5 , gzip", "br", true},
      {"br;q=0", "br", false},
      {"br; q=0.0, *", "br", false},           // refused by name, whatever the star says
      {"*", "gzip", true},
      {"*;q=0", "gzip", false},
      {"identity", "gzip", false},
      {"", "gzip", false},
      {"x-gzip", "gzip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::accepts_encoding(c.header, c.coding), c.accepted) << c.header << " / " << c.coding;
}

}  // namespace
