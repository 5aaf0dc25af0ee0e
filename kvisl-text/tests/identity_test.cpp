// Identity numbers: the check digits, and masking them before a text is stored.
#include "identity.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kvisl_text {
namespace {

constexpr std::string_view kMask = "•••••••••••";

TEST(IdentityNumber, CheckDigitsDecide) {
  for (const char* number : {"15057532189", "31129987688", "01010123476", "02020202001"})
    EXPECT_TRUE(is_valid_identity_number(number)) << number;
  for (const char* number :
       {"15057532188", "15057532199", "1505753218", "150575321890", "150575 32189", "", "1505753218x"})
    EXPECT_FALSE(is_valid_identity_number(number)) << number;
  // The first check digit of 100000012 would be 10: no last two digits make it valid.
  for (int last = 0; last < 100; ++last) {
    const std::string number = "100000012" + std::string(last < 10 ? "0" : "") + std::to_string(last);
    EXPECT_FALSE(is_valid_identity_number(number)) << number;
  }
}

TEST(IdentityNumber, ValidNumbersAreMaskedWithTheirSeparator) {
  const std::string mask(kMask);
  const std::pair<std::string, std::string> cases[] = {
      {"15057532189", mask},
      {"fnr: 15057532189.", "fnr: " + mask + "."},
      {"150575 32189", mask},
      {"150575\u00a032189", mask},
      {"150575-32189 og 311299-87688!", mask + " og " + mask + "!"},
      {"15057532188", "15057532188"},      // a wrong check digit
      {"1505 7532189", "1505 7532189"},    // a separator after the wrong digit
      {"150575  32189", "150575  32189"},  // two separators
      {"x15057532189", "x15057532189"},    // glued to a letter
      {"150575321890", "150575321890"},    // twelve digits
      {"١٥٠٥٧٥٣٢١٨٩", "١٥٠٥٧٥٣٢١٨٩"},      // digits of another script are never valid
      {"ingen tall her", "ingen tall her"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(mask_identity_numbers(in), out) << in;
}

}  // namespace
}  // namespace kvisl_text
