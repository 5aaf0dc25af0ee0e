// The chat message style of a finished transcript and the sentence-end test behind it.
#include <gtest/gtest.h>

#include "2_tools/text_options/text_options.hpp"

namespace kvisl {
namespace {

using vimse::AppKind;

// The byte position of the n-th full stop (from 0) in the text.
std::size_t stop(std::string_view text, int n = 0) {
  std::size_t at = text.find('.');
  while (n-- > 0) at = text.find('.', at + 1);
  return at;
}

TEST(IsSentenceEnd, Table) {
  struct Case {
    std::string_view text;
    int which;  // which full stop
    bool expected;
  };
  const std::vector<Case> cases = {
      {"Ferdig.", 0, true},
      {"Ferdig. Neste", 0, true},
      {"Ferdig.\nNeste", 0, true},
      {"Ferdig. neste", 0, false},
      {"Ferdig.  \u00C5pent", 0, true},        // Å: upper case above U+00C0
      {"Ferdig.\u00A0\tNeste", 0, true},      // no-break space and tab are skipped
      {"Ferdig.  ", 0, true},                 // only white space left
      {"Ferdig. \n", 0, true},
      {"Ferdig. 3 til", 0, false},
      {"Ferdig. \u00E5pent", 0, false},       // å is lower case
      {"Ferdig.\u00A0", 0, true},
      {"Ferdig.\u2003Neste", 0, false},       // other white space is not skipped
      {"Ferdig.x", 0, false},
      {"Ferdig.,", 0, false},
      {"3.5", 0, false},
      {"Koster 3.", 0, true},
      {"f.eks.", 1, false},                   // letter, full stop, letter in the word
      {"f.eks. Neste", 1, false},
      {"bl.a. Neste", 1, false},
      {"Vi ses kl. Tre", 0, false},
      {"Det er ca. Tre", 0, false},
      {"CA. Tre", 0, false},                  // compared in lower case
      {"Se INKL. Neste", 0, false},
      {"Se ekskl.", 0, false},
      {"Det koster 5 kr.", 0, true},          // a unit after its number ends its sentence with its dot
      // Every form of the common abbreviations.
      {"Se pkt. Tre", 0, false},
      {"Vi møtte dr. Hansen", 0, false},
      {"Ta 3 dl. Neste", 0, true},
      {"Hei .", 0, false},                    // empty word after a space
      {".", 0, false},
      {"Hmm...", 0, false},
      {"Hmm...", 2, false},
      {"(Ferdig.", 0, true},
      {"(kl. Tre", 0, false},                 // the word starts after the parenthesis
      {"\u00ABkl. Neste", 0, false},          // and after a left guillemet
      // A unit or a list's close ends its sentence where a capital follows, as the typo pass reads it.
      {"Vi tok brød osv. Neste", 0, true},
      {"Vi tok brød osv. neste", 0, false},
      {"Vi fikk 5 kr. Neste", 0, true},
      {"Vi betaler kr. 300", 0, false},
      {"Send det vedr. Parkeringen", 0, false},
      {"a3.b. Neste", 1, true},               // digit, full stop, letter: not an inner abbreviation
      // A line that ends in a carriage return and a line feed ends a sentence like a bare line feed.
      {"Ferdig.\r\nNeste", 0, true},
      {"Ferdig. \r\nneste", 0, true},
      {"Ferdig.\rneste", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(is_sentence_end(c.text, stop(c.text, c.which)), c.expected);
  }
}

TEST(IsSentenceEnd, FalseWhereThereIsNoFullStop) {
  EXPECT_FALSE(is_sentence_end("Hei!", 3));
  EXPECT_FALSE(is_sentence_end("Hei.", 4));
  EXPECT_FALSE(is_sentence_end("", 0));
}

TextSettings chat(TextLevel level, TextStyle style) {
  TextSettings t;
  t.per_category.meldinger.level = level;
  t.per_category.meldinger.style = style;
  return t;
}

TEST(ChatStyle, Uformell) {
  const TextSettings t = chat(TextLevel::L3, TextStyle::Uformell);
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const std::vector<Case> cases = {
      {"Hei.\nSees i morgen.", "Hei\nSees i morgen"},
      {"Vi ses kl.", "Vi ses kl."},
      {"Hmm...", "Hmm..."},
      {"Det koster 5 kr.", "Det koster 5 kr"},
      // An abbreviation written only with its dot keeps it where it ends the sentence.
      {"Vi trenger brød osv.", "Vi trenger brød osv."},
      {"Ok.  ", "Ok  "},
      {"Hei. Hvordan går det?", "Hei. Hvordan går det?"},
      {"Hei. Ha det.", "Hei. Ha det"},
      {"Hei.\r\nHa det.\r\n", "Hei\r\nHa det\r\n"},
      {"\n\n", "\n\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(apply_text_settings(std::string(c.in), t, AppKind::Meldinger), c.out);
  }
}

TEST(ChatStyle, HeltUformell) {
  const TextSettings t = chat(TextLevel::L3, TextStyle::HeltUformell);
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const std::vector<Case> cases = {
      {"Hei. Hvordan går det? Bra.", "hei hvordan går det? bra"},
      {"NRK melder.", "NRK melder"},
      {"Hei! 3 Personer kommer.", "hei! 3 Personer kommer"},
      {"Hei! McDonald er stengt.", "hei! McDonald er stengt"},  // an inner capital keeps the word
      {"Ærlig talt. Østen venter.", "ærlig talt østen venter"},
      {"Hei! «Kommer du?»", "hei! «kommer du?»"},
      {"Hei! - Nei! (Kanskje.)", "hei! - nei! (kanskje.)"},  // "." before ")" does not end a sentence
      {"Hei. «Kommer du?»", "hei. «Kommer du?»"},  // a full stop before « is no sentence end
      {"Vi ses kl. Tre.", "vi ses kl. Tre"},
      {"Vi møtte dr. Hansen. Se pkt. 3.", "vi møtte dr. Hansen se pkt. 3"},
      {"Jeg har 10 stk. Det holder.", "jeg har 10 stk det holder"},
      {"Vi tok brød osv. Vi kommer.", "vi tok brød osv. vi kommer"},
      {"Hei.\nHa det.  \nGreit", "hei\nha det\ngreit"},
      // The carriage return goes with the other trailing white space.
      {"Hei.\r\nHa det.\r\n", "hei\nha det\n"},
      {"Hvem? Jeg.", "hvem? jeg"},
      {"Hei,Per.", "hei,Per"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(apply_text_settings(std::string(c.in), t, AppKind::Meldinger), c.out);
  }
}

TEST(ChatStyle, AChangedByteLengthKeepsTheFirstPassWhole) {
  // U+212A KELVIN SIGN lower-cases to a one-byte "k": no byte positions left to judge the stops.
  const TextSettings t = chat(TextLevel::L3, TextStyle::HeltUformell);
  EXPECT_EQ(apply_text_settings("\u212Aari. Bra.  ", t, AppKind::Meldinger), "kari. bra.  ");
}

TEST(ChatStyle, OnlyMeldingerAtLevelThreeAndAbove) {
  const std::string text = "Hei. Ha det.";
  // Below L3, whatever the style.
  EXPECT_EQ(apply_text_settings(text, chat(TextLevel::L2, TextStyle::Uformell), AppKind::Meldinger), text);
  EXPECT_EQ(apply_text_settings(text, chat(TextLevel::L1, TextStyle::HeltUformell), AppKind::Meldinger), text);
  // Other kinds, even with helt_uformell as the default style.
  TextSettings everywhere;
  everywhere.default_style = TextStyle::HeltUformell;
  for (AppKind kind : {AppKind::Jobbchat, AppKind::Epost, AppKind::Annet, AppKind::KiOgTerminal, AppKind::Dokument}) {
    EXPECT_EQ(apply_text_settings(text, everywhere, kind), text);
  }
  // Formell and noytral leave the text alone.
  EXPECT_EQ(apply_text_settings(text, chat(TextLevel::L4, TextStyle::Formell), AppKind::Meldinger), text);
  EXPECT_EQ(apply_text_settings(text, chat(TextLevel::L4, TextStyle::Noytral), AppKind::Meldinger), text);
}

TEST(ChatStyle, TheChatRowAndDefaultsResolveForMeldinger) {
  const std::string text = "Hei. Ha det.";
  TextSettings t;
  t.per_category.chat.level = TextLevel::L4;
  t.per_category.chat.style = TextStyle::Uformell;
  EXPECT_EQ(apply_text_settings(text, t, AppKind::Meldinger), "Hei. Ha det");

  // The meldinger row's own level wins over the chat row.
  t.per_category.meldinger.level = TextLevel::L2;
  EXPECT_EQ(apply_text_settings(text, t, AppKind::Meldinger), text);

  TextSettings defaults;
  defaults.default_style = TextStyle::HeltUformell;
  EXPECT_EQ(apply_text_settings(text, defaults, AppKind::Meldinger), "hei ha det");
}

}  // namespace
}  // namespace kvisl
