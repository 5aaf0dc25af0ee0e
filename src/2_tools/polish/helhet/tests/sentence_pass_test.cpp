// The sentence guard pass: verdicts folded into sentences, the sentence checks, the change budget
// and the assembled text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_tools/polish/helhet/base.hpp"
#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/helhet/mod.hpp"
#include "2_tools/polish/helhet/span_words.hpp"

namespace kvisl::helhet {
namespace {

using Reasons = std::vector<std::optional<std::string_view>>;

SentencePassResult pass(std::string_view dictated, std::string_view answer, const TermIndex& terms = {}) {
  return sentence_guard_pass(dictated, answer, terms, {});
}

TEST(SentenceGuardPass, NothingToCompare) {
  SentencePassResult spaces = pass("  \n ", "Hei.");
  EXPECT_EQ(spaces, (SentencePassResult{"  \n ", {}, {}, 0, 0}));
  for (std::string_view answer : {"", " ... ", "?!"}) {
    EXPECT_EQ(pass(" Hei der ", answer), (SentencePassResult{" Hei der ", {0}, {"tomt"}, 1, 0})) << answer;
  }
}

TEST(SentenceGuardPass, KeepsTheDictatedOuterWhiteSpace) {
  SentencePassResult r = pass("\n  hei der, vi ses  \n", "  Hei der. Vi ses.\n\n");
  EXPECT_EQ(r.text, "\n  Hei der. Vi ses.  \n");
  EXPECT_EQ(r.sentences_total, r.sentences_kept);
}

TEST(SentenceGuardPass, SentenceChecks) {
  struct Case {
    const char* dictated;
    const char* answer;
    std::optional<std::string_view> reason;
  };
  const Case cases[] = {
      {"Det var bra - veldig bra.", "Det var bra – veldig bra.", "tankestrek"},
      {"Det var bra – veldig - bra.", "Det var bra – veldig – bra.", std::nullopt},
      {"Han sa ja.", "Han sa \"ja\".", "rett_anforsel"},
      {"Vi får se.", "Vi får se...", "ellipse"},
      {"Trykk på knappen.", "Trykk på [knappen].", "rart_tegn"},
      {"Hei der\nvi ses i morgen", "Hei der, vi ses i morgen.", "linjeskift"},
      {"Jeg har en iPhone.", "Jeg har en Iphone.", "merke_skrivemaate"},
      {"Jeg har en iPhone.", "Jeg har en IPHONE.", std::nullopt},
      {"Vi hørte på NRK.", "Vi hørte på Nrk.", std::nullopt},
  };
  for (const Case& c : cases) {
    SentencePassResult r = pass(c.dictated, c.answer);
    ASSERT_EQ(r.reasons.size(), 1u) << c.dictated;
    EXPECT_EQ(r.reasons.front(), c.reason) << c.dictated;
    EXPECT_EQ(r.text, c.reason ? c.dictated : c.answer) << c.dictated;
  }
}

TEST(SentenceGuardPass, LostTermRefusesDespiteAcceptedVerdicts) {
  BuiltTermIndex built = build_term_index({{"Kvisla", {}}});
  SentencePassResult r = pass("Jeg bruker Kvisla hver dag. Det går fint.", "Jeg bruker kvisla hver dag. Det går fint.",
                              built.index);
  EXPECT_EQ(r.reasons, (Reasons{"term_borte", std::nullopt}));
  EXPECT_EQ(r.text, "Jeg bruker Kvisla hver dag. Det går fint.");
  EXPECT_EQ(r.kept, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(r.sentences_kept, 1u);
}

TEST(SentenceGuardPass, VerdictReasonStaysAndChecksAreSkipped) {
  SentencePassResult r = pass("Jeg kom hjem i dag. Det var fint.", "Vi kom hjem – i dag. Det var fint!");
  EXPECT_EQ(r.reasons, (Reasons{"pronomen_byttet", std::nullopt}));
  EXPECT_EQ(r.text, "Jeg kom hjem i dag. Det var fint!");
}

TEST(SentenceGuardPass, NegationLostUnlessLetGoInACorrection) {
  SentencePassResult lost = pass("Vi kommer ikke i dag.", "Vi kommer i dag.");
  EXPECT_FALSE(lost.kept.front());
  // The span verdict refuses the dropped negation before the sentence check sees it.
  EXPECT_EQ(lost.reasons.front(), "negasjon");
  // A negation joined into another word is no longer one: the join passes the word verdicts.
  SentencePassResult joined = pass("Det er ikke sant.", "Det er ikkesant.");
  EXPECT_EQ(joined.reasons, (Reasons{"negasjon_borte"}));
  EXPECT_EQ(joined.text, "Det er ikke sant.");
  SentencePassResult corrected = pass("Vi møtes mandag ikke mandag men tirsdag.", "Vi møtes tirsdag.");
  EXPECT_EQ(corrected.reasons, (Reasons{std::nullopt}));
  EXPECT_EQ(corrected.text, "Vi møtes tirsdag.");
}

// Sentences of filler words, each with a few a-ending forms that the model turns into -et.
std::string words(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? " " : "") + std::string("bilen");
  return out;
}

TEST(SentenceGuardPass, ChangeBudget) {
  // 50 words: a budget of 2. Both sentences carry 2 near changes; the one whose least similar
  // change is the more similar stays.
  std::string dictated = "Hun kasta og hoppa " + words(21) + ". Vi laga og jenta " + words(21) + ".";
  std::string answer = "Hun kastet og hoppet " + words(21) + ". Vi laget og jenten " + words(21) + ".";
  ASSERT_GT(std::min(word_similarity("kasta", "kastet"), word_similarity("hoppa", "hoppet")),
            std::min(word_similarity("laga", "laget"), word_similarity("jenta", "jenten")));
  SentencePassResult r = pass(dictated, answer);
  EXPECT_EQ(r.reasons, (Reasons{std::nullopt, "for_mange_bytter"}));
  EXPECT_EQ(r.text, "Hun kastet og hoppet " + words(21) + ". Vi laga og jenta " + words(21) + ".");

  // With the other sentence first the sort, not the order of the text, decides.
  SentencePassResult swapped = pass("Vi laga og jenta " + words(21) + ". Hun kasta og hoppa " + words(21) + ".",
                                    "Vi laget og jenten " + words(21) + ". Hun kastet og hoppet " + words(21) + ".");
  EXPECT_EQ(swapped.reasons, (Reasons{"for_mange_bytter", std::nullopt}));

  // 24 words: a budget of 1.
  SentencePassResult small = pass("Hun kasta " + words(10) + ". Vi laga " + words(10) + ".",
                                  "Hun kastet " + words(10) + ". Vi laget " + words(10) + ".");
  EXPECT_EQ(small.reasons, (Reasons{std::nullopt, "for_mange_bytter"}));

  // One change per 25 words: 49 words allow one, 50 two.
  SentencePassResult below = pass("Hun kasta " + words(23) + ". Vi laga " + words(22) + ".",
                                  "Hun kastet " + words(23) + ". Vi laget " + words(22) + ".");
  EXPECT_EQ(below.reasons, (Reasons{std::nullopt, "for_mange_bytter"}));
  SentencePassResult at = pass("Hun kasta " + words(23) + ". Vi laga " + words(23) + ".",
                               "Hun kastet " + words(23) + ". Vi laget " + words(23) + ".");
  EXPECT_EQ(at.reasons, (Reasons{std::nullopt, std::nullopt}));
}

TEST(SentenceGuardPass, APunctuationMarkThatChangesANumberRefusesTheSentence) {
  struct Case {
    const char* dictated;
    const char* answer;
    std::optional<std::string_view> reason;
  };
  const Case cases[] = {
      {"Vi var 3 stykker der.", "Vi var 3. stykker der.", "tall_tegn"},
      {"Det var 5 grader ute.", "Det var -5 grader ute.", "tall_tegn"},
      {"Det kostet 12 500 kroner.", "Det kostet 12, 500 kroner.", "tall_tegn"},
      // A decimal is one word: splitting it is a changed number already.
      {"Det kostet 12,5 kroner.", "Det kostet 12, 5 kroner.", "number_changed"},
      {"Vi kom 14.30 og dro.", "Vi kom 14.30, og dro.", std::nullopt},
      {"Jeg fikk 5 og det var bra", "Jeg fikk 5, og det var bra.", std::nullopt},
      {"Vi var 5 6 stykker der", "Vi var 5, 6 stykker der.", std::nullopt},
      {"Det var -5 grader ute", "Det var -5 grader ute.", std::nullopt},
      // A mark that joins two numbers, or makes one an ordinal before a word the dictation wrote
      // with its capital.
      {"Vi var 5 10 stykker der.", "Vi var 5-10 stykker der.", "tall_tegn"},
      {"Vi var 5 10 stykker der.", "Vi var 5–10 stykker der.", "tankestrek"},
      {"Vi fikk 5/10 poeng.", "Vi fikk 5 / 10 poeng.", "tall_tegn"},
      {"Vi var 3 Stykker der.", "Vi var 3. Stykker der.", "tall_tegn"},
      {"Vi var 3. Stykker der.", "Vi var 3 Stykker der.", "tall_tegn"},
      {"Vi var 5-10 stykker der.", "Vi var 5-10 stykker der", std::nullopt},
      // A sentence end of the model's own after a number stays.
      {"vi kom klokka 3 så gikk vi", "Vi kom klokka 3. Så gikk vi.", std::nullopt},
  };
  for (const Case& c : cases) {
    SentencePassResult r = pass(c.dictated, c.answer);
    ASSERT_EQ(r.reasons.size(), 1u) << c.dictated;
    EXPECT_EQ(r.reasons.front(), c.reason) << c.dictated;
  }
}

TEST(SentenceGuardPass, QuestionAndExclamationMarksStayWhereTheyWere) {
  struct Case {
    const char* dictated;
    const char* answer;
    std::optional<std::string_view> reason;
  };
  const Case cases[] = {
      {"Kommer du i morgen?", "Kommer du i morgen.", "spoersmaal_utrop"},
      {"Kommer du? Jeg venter her.", "Kommer du, jeg venter her.", "spoersmaal_utrop"},
      {"Så fint det ble!", "Så fint det ble.", "spoersmaal_utrop"},
      {"Hva skjer? Si fra nå", "Hva skjer, si fra nå?", "spoersmaal_utrop"},
      {"Kommer du?! Si fra", "Kommer du? Si fra.", "spoersmaal_utrop"},
      // A statement the dictation closed is no question of the model's.
      {"Jeg er på kontoret.", "Jeg er på kontoret?", "spoersmaal_utrop"},
      {"Jeg er på kontoret. Kom innom", "Jeg er på kontoret? Kom innom.", "spoersmaal_utrop"},
      // A filler dropped before the mark leaves it at its place; a mark the model adds is its own.
      {"Kommer du eh?", "Kommer du?", std::nullopt},
      {"kommer du i morgen", "Kommer du i morgen?", std::nullopt},
      {"Kommer du? Ja", "Kommer du? Ja!", std::nullopt},
  };
  for (const Case& c : cases) {
    SentencePassResult r = pass(c.dictated, c.answer);
    ASSERT_FALSE(r.reasons.empty()) << c.dictated;
    EXPECT_EQ(r.reasons.front(), c.reason) << c.dictated;
    if (c.reason && r.reasons.size() == 1) EXPECT_EQ(r.text, c.dictated);
  }
}

TEST(SentenceGuardPass, ShortClosingLineKeepsHavingNoFullStop) {
  SentencePassResult two = pass("Takk for hjelpen.\nHilsen Ola", "Takk for hjelpen.\nHilsen Ola.");
  EXPECT_EQ(two.text, "Takk for hjelpen.\nHilsen Ola");
  SentencePassResult three = pass("Takk for hjelpen.\nHilsen fra Ola", "Takk for hjelpen.\nHilsen fra Ola.");
  EXPECT_EQ(three.text, "Takk for hjelpen.\nHilsen fra Ola.");
  // Without a line feed in the dictated text the rule does not apply.
  EXPECT_EQ(pass("hilsen Ola", "Hilsen Ola.").text, "Hilsen Ola.");
}

TEST(SentenceTexts, SlicesJoinToTheTexts) {
  auto a = build_word_alignment("  Hei der. Vi ses! Ha det", "Hei der. Vi ses! Ha det bra.");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->sentences.size(), 3u);
  std::string dictated, answer;
  for (std::size_t k = 0; k < a->sentences.size(); ++k) {
    SentenceSlices s = sentence_texts(*a, k);
    dictated += s.dictated;
    answer += s.answer;
  }
  EXPECT_EQ(dictated, a->dictated);
  EXPECT_EQ(answer, a->answer);
  EXPECT_EQ(sentence_texts(*a, 1).dictated, "Vi ses! ");
  EXPECT_THROW(sentence_texts(*a, 3), GuardFault);
}

TEST(CountNegations, LowercaseWords) {
  EXPECT_EQ(count_negations("Ikke nå, aldri! Ingen ikkje ingenting ikkene"), 5u);
  EXPECT_EQ(count_negations(""), 0u);
}

}  // namespace
}  // namespace kvisl::helhet
