// The rules run on a model's answer: numeral one, question marks, and the whole rule chain.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "2_tools/polish/text/numeral_one.hpp"
#include "2_tools/polish/text/question_marks.hpp"
#include "2_tools/polish/text/rules.hpp"
#include "2_tools/polish/text/text_tests.hpp"

namespace kvisl {
namespace {

struct Case {
  std::string in;
  std::string out;
};

TEST(TextTests, WordStartsAndCaseFoldedPrefixes) {
  // The position is a byte offset, which is why "en" after "ø_" starts at 3 and not 2. A hyphen or
  // an underscore before it makes it part of a longer word.
  EXPECT_TRUE(is_word_start("a en", 2));
  EXPECT_FALSE(is_word_start("ken", 1));
  EXPECT_FALSE(is_word_start("x-en", 2));
  EXPECT_FALSE(is_word_start("ø_en", 3));
  // The value is the number of bytes matched in the text, ready for cutting: Æ takes two and RLIG
  // four, giving 6.
  EXPECT_EQ(starts_with_ignore_case("ÆRLIG talt", "ærlig"), std::optional<std::size_t>(6));
  EXPECT_EQ(starts_with_ignore_case("ΣΑ", "σα"), std::optional<std::size_t>(4));
  EXPECT_FALSE(starts_with_ignore_case("ær", "ærlig"));
  EXPECT_TRUE(starts_with_word_ignore_case("KR.", "kr"));
  // A hyphen ends a word here, although it blocks a word start above.
  EXPECT_TRUE(starts_with_word_ignore_case("kr-beløp", "kr"));
  EXPECT_FALSE(starts_with_word_ignore_case("krone", "kr"));
  // The list entries carry their leading space, and unlike the prefix tests this one heeds case.
  EXPECT_TRUE(starts_with_listed_word(" og så", {" eller", " og"}));
  EXPECT_FALSE(starts_with_listed_word(" ogs", {" og"}));
  EXPECT_FALSE(starts_with_listed_word(" Og", {" og"}));
  EXPECT_TRUE(needs_final_mark("hei"));
  // A colon, a closing bracket and a closing quote count as an ending too, so no full stop is put
  // after them.
  for (std::string_view done : {"hei.", "hei!", "hei?", "hei:", "(hei)", "«hei»"}) EXPECT_FALSE(needs_final_mark(done));
}

TEST(MarkNumeralOne, OnlyWhereEnPlainlyCounts) {
  // "kun en bil" can be a plain article and stays, while "kun en" at the end of the text can only
  // count. Phrases must match exactly: two spaces in "en av  dem" or a longer word like "demmet"
  // leave the text alone. Capitals give "Én" even from "EN", and the white space after the word is
  // kept.
  const Case cases[] = {
      {"kun en bil", "kun en bil"},
      {"kun en", "kun én"},
      {"kun en  \n", "kun én  \n"},
      {"Det tar en til to dager", "Det tar én til to dager"},
      {"en til tiden", "én til tiden"},
      {"En til 5", "Én til 5"},
      {"EN eller to", "Én eller to"},
      {"penger og kven", "penger og kven"},
      {"en av dem", "én av dem"},
      {"en av  dem", "en av  dem"},
      {"en av demmet", "en av demmet"},
      {"én og en", "én og én"},
      {"én og enda", "én og enda"},
      {"en og en", "én og én"},
      {"bare en gang", "bare én gang"},
      {"mer enn en.", "mer enn én."},
      {"høyst EN dag", "høyst Én dag"},
      {"en, to, tre", "én, to, tre"},
      {"alt er bra", "alt er bra"},
  };
  for (const Case& c : cases) EXPECT_EQ(mark_numeral_one(c.in), c.out) << c.in;
}

TEST(DecideQuestionMarks, SentenceBySentence) {
  // The rule works both ways: question word order gains a mark, while a command or an indirect
  // question such as "Jeg lurer på om" loses it. Very short sentences like "Kan du." and "Hvor?"
  // keep what they have, as does an ellipsis. The last row shows the white space between sentences
  // surviving, with the dot in 3.5 not ending one.
  const Case cases[] = {
      {"Kan du sende den.", "Kan du sende den?"},
      {"Kan du?", "Kan du?"},
      {"Kan du.", "Kan du."},
      {"Lag en liste?", "Lag en liste."},
      {"Gjør det nå?", "Gjør det nå?"},
      {"Gjør ferdig rapporten?", "Gjør ferdig rapporten."},
      {"Jeg lurer på om det går?", "Jeg lurer på om det går."},
      {"Ja, hva mener du.", "Ja, hva mener du?"},
      {"Ola, kan du komme.", "Ola, kan du komme?"},
      {"Når du kommer hjem.", "Når du kommer hjem."},
      {"Hva du sier, er sant.", "Hva du sier, er sant."},
      {"Hvem er du egentlig.", "Hvem er du egentlig?"},
      {"Du kommer, ikke sant?", "Du kommer, ikke sant?"},
      {"Du kommer i morgen, ikke sant.", "Du kommer i morgen, ikke sant."},
      {"Du kommer i morgen, eller?", "Du kommer i morgen, eller?"},
      {"Vent...", "Vent..."},
      {"Hvor?", "Hvor?"},
      {"123 456?", "123 456?"},
      {"Det veier ca. 3.5 kg.  Kan du bære den.\nLag mat?", "Det veier ca. 3.5 kg.  Kan du bære den?\nLag mat."},
  };
  for (const Case& c : cases) EXPECT_EQ(decide_question_marks(c.in), c.out) << c.in;
}

TEST(ApplyTextRules, WholeResults) {
  // These are the results of all the rules together. A dropped "Eh," does not give the next word a
  // capital, and an ellipsis becomes a full stop before a capital but disappears before a
  // lower-case word. "2 025" is joined as a year, yet stays split before "kroner". "Dag en."
  // counts, whereas "del en kake." does not. A name below "Hilsen" gets no full stop, and an empty
  // text stays empty instead of becoming a lone mark.
  const Case cases[] = {
      {"Eh, vi tar det i morgen", "vi tar det i morgen."},
      {"Ehm", "Ehm."},
      {"Første avsnitt.\n\nHm, neste avsnitt.", "Første avsnitt.\n\nneste avsnitt."},
      {"Jeg tenkte ... Nei", "Jeg tenkte. Nei."},
      {"Jeg tenkte … kanskje", "Jeg tenkte kanskje."},
      {"Vent...", "Vent."},
      {"...Hei", ". Hei."},
      {"5 kilo mel", "5 kg mel."},
      {"Ta 2  desiliter melk og 3 gram salt", "Ta 2 dl melk og 3 g salt."},
      {"Vi er i fase to.", "Vi er i fase 2."},
      {"Dag en.", "Dag 1."},
      {"del en kake.", "del en kake."},
      {"del en og del to.", "del 1 og del 2."},
      {"del to del tre.", "del 2 del tre."},
      {"Kapittel Tolv.", "Kapittel 12."},
      {"sjekkmodul to.", "sjekkmodul to."},
      {"fra 2 025 til 2 030.", "fra 2025 til 2030."},
      {"i 1 850.", "i 1 850."},
      {"i 2 500 kr.", "i 2 500 kr."},
      {"i 2 025 kroner.", "i 2 025 kroner."},
      {"Det tar en til to dager", "Det tar én til to dager."},
      {"Takk for i dag.\n\nHilsen\n\nOla", "Takk for i dag.\n\nHilsen\nOla"},
      {"Takk for i dag.\n\nHilsen\nOla.", "Takk for i dag.\n\nHilsen\nOla"},
      {"Liste:\n* egg\n• melk", "Liste:\n- egg\n- melk."},
      {"Se (vedlegg)", "Se (vedlegg)"},
      {"Han sa «ja»", "Han sa «ja»"},
      {"Merk:", "Merk:"},
      {"Kan du sende den", "Kan du sende den?"},
      {"Det var fint — takk", "Det var fint – takk."},
      {"", ""},
      {" \n ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(apply_text_rules(c.in), c.out) << c.in;
}

TEST(CleanModelAnswer, ThinkBlockTagsAndLabelGo) {
  // The layers come off from the outside in: white space, the think block, the tags and then the
  // label. A label is found only once what stands before it is gone.
  EXPECT_EQ(clean_model_answer("  <think>\nhmm\n</think>\n<tekst>\nSvar: Hei der.\n</tekst> "), "Hei der.");
  EXPECT_EQ(clean_model_answer("Ferdig tekst : Hei"), "Hei");
  // A think block after the start of the answer is taken as text and stays.
  EXPECT_EQ(clean_model_answer("Hei <think>x</think>"), "Hei <think>x</think>");
}

TEST(PolishPatterns, TwoFirstUsersBuildAPatternOnce) {
  // The vector has its full size before the threads start, so each writes its own element without
  // a lock and nothing is reallocated. The joins come before the reads.
  std::vector<std::string> seen(2);
  std::thread a([&] { seen[0] = clean_model_answer("<think>a</think>Hei"); });
  std::thread b([&] { seen[1] = clean_model_answer("<think>b</think>Hei"); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], "Hei");
  EXPECT_EQ(seen[1], "Hei");
  // The count belongs to the whole process, so it must be 1 even if other tests have used the
  // pattern before this one.
  EXPECT_EQ(THINK_PATTERN.builds(), 1u);
  EXPECT_EQ(TEKST_TAG_PATTERN.builds(), 1u);
}

}  // namespace
}  // namespace kvisl
