// The salvage pass over refused sentences and the restoration of lost word-list terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "helhet_fixture.hpp"
#include "2_tools/polish/helhet/mod.hpp"
#include "2_tools/polish/helhet/salvage_context.hpp"
#include "base/unicode.hpp"

namespace kvisl::helhet {
namespace {

using helhet_test::guarded;

using Kept = std::vector<std::uint8_t>;

using helhet_test::bilen;

TEST(RestoreTerms, Fjordbyen) {
  // The cases below hold references to these indexes, so they are named locals that outlive the
  // table.
  const TermIndex one = build_term_index({{"Fjordbyen", {"fjordbyn"}}}).index;
  const TermIndex two = build_term_index({{"Fjordbyen", {"fjordbyn", "fjordby"}}}).index;
  const TermIndex names = build_term_index({{"Kari Nordmann", {"kari normann"}}}).index;
  struct Case {
    const char* name;
    const TermIndex& terms;
    const char* dictated;
    const char* text;
    const char* restored;
  };
  // A restoration needs both a loss and a gain. In the third row the term falls from two uses to
  // one while fjordbyn rises from none to two; the loss is one, so one heard form is replaced and
  // the last stays. In the second row fjordbyn occurs once on both sides, so there is no gain and
  // nothing changes. With two heard forms fjordby sorts before fjordbyn, being its prefix, and
  // uses up the single loss.
  const Case cases[] = {
      {"lost once, heard form gained once", one, "Vi bor i Fjordbyen.", "Vi bor i Fjordbyn.", "Vi bor i Fjordbyen."},
      {"the heard form was dictated as often", one, "Vi bor i Fjordbyen, ikke i fjordbyn.", "Vi bor i fjordbyn.",
       "Vi bor i fjordbyn."},
      {"lost once: only the first heard form goes", one, "Fjordbyen er fin, Fjordbyen er stor.",
       "Fjordbyn er fin, Fjordbyen er stor, fjordbyn.", "Fjordbyen er fin, Fjordbyen er stor, fjordbyn."},
      {"capitals become the term as written", one, "Vi bor i Fjordbyen.", "Vi bor i FJORDBYN.",
       "Vi bor i Fjordbyen."},
      {"a two-word term is left alone", names, "Jeg ringte Kari Nordmann.", "Jeg ringte Kari Normann.",
       "Jeg ringte Kari Normann."},
      {"candidates in byte order; the first covers the loss", two, "Vi bor i Fjordbyen.",
       "Vi bor i Fjordby og fjordbyn.", "Vi bor i Fjordbyen og fjordbyn."},
      {"a possessive is two plain words", one, "Fjordbyen's torg.", "Fjordbyn's torg.", "Fjordbyen's torg."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(restore_terms(c.terms, c.dictated, c.text), c.restored);
  }
  // A single hyphen between letters stays inside the word. A double hyphen or an apostrophe
  // splits, and hyphens at the edges fall away, so a possessive still counts as a use of the term.
  EXPECT_EQ(plain_words_lowercase("E-post til Fjordbyen's a--b -x-"),
            (std::vector<std::string>{"e-post", "til", "fjordbyen", "s", "a", "b", "x"}));
  EXPECT_EQ(heard_form_candidates(one, "fjordbyen"), (std::vector<std::string>{"fjordbyn"}));
  // The heard form is on the list, but a term of two words yields no candidates, which is why the
  // name row above keeps its text.
  EXPECT_TRUE(heard_form_candidates(names, "kari nordmann").empty());
}

TEST(SentenceSalvagePass, Cases) {
  // kept and kept_count describe the first pass and are not raised by a rescue: a salvaged
  // sentence keeps its 0 in kept and is counted in salvaged alone. That is how the third case can
  // have 3 kept and 1 salvaged out of 5.
  struct Case {
    const char* name;
    std::string dictated;
    std::string answer;
    std::string text;
    Kept kept;
    std::uint64_t total, kept_count, salvaged;
  };
  // In the budget cases the texts have 24 and 26 words, which allow one near change. The first
  // sentence spends it on kastet, so a loose rebuild that also keeps laget would be the second
  // change. The strict form goes back to laga but still takes the model's comma, so it differs
  // from the dictation and counts as salvaged.
  const Case cases[] = {
      {"all accepted: nothing to salvage", "hun kom hjem", "Hun kom hjem.", "Hun kom hjem.", {1}, 1, 1, 0},
      {"an answer without words", "Hei der", " ... ", "Hei der", {0}, 1, 0, 0},
      {"two refused, only the second saved: 3 of 5 and 1 salvaged",
       "Vi møtes i morgen. Det var fint. Hun kasta ballen og vi lo. Vi ringte han i går. Han kommer i morgen.",
       "Vi treffes i morgen. Det var fint. Hun kastet ballen og de lo. Vi ringte han i går. Han kommer i morgen.",
       "Vi møtes i morgen. Det var fint. Hun kastet ballen og vi lo. Vi ringte han i går. Han kommer i morgen.",
       {0, 1, 0, 1, 1}, 5, 3, 1},
      {"the loose rebuild breaks the change budget; the strict one is taken",
       "Hun kasta" + bilen(10) + ". Vi laga og han" + bilen(8) + ".",
       "Hun kastet" + bilen(10) + ". Vi laget og hun bilen bilen," + bilen(6) + ".",
       "Hun kastet" + bilen(10) + ". Vi laga og han bilen bilen," + bilen(6) + ".", {1, 0}, 2, 1, 1},
      {"the budget is the whole text's, also when its changes lie sentences away",
       "Hun kasta" + bilen(10) + ". Det var fint. Det var fint. Vi laga og han" + bilen(4) + ".",
       "Hun kastet" + bilen(10) + ". Det var fint. Det var fint. Vi laget og hun bilen bilen," + bilen(2) + ".",
       "Hun kastet" + bilen(10) + ". Det var fint. Det var fint. Vi laga og han bilen bilen," + bilen(2) + ".", {1, 1, 1, 0}, 4, 3,
       1},
      {"a rebuild identical to the dictation is not counted", "Vi ringte han i går. Vi sa at det gikk bra.",
       "Vi ringte han i går! Vi sa at det gikk fint.", "Vi ringte han i går! Vi sa at det gikk bra.", {1, 0}, 2, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SalvageResult r = sentence_salvage_pass(c.dictated, c.answer, {}, {});
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.kept, c.kept);
    EXPECT_EQ(r.sentences_total, c.total);
    EXPECT_EQ(r.sentences_kept, c.kept_count);
    EXPECT_EQ(r.salvaged, c.salvaged);
  }
}

TEST(SentenceSalvagePass, AFirstPassTextThatItsSentencesDoNotRebuildStays) {
  // Joined from the dictated first sentence and the answer's second, the text is wrapped in
  // guillemets, which the comparison takes off: the first pass's text does not come back.
  const std::string dictated = "«Vi møtes i morgen. Det var fint";
  const std::string answer = "Vi treffes i morgen. Det var fint»";
  const SentencePassResult first = sentence_guard_pass(dictated, answer, {}, {});
  // The ASSERT lines in this test check its setup. Sentence 0 must be refused and sentence 1 kept,
  // or there would be nothing to salvage beside an accepted sentence.
  ASSERT_EQ(first.kept, (Kept{0, 1}));
  SalvageContext ctx = *build_salvage_context(dictated, answer, {}, {});
  // The same choice of sides as the first pass made: the dictated sentence 0, which opens with a
  // guillemet, and the answer's sentence 1, which closes with one.
  const std::string joined = std::string(sentence_texts(ctx.alignment, 0).dictated) +
                             std::string(sentence_texts(ctx.alignment, 1).answer);
  ASSERT_NE(sentence_guard_pass(dictated, joined, {}, {}).text, first.text);
  // A rebuild equal to the dictated sentence would change nothing, and the test would then pass
  // without reaching the comparison it is about.
  ASSERT_NE(rebuild_sentence(ctx, 0, false), std::optional<std::string>(sentence_texts(ctx.alignment, 0).dictated));

  SalvageResult r = sentence_salvage_pass(dictated, answer, {}, {});
  // The pass falls back on the first pass's text as it stands and claims no rescue.
  EXPECT_EQ(r.text, first.text);
  EXPECT_EQ(r.salvaged, 0u);
}

TEST(SentenceSalvagePass, ARebuildThatOnlyItsWindowAcceptsIsNotTaken) {
  // The model opened a quote before the first sentence that the dictation never opened, and
  // left out the opening one of the second. The first sentence's rebuild keeps the model's mark;
  // judged with its neighbour alone, the two marks wrap the window and the comparison takes them
  // off as it does a wrapped answer, so the window sees no added mark. The whole text does.
  const std::string dictated = "Jeg kom hjem i går. Han sa \"ja.\" Vi sov godt.";
  const std::string answer = "\"Jeg kom hjem i går. Han sa ja.\" Vi sov godt.";
  const SentencePassResult first = sentence_guard_pass(dictated, answer, {}, {});
  ASSERT_EQ(first.kept, (Kept{0, 1, 1}));
  // The refusal must come from the added quote mark and not from a changed word, since the rebuild
  // works on words and would leave the mark in place.
  ASSERT_EQ(first.reasons[0], std::optional<std::string_view>("rett_anforsel"));
  SalvageContext ctx = *build_salvage_context(dictated, answer, {}, {});
  const std::optional<std::string> rebuilt = rebuild_sentence(ctx, 0, false);
  ASSERT_EQ(rebuilt, std::optional<std::string>("\"Jeg kom hjem i går. "));
  // The window is the rebuilt sentence 0 followed by the answer's sentence 1, so it opens with the
  // model's quote mark and ends with the one after ja.
  const std::string window = *rebuilt + std::string(sentence_texts(ctx.alignment, 1).answer);
  const std::string window_dictated = std::string(sentence_texts(ctx.alignment, 0).dictated) +
                                      std::string(sentence_texts(ctx.alignment, 1).dictated);
  // Both sentences pass inside the window. Without this check the refusal below could come from
  // the window itself and would not show that the whole text is judged too.
  ASSERT_EQ(sentence_guard_pass(window_dictated, window, {}, {}).sentences_kept, 2u);

  const SalvageResult r = sentence_salvage_pass(dictated, answer, {}, {});
  EXPECT_EQ(r.text, first.text);
  EXPECT_EQ(r.salvaged, 0u);
}

TEST(SentenceSalvagePass, ARepairKeepsTheDictatedWordsEndMarkAndNumbers) {
  struct Case {
    const char* name;
    const char* dictated;
    const char* answer;
    const char* text;
  };
  // In each row the answer adds a comma that the dictation lacks, and the expected text keeps it.
  // That tells a repaired sentence from one that merely fell back to the dictation. In the last
  // row the restored word minus already carries the sign, so keeping the model's hyphen as well
  // would write it twice.
  const Case cases[] = {
      // The normaliser writes dates so; the full stop ends no sentence.
      {"a date", "Vi ses 14. mars hos meg i dag.", "Vi ses, 14. mars hos henne i dag.", "Vi ses, 14. mars hos meg i dag."},
      {"the mark of a refused added sentence", "Vi ses i dag.", "Vi ses, i dag. Det blir gøy!", "Vi ses, i dag."},
      {"a question", "Det var fint i går ikke sant?", "Det var fint i går, ikke sant. Ja.",
       "Det var fint i går, ikke sant?"},
      {"a sign put before a restored number word", "Det var minus 5 grader i går.", "Det var -5 grader, i går.",
       "Det var minus 5 grader, i går."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sentence_salvage_pass(c.dictated, c.answer, {}, {}).text, c.text);
  }
}

// Sentences with abbreviations, units, a phone number, a question and an exclamation.
constexpr const char* kDictatedSentences[] = {
    "Vi hadde et godt møte med kunden i går, og de var fornøyde med forslaget vårt.",
    "Kan du sende meg tilbudet før lunsj, slik at jeg rekker å lese det før møtet?",
    "Vi møtes kl. 9 i morgen på kontoret, ta med vesken.",
    "Ring meg på tlf. 22 33 44 55 før kl. 10, takk.",
    "Ta 3 dl melk og 4 stk. egg, f.eks. fra butikken.",
    "Se pkt. 3 i avtalen osv. før møtet på tirsdag!",
    "Det regnet hele helgen, så vi ble sittende inne og spille kort med barna.",
    "Prosjektet er forsinket fordi leverandøren ikke har levert de 3 kg delene.",
};

// Takes the words by value because it reorders them. The random source is left untouched when the
// order is reversed.
std::string shuffled_answer(std::vector<std::string> words, std::mt19937& random, bool reversed) {
  if (reversed) std::reverse(words.begin(), words.end());
  else std::shuffle(words.begin(), words.end(), random);
  std::string answer;
  // Marks follow position and not meaning: a comma after words 4, 8 and 12, a full stop after
  // words 9 and 18. Where both fall due, as after word 36, the full stop wins because it is tested
  // first.
  for (std::size_t i = 0; i < words.size(); ++i) answer += words[i] + (i % 9 == 8 ? ". " : i % 4 == 3 ? ", " : " ");
  return answer;
}

// Keeps the words and drops the gaps, so an answer built from them has none of the dictation's
// punctuation. Any dot or mark in the guarded text at its old place must then come from the
// dictation.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  for (const WordToken& w : word_tokens(text)) words.push_back(w.text);
  return words;
}

TEST(GuardModelText, ShuffledAnswersGiveBackTheDictationAsDictated) {
  // The model's words in another order: nothing of its wording may stand, and the whole guard
  // gives back every dictated word and mark, abbreviation dots and end marks included.
  std::size_t shuffles = 0;
  // Fixed seeds make a failure repeatable with the same standard library; the order std::shuffle
  // gives for a seed may differ between libraries.
  for (const unsigned seed : {7u, 131u, 2026u, 90210u}) {
    std::mt19937 random(seed);
    for (std::size_t first = 0; first < std::size(kDictatedSentences); ++first) {
      // Each sentence is paired with the next, and the remainder joins the last one to the first.
      const std::string dictated = std::string(kDictatedSentences[first]) + " " +
                                   kDictatedSentences[(first + 1) % std::size(kDictatedSentences)];
      const std::vector<std::string> words = words_of(dictated);
      for (int t = 0; t < 40; ++t, ++shuffles) {
        const std::string answer = shuffled_answer(words, random, false);
        ASSERT_EQ(guarded(dictated, answer), dictated) << "seed " << seed << ", answer «" << answer << "»";
      }
    }
  }
  // Four seeds, eight sentence pairs and 40 orders make 1280 answers. The floor catches a loop
  // that was cut down or never ran.
  EXPECT_GE(shuffles, 1'000u);
}

TEST(GuardModelText, LongShuffledAnswersGiveBackTheDictationAsDictated) {
  std::mt19937 random(131);
  for (const std::size_t target : {600u, 1'800u, 7'200u}) {
    std::string dictated;
    // Adds whole sentences in turn until the count is reached, so the text may run a few words
    // past the target but never stops inside a sentence.
    for (std::size_t s = 0; word_tokens(dictated).size() < target; ++s) {
      if (!dictated.empty()) dictated += ' ';
      dictated += kDictatedSentences[s % std::size(kDictatedSentences)];
    }
    const std::vector<std::string> words = words_of(dictated);
    for (const bool reversed : {true, false}) {
      SCOPED_TRACE(std::to_string(target) + (reversed ? " words reversed" : " words shuffled"));
      const std::string got = guarded(dictated, shuffled_answer(words, random, reversed));
      // The sizes are compared first, so that the slices below cover both texts to the end and
      // substr cannot start past the end of got.
      ASSERT_EQ(got.size(), dictated.size());
      // Slices of 400 bytes keep a failure message short where the whole text would run to
      // thousands of words. A cut inside a multi-byte letter does no harm, as both sides are cut
      // at the same byte.
      for (std::size_t at = 0; at < dictated.size(); at += 400) ASSERT_EQ(got.substr(at, 400), dictated.substr(at, 400));
    }
  }
}

TEST(SentenceSalvagePass, RestoresLostTermsLast) {
  // The sentence pass lets the heard form through (the dictation did not write the term as
  // listed); the restoration writes the term back.
  const TermIndex terms = build_term_index({{"Fjordbyen", {"fjordbyn"}}}).index;
  ASSERT_EQ(sentence_guard_pass("Vi bor i fjordbyen nå.", "Vi bor i fjordbyn nå.", terms, {}).text,
            "Vi bor i fjordbyn nå.");
  // The term comes back as the list writes it, with a capital, although the dictation had it in
  // lower case.
  EXPECT_EQ(sentence_salvage_pass("Vi bor i fjordbyen nå.", "Vi bor i fjordbyn nå.", terms, {}).text,
            "Vi bor i Fjordbyen nå.");
}

}  // namespace
}  // namespace kvisl::helhet
