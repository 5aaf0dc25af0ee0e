// Capitals for proper names and commas between places.
#include "typo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kvisl_text {
namespace {

TEST(CapitalizeProperNames, CapitalisesFreeStandingNamesAndSeparatesPlaces) {
  const std::vector<std::string> no_capitals;
  const WordSet none;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"jeg bor i skien og jobber i porsgrunn", "jeg bor i Skien og jobber i Porsgrunn"},
      {"møte med espen i morgen", "møte med Espen i morgen"},
      {"per", "per"},
      {"oslo/bergen", "oslo/bergen"},
      {"user_oslo", "user_oslo"},
      {"x.oslo", "x.oslo"},
      {"oslo@firma", "oslo@firma"},
      {"2oslo", "2oslo"},
      {"oslo-turen", "oslo-turen"},
      {"oSLO", "oSLO"},
      {"i oslo.", "i Oslo."},
      {"Oslo Bergen", "Oslo, Bergen"},
      {"Oslo  Bergen", "Oslo  Bergen"},
      {"Oslo Espen", "Oslo Espen"},
      {"Oslo, Bergen", "Oslo, Bergen"},
      {"Oslo Bergen Trondheim", "Oslo, Bergen, Trondheim"},
      {"oslo bergen trondheim skien drammen", "Oslo, Bergen, Trondheim, Skien, Drammen"},
      {"Hei", "Hei"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(capitalize_proper_names(in, no_capitals, none), out) << in;

  const WordSet known = {"espen"};
  EXPECT_EQ(capitalize_proper_names("møte med espen", no_capitals, known), "møte med espen");
  const std::vector<std::string> capitals = {"espen", "kvislaby"};
  EXPECT_EQ(capitalize_proper_names("møte med espen", capitals, known), "møte med Espen");
  EXPECT_EQ(capitalize_proper_names("til kvislaby", capitals, none), "til Kvislaby");
}

}  // namespace
}  // namespace kvisl_text
