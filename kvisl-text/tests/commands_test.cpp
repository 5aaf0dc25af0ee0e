// The ellipsis rule: what replaces an ellipsis and its blanks depends on the character after it.
#include "commands.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kvisl_text {
namespace {

TEST(Ellipsis, ReplacedByWhatFollowsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"vent litt...", "vent litt."},
      {"vent litt …", "vent litt."},
      {"hmm..., ja", "hmm, ja"},
      {"han sa... «hei»", "han sa. «hei»"},
      {"kapittel ... 3", "kapittel 3"},
      {"nå ... Ørnen", "nå. Ørnen"},
      {"jeg tenkte ... kanskje", "jeg tenkte kanskje"},
      {"jeg tenkte... Kanskje", "jeg tenkte. Kanskje"},
      {"ja.. nei", "ja.. nei"},
      {"ja....nei", "ja nei"},
      {"... hei", "hei"},
      {"...", "."},
      {"  ingen prikker  ", "ingen prikker"},
      {"først… så… til slutt…", "først så til slutt."},
      {"hva...?", "hva?"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(replace_ellipses(in), out) << in;
}

}  // namespace
}  // namespace kvisl_text
