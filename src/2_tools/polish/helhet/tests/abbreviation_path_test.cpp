// Abbreviations along the whole dictation path: the normaliser at every level writes them as
// spoken, with no capital after their dot and the number after a numbering word in digits, and the
// whole-text guard keeps each one the model drops.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>

#include "helhet_fixture.hpp"
#include "2_tools/polish/helhet/mod.hpp"
#include "abbreviations.hpp"
#include "pipeline.hpp"
#include "seeded_dictionary.hpp"

namespace kvisl::helhet {
namespace {

using helhet_test::guarded;

const kvisl_text::SeededDictionary& dictionary() {
  static const kvisl_text::SeededDictionary d = kvisl_text::seed_default_dictionary({});
  return d;
}

std::string normalised(std::string_view raw, std::uint8_t level) {
  kvisl_text::PipelineOptions o;
  o.level = level;
  o.kind_code = 4;
  // The late number pass writes small numbers as words: the setting a numbering word must stand against.
  o.small_numbers_as_words = 1;
  return kvisl_text::process_text_with_options(dictionary(), raw, {}, o).text;
}

struct Spoken {
  const char* raw;
  const char* written;  // at every level
};

void expect_written_at_every_level(std::initializer_list<Spoken> cases) {
  for (const Spoken& c : cases) {
    for (std::uint8_t level = 0; level < 4; ++level) {
      EXPECT_EQ(normalised(c.raw, level), c.written) << "«" << c.raw << "» at l" << level + 1;
    }
  }
}

TEST(AbbreviationPath, TheNormaliserWritesNoCapitalAfterAnAbbreviationsDot) {
  expect_written_at_every_level({
      {"kjøp 5 stk. boller", "Kjøp 5 stk. boller."},
      {"det koster ca. 300 kr. totalt", "Det koster ca. 300 kr. totalt."},
      {"ta 3 dl. melk", "Ta 3 dl. melk."},
      {"jf. avtalen", "Jf. avtalen."},
      {"vi møtes kl. 9 og kl. 12 i dag", "Vi møtes kl. 9 og kl. 12 i dag."},
      {"vi trenger f.eks. tape, lim, saks osv. i morgen", "Vi trenger f.eks. tape, lim, saks osv. i morgen."},
      {"ring tlf. 22 33 44 55 før kl. 10", "Ring tlf. 22 33 44 55 før kl. 10."},
      // A dot after a word that is no abbreviation still ends the sentence.
      {"han løp 10 km. vi gikk", "Han løp 10 km. Vi gikk."},
  });
}

TEST(AbbreviationPath, ASentenceAfterAFormThatEndsOneKeepsTheSpeakersCapital) {
  expect_written_at_every_level({
      {"Husk å kjøpe melk, egg, brød osv. Vi trenger det til frokost.",
       "Husk å kjøpe melk, egg, brød osv. Vi trenger det til frokost."},
      {"Jeg har bestilt 10 stk. Det holder for alle.", "Jeg har bestilt 10 stk. Det holder for alle."},
      {"Det koster 300 kr. Det er billig.", "Det koster 300 kr. Det er billig."},
      {"Vi må flytte bord m.m. Det ordner Per.", "Vi må flytte bord m.m. Det ordner Per."},
      {"Vi har kaffe og te o.l. De kommer snart.", "Vi har kaffe og te o.l. De kommer snart."},
      {"Prisen er inkl. mva. Den betales nå.", "Prisen er inkl. mva. Den betales nå."},
      {"Vi fikk 40 stk. I morgen kommer resten.", "Vi fikk 40 stk. I morgen kommer resten."},
      // The forms people write that the list lacked: no capital after them.
      {"kjøp tape e.l. til prosjektet", "Kjøp tape e.l. til prosjektet."},
      {"det koster 30 kr pr. kg", "Det koster 30 kr pr. kg."},
      {"ring meg vedr. parkeringen", "Ring meg vedr. parkeringen."},
      {"vi betaler iflg. avtalen", "Vi betaler iflg. avtalen."},
  });
}

TEST(AbbreviationPath, NoWrittenFormOfTheListCapitalisesTheWordAfterIt) {
  // Every form written with its dot, in generated sentences: the word after the dot goes on the
  // sentence at every level.
  constexpr const char* kFollow[] = {"boller", "melk", "avtalen", "totalt", "rapporten", "kaffen", "brevet"};
  constexpr const char* kOpening[] = {"vi tar", "hun kjøper", "se", "de sender", "ta med"};
  for (const unsigned seed : {3u, 17u, 99u, 2026u}) {
    std::mt19937 random(seed);
    for (const kvisl_text::Abbreviation& a : kvisl_text::common_abbreviations()) {
      const std::string w(a.written);
      if (!w.ends_with('.')) continue;
      const std::string follow = kFollow[random() % std::size(kFollow)];
      const std::string opening = kOpening[random() % std::size(kOpening)];
      // A unit after its number; every other form right before the word.
      const std::string number = a.stands == kvisl_text::AbbreviationPlace::AfterNumber ? " 5 " : " ";
      const std::string raw = opening + number + w + " " + follow + " i dag";
      for (std::uint8_t level = 0; level < 4; ++level) {
        const std::string out = normalised(raw, level);
        EXPECT_NE(out.find(" " + follow + " i dag"), std::string::npos)
            << "«" << raw << "» at l" << level + 1 << ": «" << out << "»";
      }
    }
  }
}

TEST(AbbreviationPath, ANumberAfterANumberingWordStaysADigit) {
  expect_written_at_every_level({
      {"se pkt 3 i avtalen", "Se pkt 3 i avtalen."},
      {"les kap 3 til i morgen", "Les kap 3 til i morgen."},
      {"ta nr 5 i køen", "Ta nr 5 i køen."},
      {"les side 3 først", "Les side 3 først."},
  });
}

TEST(AbbreviationPath, TheGuardKeepsAnAbbreviationTheModelDrops) {
  struct Case {
    const char* dictated;
    const char* answer;
  };
  const Case cases[] = {
      {"Vi møtes kl. 9 og kl. 12 i dag.", "Vi møtes 9 og kl. 12 i dag."},
      {"Se pkt 3 i avtalen.", "Se 3 i avtalen."},
      {"Ta et par dl melk.", "Ta et par melk."},
      {"Kjøp 5 stk. boller.", "Kjøp 5 boller."},
      {"Ring meg på tlf. 22 33 44 55.", "Ring meg på 22 33 44 55."},
      {"Vi trenger tape, lim osv.", "Vi trenger tape, lim."},
      {"Se kap 3 og nr 5.", "Se 3 og nr 5."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dictated);
    EXPECT_EQ(guarded(c.dictated, c.answer), c.dictated);
  }
  // Each written form of the list, dropped where it stands in a sentence of its own.
  for (const kvisl_text::Abbreviation& a : kvisl_text::common_abbreviations()) {
    const std::string w(a.written);
    std::string with, without;
    switch (a.stands) {
      case kvisl_text::AbbreviationPlace::AfterNumber:
        with = "Vi tok 3 " + w + " av det i går.";
        without = "Vi tok 3 av det i går.";
        break;
      case kvisl_text::AbbreviationPlace::BeforeNumber:
      case kvisl_text::AbbreviationPlace::Numbering:
        with = "Vi så " + w + " 3 i går.";
        without = "Vi så 3 i går.";
        break;
      case kvisl_text::AbbreviationPlace::BeforeWord:
        with = "Vi leste " + w + " avtalen i går.";
        without = "Vi leste avtalen i går.";
        break;
      case kvisl_text::AbbreviationPlace::AtEnd:
        with = "Vi kjøpte melk, brød " + w + (w.ends_with('.') ? "" : ".");
        without = "Vi kjøpte melk, brød.";
        break;
    }
    EXPECT_EQ(guarded(with, without), with) << "«" << w << "» dropped";
  }
}

TEST(AbbreviationList, ReadsEveryFormInAnyCase) {
  using kvisl_text::is_abbreviation;
  for (const char* w : {"kl", "kl.", "Kl.", "KL", "pkt", "dl", "dl.", "stk", "kr.", "jf.", "Jf", "f.eks", "F.eks.",
                        "osv.", "ca.", "kap", "nr", "tlf", "bl.a", "t.o.m.", "e.l.", "iflg.", "vedr.", "pr.", "pr"})
    EXPECT_TRUE(is_abbreviation(w)) << w;
  for (const char* w : {"", "f", "bl", "km.", "melk", "og", "til.", "kaffe"}) EXPECT_FALSE(is_abbreviation(w)) << w;
  EXPECT_TRUE(kvisl_text::is_numbering_abbreviation("Pkt."));
  EXPECT_FALSE(kvisl_text::is_numbering_abbreviation("kl"));
  EXPECT_EQ(kvisl_text::abbreviation_before_dot("vi trenger f.eks"), "f.eks");
  EXPECT_EQ(kvisl_text::abbreviation_before_dot("koster 300 kr"), "kr");
}

}  // namespace
}  // namespace kvisl::helhet
