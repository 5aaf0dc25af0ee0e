// Sentence splitting.
#include "layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvisl_text {
namespace {

TEST(SplitSentences, EndsAtAMarkFollowedByBlanksAndACapital) {
  struct Case {
    std::string text;
    std::vector<std::string_view> sentences;
  };
  const Case cases[] = {
      {"Det kostet 3.5 kroner. Ja", {"Det kostet 3.5 kroner.", "Ja"}},
      {"Hei. hallo", {"Hei. hallo"}},
      {"Hei.  Ola", {"Hei.", "Ola"}},
      {"Hei. ", {"Hei. "}},
      {"Hva? Nå! Ja.\nØrnen", {"Hva?", "Nå!", "Ja.", "Ørnen"}},
      {" Hei.Ola", {" Hei.Ola"}},
      {"Vent... Ja", {"Vent...", "Ja"}},
      {"Hei.\u00a0Éva", {"Hei.", "Éva"}},
      {"Hei. 3 ting", {"Hei. 3 ting"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_sentences(c.text), c.sentences) << c.text;
}

}  // namespace
}  // namespace kvisl_text
