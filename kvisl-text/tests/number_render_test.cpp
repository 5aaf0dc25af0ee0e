// Numbers written the Norwegian way: number words to digits, numbers next to units and amounts,
// and the late pass that writes small numbers as words.
#include "numbers/render.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kvisl_text {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

// Spelled out by name because a no-break space looks like an ordinary one in a failing comparison.
// The options take the same character as a char32_t.
const std::string kNbsp = "\u00A0";

// The defaults group with an ordinary space, write times with a full stop, phone numbers in pairs
// and percent as a sign.
NumberRenderOptions spaced() { return NumberRenderOptions{}; }

// Numbers up to twelve stay words unless a numbering noun stands before them or a unit after them:
// "tolv" stays, "side tolv" gives 12, and "tretten" is 13 anywhere. "en" is mostly an article, so
// "side en" becomes 1 at the end of the text or before "er", but not before "av".
TEST(NumberWords, SmallNumbersStayWordsOutsideTheirContexts) {
  const Cases cases = {
      {"fem", "fem"},
      {"tretten", "13"},
      {"tolv", "tolv"},
      {"side tolv", "side 12"},
      {"tolv kilo", "12 kilo"},
      {"tolv kroner", "12 kroner"},
      {"en bil", "en bil"},
      {"på side en", "på side 1"},
      {"Side en er ferdig", "Side 1 er ferdig"},
      {"Dette er side en av boka", "Dette er side en av boka"},
      {"en kilo", "1 kilo"},
      {"en million", "en million"},
      {"tusen", "tusen"},
      {"to millioner", "2 millioner"},
      {"tre milliarder", "3 milliarder"},
      {"kroner femti", "kr 50"},
      {"Windows elleve", "Windows 11"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(render_number_words(in, spaced()), out) << in;
}

TEST(NumberWords, AnAbbreviationBeforeItsNumberReadsTheSameWithItsDot) {
  const Cases cases = {
      {"se nr. fem", "se nr. 5"},
      {"se pkt. fem i avtalen", "se pkt. 5 i avtalen"},
      {"les kap. tre og fig. tolv", "les kap. 3 og fig. 12"},
      {"vi møtes kl. fjorten", "vi møtes kl. 14"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(render_number_words(in, spaced()), out) << in;
}

// "ehm" is skipped when looking at what stands before "side", so the number is read as if it were
// not there. "Hemmelig" and "Komme" are full words, and after them "en" stays a word.
TEST(NumberWords, AHesitationBeforeTheNounIsPassedOverOnlyWhenWhole) {
  const Cases cases = {
      {"Det var bra. Ehm side en", "Det var bra. Ehm side 1"},
      {"Det var bra. Hemmelig side en", "Det var bra. Hemmelig side en"},
      {"Det var bra. Komme side en", "Det var bra. Komme side en"},
      {"Vi var på ehm side en", "Vi var på ehm side 1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(render_number_words(in, spaced()), out) << in;
}

TEST(NumberWords, RunsSequencesDecimalsTimesDatesAndScales) {
  // Small numbers said in a row are written together: "tolv trettifire femtiseks" gives 12, 34 and
  // 56 as 123456. "nitten åtti fem" first forms the year 1980, and the 5 left over is small enough
  // to stay a word. An hour gets its leading zero when minutes follow, so "klokka ni" alone is not
  // changed, and 25 is no hour at all. After "komma" the digits are appended as said: "fire fem"
  // and "tjuefem" give two decimals each.
  const Cases cases = {
      {"to hundre og femti", "250"},
      {"tretusen fem hundre", "3500"},
      {"nitten åtti fem", "1980 fem"},
      {"nittenåttifem", "1985"},
      {"fire fem seks sju", "4567"},
      {"tolv trettifire femtiseks", "123456"},
      {"fire og fem", "fire og fem"},
      {"tretti og tjue", "30 og 20"},
      {"klokka fjorten tretti", "kl. 14.30"},
      {"klokka ni tretti", "kl. 09.30"},
      {"klokka fjorten", "kl. 14"},
      {"klokka ni", "klokka ni"},
      {"klokka tjuefem", "klokka tjuefem"},
      // Minutes said digit by digit after "null" are a clock time, not a digit sequence.
      {"klokka fjorten null null", "kl. 14.00"},
      {"klokka åtte null fem", "kl. 08.05"},
      {"kl. ti null null i dag", "kl. 10.00 i dag"},
      {"vi møtes kl åtte null fem", "vi møtes kl. 08.05"},
      {"Kl fjorten tretti", "kl. 14.30"},
      {"klokken tjue null ni null", "kl. 20.09 null"},
      {"fjorten null null", "1400"},
      {"tre komma fem prosent", "3,5 prosent"},
      {"tre komma fire fem", "3,45"},
      {"tre komma tjuefem", "3,25"},
      {"tre punkt fem", "3.5"},
      {"femte mai", "5. mai"},
      {"tjuende januar", "20. januar"},
      {"trettiførste mars", "31. mars"},
      {"to-tre", "to-tre"},
      {"fem_seks", "fem_seks"},
      {"tjue/tretti", "20/30"},
      {"to og en halv million", "2,5 millioner"},
      {"fem og en halv milliard", "5,5 milliarder"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(render_number_words(in, spaced()), out) << in;
}

TEST(NumberWords, OptionsChooseSeparatorsGroupingAndTheClockMark) {
  // One object is changed step by step, so each expectation depends on the settings made above it.
  // Moving a line changes what the later ones test.
  NumberRenderOptions options;
  EXPECT_EQ(render_number_words("tjuefem tusen", options), "25 000");
  options.group_separator = U'\u00A0';
  EXPECT_EQ(render_number_words("tjuefem tusen", options), "25" + kNbsp + "000");
  options.group_four_digits = true;
  // Four digits are grouped here because 3500 lies outside the range that reads as a year.
  EXPECT_EQ(render_number_words("tretusen fem hundre", options), "3" + kNbsp + "500");
  // Year-like values group only as money or units.
  EXPECT_EQ(render_number_words("tusen fem hundre", options), "1500");
  EXPECT_EQ(render_number_words("tusen fem hundre kroner", options), "1" + kNbsp + "500 kroner");
  // Only 1100 to 2199 read as years; below that a four-digit number is grouped as any other.
  EXPECT_EQ(render_number_words("tusen og femti", options), "1" + kNbsp + "050");
  options.time = TimeFormat::Colon;
  EXPECT_EQ(render_number_words("klokka fjorten tretti", options), "kl. 14:30");
  EXPECT_EQ(render_number_words("klokka åtte null fem", options), "kl. 08:05");

  PipelineOptions pipeline;
  // The kind code picks the separator: 0 gives an ordinary space and 3 a no-break space.
  pipeline.kind_code = 0;
  EXPECT_EQ(number_render_options(pipeline).group_separator, U' ');
  pipeline.kind_code = 3;
  pipeline.time = 1;
  pipeline.phone = 1;
  pipeline.percent = 1;
  const NumberRenderOptions built = number_render_options(pipeline);
  EXPECT_EQ(built.group_separator, U'\u00A0');
  EXPECT_EQ(built.time, TimeFormat::Colon);
  EXPECT_EQ(built.phone, PhoneFormat::ThreeTwoThree);
  EXPECT_EQ(built.percent, PercentFormat::Word);
  EXPECT_FALSE(built.skip_dates);
}

TEST(NumberHelpers, GroupingNounsAndEmbeddedDigits) {
  // Groups of three are counted from the right, so the first group may be shorter: 1234567 gives
  // 1, 234 and 567. Zero still gives one digit.
  EXPECT_EQ(group_digits(12345, U' '), "12 345");
  EXPECT_EQ(group_digits(0, U' '), "0");
  EXPECT_EQ(group_digits(1234567, U'\u00A0'), "1" + kNbsp + "234" + kNbsp + "567");
  EXPECT_TRUE(is_numbering_noun("SIDE"));
  EXPECT_TRUE(is_numbering_noun("iphone"));
  // The trailing dot of an abbreviation is accepted as part of the noun.
  EXPECT_TRUE(is_numbering_noun("nr."));
  EXPECT_FALSE(is_numbering_noun("NIVÅ"));  // only ASCII letters fold
  EXPECT_FALSE(is_numbering_noun("sider"));
  // Pins the size of the table, so adding or removing a unit means changing this number too.
  EXPECT_EQ(std::size(UNIT_WORDS), 39u);
}

TEST(NumbersWithUnits, EveryStep) {
  // The length of a bare digit run chooses its grouping: eight digits read as a phone number,
  // where a leading 800 gives 3-2-3 instead of pairs, and nine digits go in threes. Four digits
  // are grouped before "kr" but not alone. A letter, "#", hyphen or decimal part attached to the
  // run keeps it whole. The dot of "pst." goes with the word, except before a capital, where it
  // also ends the sentence and is kept. "den 5.5" gains the dot of a date, while day 32 and month
  // 13 are refused. "kilo" is shortened in lower case only.
  const Cases cases = {
      {"klokka 9", "kl. 9"},
      {"Klokken 14", "kl. 14"},
      {"klokken 14:30", "kl. 14.30"},
      {"1000 kr", "1 000 kr"},
      {"2500kr", "2 500kr"},
      {"15000 kroner", "15 000 kroner"},
      {"999 kr", "999 kr"},
      {"80012345", "800 12 345"},
      {"800 12 345", "800 12 345"},
      {"1234 5678", "1234 5678"},
      {"123456789", "123 456 789"},
      {"01010100050", "01010100050"},
      {"12345678903", "1234 56 78903"},
      {"A12345", "A12345"},
      {"#12345", "#12345"},
      {"12345-6", "12345-6"},
      {"12345.5", "12345.5"},
      {"12345,5", "12345,5"},
      {"1234", "1234"},
      {"1234567", "1 234 567"},
      {"5%", "5 %"},
      {"5 pst.", "5 %"},
      {"Renten steg 2 pst. Mange merker det.", "Renten steg 2 %. Mange merker det."},
      {"Renten steg 2 pst. i fjor.", "Renten steg 2 % i fjor."},
      {"25 prosent", "25 %"},
      {"den 5.5", "den 5.5."},
      {"fredag 17.5", "fredag 17.5."},
      {"den 5.5.", "den 5.5."},
      {"den 32.5", "den 32.5"},
      {"den 5.13", "den 5.13"},
      {"Eks moms", "eks. moms"},
      {"org nr 123456789", "org.nr. 123 456 789"},
      {"5 kilo", "5 kg"},
      {"5 kilogram", "5 kg"},
      {"3 liter", "3 l"},
      {"2 meter", "2 m"},
      {"5 Kilo", "5 Kilo"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(render_numbers_with_units(in, spaced()), out) << in;
}

TEST(NumbersWithUnits, OptionsChooseTheForms) {
  // As above, the options build up from one check to the next.
  NumberRenderOptions options;
  EXPECT_EQ(render_numbers_with_units("12345678", options), "12 34 56 78");
  options.phone = PhoneFormat::ThreeTwoThree;
  EXPECT_EQ(render_numbers_with_units("12345678", options), "123 45 678");
  // The 800 number keeps its own grouping whichever phone format is chosen.
  EXPECT_EQ(render_numbers_with_units("80012345", options), "800 12 345");
  options.percent = PercentFormat::Word;
  EXPECT_EQ(render_numbers_with_units("5%", options), "5 prosent");
  options.percent = PercentFormat::Sign;
  options.group_separator = U'\u00A0';
  EXPECT_EQ(render_numbers_with_units("5%", options), "5" + kNbsp + "%");
  // The no-break space goes inside the number; the space before "kr" stays as it was typed.
  EXPECT_EQ(render_numbers_with_units("1000 kr", options), "1" + kNbsp + "000 kr");
  options.time = TimeFormat::Colon;
  EXPECT_EQ(render_numbers_with_units("klokken 14.30", options), "kl. 14:30");
  options.skip_dates = true;
  // With dates skipped, the dot that the default adds after "den 5.5" is left out.
  EXPECT_EQ(render_numbers_with_units("den 5.5", options), "den 5.5");
}

TEST(LateNumberPass, SmallNumbersBecomeWordsWithoutLargerFigures) {
  // The rule works sentence by sentence: 15 in the same sentence keeps 3 as a digit, while 15 in
  // the next one does not. "f.eks." ends no sentence, so the 20 after it still counts. A number
  // tied to the word before it, such as "punkt 5", stays a digit, and 1 is not written out. The
  // word gets no capital, even at the start of the text.
  const Cases cases = {
      {"Jeg har 3 barn.", "Jeg har tre barn."},
      {"3 barn kom.", "tre barn kom."},
      {"Jeg har 3 barn og 15 barnebarn.", "Jeg har 3 barn og 15 barnebarn."},
      {"Jeg har 3 barn. Vi har 15 hester.", "Jeg har tre barn. Vi har 15 hester."},
      {"Det var 1 gang.", "Det var 1 gang."},
      {"Han er 10 år.", "Han er ti år."},
      {"12 av 12", "tolv av tolv"},
      {"f.eks. 3 ting og 20 til", "f.eks. 3 ting og 20 til"},
      {"Se punkt 5. Det er 4 av dem.", "Se punkt 5. Det er fire av dem."},
      {"Vi så Apollo 11 og 2 andre", "Vi så Apollo 11 og to andre"},
      // A unit after its number ends its sentence where a capital follows; a numbering word never does.
      {"Vi fikk 40 stk. Det er 3 igjen.", "Vi fikk 40 stk. Det er tre igjen."},
      {"Vi fikk 40 stk. i dag og 3 til.", "Vi fikk 40 stk. i dag og 3 til."},
      {"Se pkt. 7.", "Se pkt. 7."},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(render_number_units_pass(in), out) << in;
  // Each text is its own expected result. The digits stay beside units, after numbering words and
  // inside decimals, ranges and fractions, though the values are small enough to be written as
  // words.
  for (const char* kept : {"5 kg", "5 %", "3 ganger", "3 x 4", "side 5", "kl. 9", "Windows 7", "3,5", "3.5", "5-6",
                           "2/3", "5%",
                           // A clock hour after the clock's word in any form, case and place.
                           "Kl. 9 passer fint.", "Kl 8 er for tidlig.", "vi møtes kl 9 i morgen", "KL. 9", "klokka 9",
                           "Klokken 9 i morgen", "Vi sees (kl 9) der.",
                           // Before an abbreviated unit of time or count.
                           "det tar 7 min å sykle dit", "Det tar 2 t.", "Vent 5 sek.", "Kjøp 4 stk. epler.",
                           "Se 3 pkt. under.", "3 dl melk"})
    EXPECT_EQ(render_number_units_pass(kept), kept) << kept;
}

TEST(LateNumberPass, KnownAbbreviations) {
  // The argument is the text up to the dot, without the dot itself, and its last word is what
  // counts. That is why "eks." and "osv " with a trailing space are refused.
  EXPECT_TRUE(is_known_abbreviation("se f.eks"));
  EXPECT_TRUE(is_known_abbreviation("osv"));
  EXPECT_TRUE(is_known_abbreviation("org.nr"));
  EXPECT_FALSE(is_known_abbreviation("OSV"));
  EXPECT_FALSE(is_known_abbreviation("eks."));
  EXPECT_FALSE(is_known_abbreviation("osv "));
  // The abbreviation list's, with a capital where a sentence starts.
  EXPECT_TRUE(is_known_abbreviation("kjøp 5 stk"));
  // A capital first letter is accepted, but a word in capitals throughout, such as "KL", is not.
  EXPECT_TRUE(is_known_abbreviation("Mvh"));
  EXPECT_TRUE(is_known_abbreviation("F.eks"));
  EXPECT_FALSE(is_known_abbreviation("KL"));
  EXPECT_FALSE(is_known_abbreviation("hus"));
}

}  // namespace
}  // namespace kvisl_text
