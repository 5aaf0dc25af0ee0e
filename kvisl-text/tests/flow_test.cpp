// The punctuation flow over a merged word sequence, and the filler-span test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow.hpp"
#include "merge.hpp"
#include "word_split.hpp"

namespace kvisl_text {
namespace {

// The text's words through the flow; `pauses` gives the pause before each word (default short).
std::string flow(std::string_view text, std::vector<std::uint32_t> pauses = {}) {
  // Two lists in step: `punct[i]` holds the marks that follow `words[i]`, so "bilen." becomes
  // "bilen" and ".". The flow pass changes both in place.
  std::vector<std::string> words, punct;
  for (std::string_view w : split_words(text)) {
    MergedWord m = split_trailing_marks(w);
    words.push_back(m.core);
    punct.push_back(m.marks);
  }
  // `pauses` may be empty or shorter than the word list, and a word without a value then counts as
  // following a short pause.
  flow_punctuation(words, punct, pauses);
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i] + punct[i];
  return out;
}

std::vector<std::uint32_t> pause_before(std::size_t index, std::uint32_t ms) {
  // The list stops at the word of interest: index 2 with 1200 gives {0, 0, 1200}. Indices count
  // words from 0.
  std::vector<std::uint32_t> p(index + 1, 0);
  p[index] = ms;
  return p;
}

TEST(FlowWordKey, LowerCaseLettersDigitsAndInnerDots) {
  // Marks at the end are dropped but dots inside the word stay, so "F.eks." can still be
  // recognised as an abbreviation. A word of marks alone gives an empty key.
  EXPECT_EQ(flow_word_key("F.eks."), "f.eks");
  EXPECT_EQ(flow_word_key("Hei!"), "hei");
  EXPECT_EQ(flow_word_key("3."), "3");
  EXPECT_EQ(flow_word_key("..."), "");
}

TEST(FlowPunctuation, SeamStops) {
  // A stop after a word that cannot end a sentence ("en", "at", "og") is dropped, and so is one
  // before a lower-case "som". Before "da" it turns into a comma. It stays when what follows is a
  // question, when "Som" has a capital, after an abbreviation or a date number, and on the last
  // word, where there is nothing to join.
  const std::pair<const char*, const char*> cases[] = {
      {"vi kjøpte en. bil som", "vi kjøpte en bil som"},
      {"vi kjøpte en. Er det bra?", "vi kjøpte en. Er det bra?"},
      {"det var en. Hvem kom?", "det var en. Hvem kom?"},
      {"vi kjøpte en. bil som er ny?", "vi kjøpte en. bil som er ny?"},
      {"han sa at. vi må", "han sa at vi må"},
      {"kaffe og. kaker", "kaffe og kaker"},
      {"bilen. som vi kjøpte", "bilen som vi kjøpte"},
      {"Vi kommer. Som sagt, det går fint.", "Vi kommer. Som sagt, det går fint."},
      {"Vi kommer. Som jeg sa det går fint.", "Vi kommer. Som jeg sa det går fint."},
      {"Det ble sent. da gikk vi", "Det ble sent, da gikk vi"},
      {"ca. 20 kroner", "ca. 20 kroner"},
      {"f.eks. dette er bra", "f.eks. dette er bra"},
      {"den 17. mai kom vi", "den 17. mai kom vi"},
      {"jeg tror, at det går", "jeg tror at det går"},
      {"jeg tror, Per har rett", "jeg tror, Per har rett"},
      {"", ""},
      {"og.", "og."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(flow(in), out) << in;
}

TEST(FlowPunctuation, LongPausesKeepSeams) {
  // 1200 ms is the first pause that keeps a stop, and 1199 still joins. The index names the word
  // after the stop: "kaker" is word 2, and "da" in the third line is word 3.
  EXPECT_EQ(flow("kaffe og. kaker", pause_before(2, 1200)), "kaffe og. kaker");
  EXPECT_EQ(flow("kaffe og. kaker", pause_before(2, 1199)), "kaffe og kaker");
  EXPECT_EQ(flow("Det ble sent. da gikk vi", pause_before(3, 1200)), "Det ble sent. da gikk vi");
}

TEST(FlowPunctuation, Fragments) {
  // A one-word fragment leans on the sentence before it. With a long pause in front it leans on
  // the next one instead, so the comma moves behind "Dessverre". The words keep their capitals
  // here, since just the marks change.
  EXPECT_EQ(flow("Vi kom sent. Dessverre. Det regnet."), "Vi kom sent, Dessverre. Det regnet.");
  EXPECT_EQ(flow("Vi kom sent. Dessverre. Det regnet.", pause_before(3, 1200)), "Vi kom sent. Dessverre, Det regnet.");
  EXPECT_EQ(flow("Ja. Vi kommer."), "Ja, Vi kommer.");
  EXPECT_EQ(flow("Takk. Vi kommer."), "Takk. Vi kommer.");
  EXPECT_EQ(flow("Ja. Takk for sist."), "Ja. Takk for sist.");
  // In «f. eks.» only the stop after «eks» is protected.
  EXPECT_EQ(flow("Bruk f. eks. denne."), "Bruk f, eks. denne.");
}

TEST(FlowPunctuation, ClauseOpeners) {
  // When the clause after "Og" has no subject of its own, the stop goes without a comma. With the
  // subject "vi" it becomes a comma.
  EXPECT_EQ(flow("Vi kom hjem sent. Og spiste middag etterpå."), "Vi kom hjem sent Og spiste middag etterpå.");
  EXPECT_EQ(flow("Vi kom hjem sent. Og vi spiste middag."), "Vi kom hjem sent, Og vi spiste middag.");
  // The limit is lower here than for the other seams: 800 ms before "Og", word 4, is enough to
  // keep the stop.
  EXPECT_EQ(flow("Vi kom hjem sent. Og vi spiste middag.", pause_before(4, 800)),
            "Vi kom hjem sent. Og vi spiste middag.");
  EXPECT_EQ(flow("Vi kom hjem sent. Og vi spiste middag.", pause_before(4, 799)),
            "Vi kom hjem sent, Og vi spiste middag.");
  // 10 + 10 tokens join; 10 + 11 do not.
  const std::string ten = "Vi kom hjem sent i går etter den lange turen.";
  EXPECT_EQ(flow(ten + " Og vi spiste middag ute i byen med alle sammen."),
            "Vi kom hjem sent i går etter den lange turen, Og vi spiste middag ute i byen med alle sammen.");
  EXPECT_EQ(flow(ten + " Og vi spiste middag ute i byen med alle sammen der."),
            ten + " Og vi spiste middag ute i byen med alle sammen der.");
}

TEST(IsFillerSpan, EnclosedOpenerModalOpinion) {
  auto keys = [](std::vector<std::string> k) { return k; };
  // The marks run in step with the keys, each standing after its word, and the last two arguments
  // are the first and last index of the span, both included. "liksom" at 2 is enclosed when the
  // marks at 1 and 2 are both commas. With the first one missing, the span is not filler.
  const auto k1 = keys({"det", "var", "liksom", "bra"});
  EXPECT_TRUE(is_filler_span(k1, std::vector<std::string>{"", ",", ",", ""}, 2, 2));
  EXPECT_FALSE(is_filler_span(k1, std::vector<std::string>{"", "", ",", ""}, 2, 2));
  const auto k2 = keys({"vi", "jeg", "tror", "liksom", "det"});
  // No commas are needed after an opinion such as "jeg tror", nor after the modal "må" in the last
  // case.
  EXPECT_TRUE(is_filler_span(k2, std::vector<std::string>{"", "", "", "", ""}, 3, 3));
  const auto k3 = keys({"ok", "vi", "drar"});
  EXPECT_TRUE(is_filler_span(k3, std::vector<std::string>{",", "", ""}, 0, 0));
  const auto k4 = keys({"vi", "ok", "drar"});
  // A comma after the word is enough at the start, as in the case above, but not in the middle of
  // the sentence.
  EXPECT_FALSE(is_filler_span(k4, std::vector<std::string>{"", ",", ""}, 1, 1));
  const auto k5 = keys({"det", "må", "liksom", "være"});
  EXPECT_TRUE(is_filler_span(k5, std::vector<std::string>{"", "", "", ""}, 2, 2));
}

}  // namespace
}  // namespace kvisl_text
