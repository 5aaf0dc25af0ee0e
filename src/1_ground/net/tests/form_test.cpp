#include "1_ground/net/form.hpp"

#include <gtest/gtest.h>

namespace vimse::net {
namespace {

TEST(Form, KeepsTheUnreservedSetAndEscapesEveryOtherByte) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"eq.god dag", "eq.god+dag"},
      {"eq.k\xC3\xA5l", "eq.k%C3%A5l"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"a+b&c=d/e~f%", "a%2Bb%26c%3Dd%2Fe%7Ef%25"},
      {std::string_view("\0\n\xFF", 3), "%00%0A%FF"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(form_encode(in), out) << in;
}

}  // namespace
}  // namespace vimse::net
