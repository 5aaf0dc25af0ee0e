// Grammar fixes and the pass that settles question and statement marks.
#include "grammar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kvisl_text {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

TEST(GrammarFixes, InfinitiveMarker) {
  // "og" becomes "å" only between a known lead-in and an infinitive, so "og store saker" stays. In
  // "husk og prøve og huske og skrive" the first pass uses up "prøve" as the end of the first link
  // and so changes the first and third "og". The second pass changes the middle one.
  const Cases cases = {
      {"Det er viktig og huske det", "Det er viktig å huske det"},
      {"Det er viktig og store saker", "Det er viktig og store saker"},
      {"Jeg liker og lese", "Jeg liker å lese"},
      // One pass cannot change two neighbouring links; the second pass takes the rest.
      {"prøve og huske og skrive", "prøve å huske å skrive"},
      {"husk og prøve og huske og skrive", "husk å prøve å huske å skrive"},
      {"vi og dere", "vi og dere"},
      {"lyst og se", "lyst og se"},
      {"Viktig og huske", "Viktig og huske"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(apply_grammar_fixes(in), out) << in;
}

TEST(GrammarFixes, PastNaarAndDeDem) {
  // "Når" becomes "Da" when a past time such as "i fjor" comes later in the same sentence. A time
  // in front of it, or in the next sentence, has no effect. "de" becomes "dem" as the object of a
  // verb, though not in a question, where it may be the subject. "Dem" becomes "De" before a verb
  // it is the subject of, but not in "Dem kjenner jeg godt", where it is the object.
  const Cases cases = {
      {"Når vi var på ferie i fjor, regnet det.", "Da vi var på ferie i fjor, regnet det."},
      {"Når vi var små, lekte vi", "Når vi var små, lekte vi"},
      {"I går, når vi kom hjem", "I går, når vi kom hjem"},
      {"Når de kom forrige uke", "Da de kom forrige uke"},
      {"Det var bra når jeg kom i forgårs.", "Det var bra da jeg kom i forgårs."},
      // The plain substring test also finds "i går" inside "i gården"; the result is still right.
      {"Når vi kom inn i gården", "Da vi kom inn i gården"},
      {"Når vi kom. Det var i går.", "Når vi kom. Det var i går."},
      {"Jeg ringte de i går.", "Jeg ringte dem i går."},
      {"Vi ringte de i går?", "Vi ringte de i går?"},
      {"Vi ringte de. Kommer de?", "Vi ringte de. Kommer de?"},
      {"Han hentet de, og så gikk vi.", "Han hentet dem, og så gikk vi."},
      {"Dem kommer i morgen.", "De kommer i morgen."},
      {"Ja. Dem kommer i morgen.", "Ja. De kommer i morgen."},
      {"Dem kjenner jeg godt", "Dem kjenner jeg godt"},
      {"Vi sa at dem kommer snart", "Vi sa at de kommer snart"},
      {"at dem kom", "at dem kom"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(apply_grammar_fixes(in), out) << in;
}

TEST(GrammarPass, QuestionsAndStatements) {
  const Cases cases = {
      {"Kommer du i morgen.", "Kommer du i morgen?"},
      {"Jeg kommer i morgen.", "Jeg kommer i morgen."},
      {"Hvor bor du.", "Hvor bor du."},
      {"Hvor bor du?", "Hvor bor du?"},
      {"Hva gjør vi nå.", "Hva gjør vi nå?"},
      {"Hvor mye koster det.", "Hvor mye koster det?"},
      {"Jeg lurer på om han kommer?", "Jeg lurer på om han kommer."},
      {"Sjekk om døra er låst?", "Sjekk om døra er låst."},
      {"Du kommer, ikke sant?", "Du kommer, ikke sant?"},
      {"Det var fint, eller?", "Det var fint, eller?"},
      {"Ola, kommer du.", "Ola, kommer du?"},
      {"Hvis du vil, kan vi gå.", "Hvis du vil, kan vi gå."},
      {"Hvis du vil, kan vi gå?", "Hvis du vil, kan vi gå?"},
      {"Kan jeg komme.", "Kan jeg komme?"},
      {"Tror jeg det.", "Tror jeg det."},
      {"Kommer Ola i dag.", "Kommer Ola i dag?"},
      {"Jeg vet hva du mener?", "Jeg vet hva du mener."},
      {"Vi drar til byen i morgen tidlig?", "Vi drar til byen i morgen tidlig."},
      {"Dette er fint?", "Dette er fint?"},
      {"Vi drar til byen i morgen tidlig???", "Vi drar til byen i morgen tidlig."},
      {"Vent...", "Vent..."},
      {"Hei", "Hei"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(apply_grammar_pass(in), out) << in;
}

TEST(GrammarPass, SentencesSplitAtTheRightFullStops) {
  // Where the text is split decides which words are judged together. After "17." and before "mai"
  // there is no split, so "Kommer du." is judged alone and gets its question mark. After "bl.a."
  // there is none either, so the whole line is read as one statement and keeps its stop. Line
  // breaks and double blanks between sentences are put back as they were.
  const Cases cases = {
      {"Møtet er 17. mai. Kommer du.", "Møtet er 17. mai. Kommer du?"},
      {"Vi kommer kl. 10. Kommer du.", "Vi kommer kl. 10. Kommer du?"},
      {"Kommer du kl. 10.", "Kommer du kl. 10?"},
      {"Jeg kommer. Kommer du.\nKommer hun.  Ja.", "Jeg kommer. Kommer du?\nKommer hun?  Ja."},
      // A unit or a list's close before a capital ends the sentence; a form that stands before a
      // word or a number does not.
      {"Vi tar osv. Kommer du.", "Vi tar osv. Kommer du?"},
      {"Vi fikk 10 stk. Kommer du.", "Vi fikk 10 stk. Kommer du?"},
      {"Jeg sa bl.a. Kommer du.", "Jeg sa bl.a. Kommer du."},
      {"Har du snakket med dr. Hansen.", "Har du snakket med dr. Hansen?"},
      {"Kommer du kl. Ni.", "Kommer du kl. Ni?"},
      {"Kommer du ca. Kl. 3.", "Kommer du ca. Kl. 3?"},
      // A sentence that ends on an abbreviation keeps its full stop.
      {"Kommer du med brød osv.", "Kommer du med brød osv."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(apply_grammar_pass(in), out) << in;

  // 21 words or more never turn into a question.
  const std::string twenty = "Kommer du en to tre fire fem seks sju åtte ni ti elleve tolv tretten fjorten femten seksten sytten atten.";
  const std::string long_one = "Kommer du en to tre fire fem seks sju åtte ni ti elleve tolv tretten fjorten femten seksten sytten atten nitten.";
  // Exactly 20 words still become a question. The substr takes off the final full stop before the
  // new mark is added.
  EXPECT_EQ(apply_grammar_pass(twenty), twenty.substr(0, twenty.size() - 1) + "?");
  EXPECT_EQ(apply_grammar_pass(long_one), long_one);
}

TEST(GrammarPass, LooksLikeQuestionAndFillerSounds) {
  // The test goes by the words, so it works with or without a final mark. An opening "Og" or a
  // name with a comma after it is passed over, and "ikke sant" at the end is enough by itself. One
  // word alone is never a question here, and "Hva som" is not read as one, unlike "Hva om".
  EXPECT_TRUE(looks_like_question("Kommer du"));
  EXPECT_TRUE(looks_like_question("Og hva gjør vi?"));
  EXPECT_TRUE(looks_like_question("Hva om vi går"));
  EXPECT_TRUE(looks_like_question("Det går bra, ikke sant"));
  EXPECT_TRUE(looks_like_question("@ola, kommer du"));
  EXPECT_FALSE(looks_like_question("Hva som helst"));
  EXPECT_FALSE(looks_like_question("Når du kommer"));
  EXPECT_FALSE(looks_like_question("Hvor arbeider du"));
  EXPECT_TRUE(looks_like_question("Hvem arbeider der"));
  EXPECT_FALSE(looks_like_question("Så du"));
  EXPECT_FALSE(looks_like_question("Kommer"));
  EXPECT_FALSE(looks_like_question(""));

  // The empty string counts as a filler sound, which a caller has to allow for. Case is ignored,
  // and "hm" may be drawn out to three m's but not four.
  for (const char* word : {"ehm", "øh", "hmm", "hmmm", "æhm", "EHM", ""}) EXPECT_TRUE(is_filler_sound(word)) << word;
  // Marks are not stripped, so "eh!" is refused: the word must be handed over without its
  // punctuation.
  for (const char* word : {"hmmmm", "æhmm", "ha", "eh!"}) EXPECT_FALSE(is_filler_sound(word)) << word;
}

}  // namespace
}  // namespace kvisl_text
