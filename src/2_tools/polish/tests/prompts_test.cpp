// The prompts of both chains: the piece-wise messages and the whole-text prompt and message.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "2_tools/polish/helhet/prompt.hpp"
#include "2_tools/polish/piece_messages.hpp"

namespace kvisl {
namespace {

// Splits at each line feed and keeps empty pieces, so "a\n\nb" gives "a", "" and "b". The tests
// need the blank lines, because they address lines of the prompt by index.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  // What follows the last line feed is pushed even when it is empty: a text ending in a line feed
  // gets a last empty line, and an empty text gives one empty line rather than none.
  lines.push_back(text.substr(start));
  return lines;
}

TEST(PieceMessages, SystemPromptExamplesAndThePiece) {
  const auto messages = build_piece_messages({}, "hei på deg");
  // One system message, seven example pairs and the piece itself: 1 + 14 + 1.
  ASSERT_EQ(messages.size(), 16u);
  EXPECT_EQ(messages[0].role, "system");
  const std::string& system = messages[0].content;
  EXPECT_FALSE(system.ends_with('\n'));
  const auto lines = lines_of(system);
  ASSERT_EQ(lines.size(), 13u);
  for (std::size_t empty : {1u, 7u, 9u, 11u}) EXPECT_TRUE(lines[empty].empty()) << empty;
  EXPECT_TRUE(lines[0].starts_with("Du er finpussen i Kvisla"));
  EXPECT_EQ(lines[12], "Ikke legg til noe: ingen hilsen, overskrift, liste, forklaring, linjeskift eller «...».");
  // Odd indexes are the user's half of an example and the next index is its answer. The loop stops
  // before 15, which is the real piece and has no answer yet.
  for (std::size_t i = 1; i < 15; i += 2) {
    EXPECT_EQ(messages[i].role, "user");
    EXPECT_TRUE(messages[i].content.starts_with("<tekst>\n")) << i;
    EXPECT_TRUE(messages[i].content.ends_with("\n</tekst>")) << i;
    EXPECT_EQ(messages[i + 1].role, "assistant");
    EXPECT_FALSE(messages[i + 1].content.starts_with("<tekst>")) << i;
  }
  // The sixth pair, checked word for word: the example shows hesitations and a doubled word going
  // away while the speech gets its quotation marks.
  EXPECT_EQ(messages[11].content,
            "<tekst>\nEh så sa hun ja ehm det tar vi på mandag. Og da da sa jeg at det passer ikke for meg.\n</tekst>");
  EXPECT_EQ(messages[12].content, "Så sa hun: «Ja, det tar vi på mandag.» Og da sa jeg at det passer ikke for meg.");
  EXPECT_EQ(messages[15], (ChatMessage{"user", "<tekst>\nhei på deg\n</tekst>"}));
}

TEST(PieceMessages, ContextPairsStandBetweenTheExamplesAndThePiece) {
  const auto messages = build_piece_messages({{"første bit", "Første bit."}, {"andre bit", "Andre bit."}}, "tredje");
  // The 16 messages without context plus two for each of the two pairs. The pairs take indexes 15
  // to 18 in the order given, and the piece moves from 15 to 19 so that it stays last.
  ASSERT_EQ(messages.size(), 20u);
  EXPECT_EQ(messages[15], (ChatMessage{"user", "<tekst>\nførste bit\n</tekst>"}));
  EXPECT_EQ(messages[16], (ChatMessage{"assistant", "Første bit."}));
  EXPECT_EQ(messages[17], (ChatMessage{"user", "<tekst>\nandre bit\n</tekst>"}));
  EXPECT_EQ(messages[18], (ChatMessage{"assistant", "Andre bit."}));
  EXPECT_EQ(messages[19], (ChatMessage{"user", "<tekst>\ntredje\n</tekst>"}));
}

// Both lines are copies of text inside the prompt. Their sizes also enter the length check below,
// so a change of wording in the prompt has to be made here too.
constexpr std::string_view kSpokenLine =
    "- Ikke skriv om til nynorsk, riksmål eller dialekt, og ikke rett dialektord eller muntlige former.";
constexpr std::string_view kModerateLine =
    "- Skriv moderat bokmål: står det «jobbet», «laget», «tiden» eller «uken», lar du det stå og gjør det aldri om til "
    "«jobba», «laga», «tida» eller «uka». Ikke skriv om til nynorsk, riksmål eller dialekt.";

TEST(HelhetPrompt, TheInstructionAndItsModerateLine) {
  const std::string spoken = build_helhet_prompt({}, true);
  // The size is in bytes, not characters, so each ø or å adds two. The word list test cuts the
  // prompt at this same number, and the two must change together.
  EXPECT_EQ(spoken.size(), 7952u);
  EXPECT_TRUE(spoken.starts_with("Du retter diktert tekst på norsk bokmål."));
  EXPECT_TRUE(spoken.ends_with("Er teksten allerede riktig, svar med den uendret."));
  EXPECT_NE(spoken.find(kSpokenLine), std::string::npos);

  const std::string moderate = build_helhet_prompt({}, false);
  EXPECT_EQ(moderate.find(kSpokenLine), std::string::npos);
  EXPECT_NE(moderate.find(std::string(kModerateLine) + "\n"), std::string::npos);
  // The lengths agree only if the rest of the instruction is equally long in both forms, which
  // catches a stray edit beside the swapped line.
  EXPECT_EQ(moderate.size(), spoken.size() - kSpokenLine.size() + kModerateLine.size());
}

TEST(HelhetPrompt, TermsSortedWithTheFormsThatDifferBeyondCase) {
  // The order ignores case first, since plain byte order would put "Beta" before "alfa"; "Alfa"
  // then precedes "alfa" although it was given later. A form is dropped when it equals its own
  // term but for case, as "ALFA" does, while "alva" and "Alva" both stay because they are not
  // compared with each other.
  const std::vector<TermGroup> terms = {
      {"zeta", {}},
      {"alfa", {"ALFA", "alva", "Alva"}},
      {"Alfa", {"alfa"}},
      {"Beta", {"bete", "BETA"}},
  };
  const std::string prompt = build_helhet_prompt(terms, true);
  EXPECT_EQ(prompt.substr(7952),
            "\n\nOrdliste (navn og ord som skal skrives nøyaktig slik):\n"
            "- Alfa\n"
            "- alfa (kan bli hørt som: alva; Alva)\n"
            "- Beta (kan bli hørt som: bete)\n"
            "- zeta");
}

TEST(HelhetMessages, TextThenEachHearingVersion) {
  EXPECT_EQ(build_helhet_messages("hei", {}), "<tekst>\nhei\n</tekst>");
  // The empty version gets no block of its own, and "<x>" in the dictated text passes through
  // unescaped.
  EXPECT_EQ(build_helhet_messages("hei <x>", {"", "hei da"}),
            "<tekst>\nhei <x>\n</tekst>\n\n<hørt_også>\nhei da\n</hørt_også>");
}

TEST(WordForms, APoisonedLockGivesAnEmptyList) {
  base::PoisonRwLock<WordForms> forms(WordForms{{"Kvisla", {"kvisle"}}});
  EXPECT_EQ(copy_word_forms(forms), (WordForms{{"Kvisla", {"kvisle"}}}));
  try {
    // The exception leaves the block while the write guard is held, and that poisons the lock. The
    // copy must then be empty instead of throwing or handing out forms from a rebuild that stopped
    // halfway.
    auto guard = forms.write();
    throw std::runtime_error("rebuild failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(copy_word_forms(forms).empty());
}

}  // namespace
}  // namespace kvisl
