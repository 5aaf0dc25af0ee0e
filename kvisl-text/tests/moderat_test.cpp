// Moderate bokmål forms: the table, its lists, and the stage.
#include "moderat.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "embedded.hpp"
#include "base/unicode.hpp"

namespace kvisl_text {
namespace {

// Checks the moderate bokmål stage from its data up to finished sentences. The embedded lists are
// first walked row by row, then build_moderate_forms merges small hand-written lists, and last
// apply_moderate_bokmal rewrites text through the table. The sentence tests use the embedded data,
// so a changed list row can break them although the code is the same.
TEST(ModerateLists, EveryRowParsesAndTheFormsAreSortedLowerCaseAForms) {
  const std::string_view list = embedded::moderate_list_txt();
  std::string previous;
  std::size_t rows = 0;
  // The walk relies on each row ending in a newline, because the next row starts at end + 1.
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\n', at);
    const std::string_view line = list.substr(at, end - at);
    at = end + 1;
    if (line.starts_with('#')) continue;
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string_view::npos) << line;
    const std::string_view kind = line.substr(0, tab);
    const std::string form(line.substr(tab + 1));
    EXPECT_TRUE(kind == "N" || kind == "V" || kind == "Vi" || kind == "n" || kind == "v" || kind == "vi") << line;
    EXPECT_EQ(base::unicode::to_lower(form), form);
    EXPECT_TRUE(form.ends_with('a')) << form;
    EXPECT_GE(base::unicode::char_count(form), 3u) << form;
    // The strict comparison catches both a wrong order and a repeated form. The order is that of
    // the bytes, so a row with æ, ø or å goes where its UTF-8 bytes put it, after the ASCII
    // letters.
    EXPECT_LT(previous, form) << "not sorted or repeated";
    previous = form;
    ++rows;
  }
  EXPECT_GT(rows, 10000u);

  const auto& forms = MODERATE_FORMS.get();
  // These pairs go through the built table and not the raw list, so they also check the endings:
  // -en for nouns such as "boka", -et for neuter "albua" and for verbs such as "aldra".
  for (const auto& [form, moderate] : std::vector<std::pair<std::string, std::string>>{
           {"abbedissa", "abbedissen"}, {"abdiseringa", "abdiseringen"}, {"boka", "boken"}, {"dama", "damen"},
           {"jenta", "jenten"}, {"albua", "albuet"}, {"aldra", "aldret"}, {"adla", "adlet"}, {"bearbeida", "bearbeidet"}})
    EXPECT_EQ(forms.at(form).moderate, moderate) << form;
  // The newline before and after the form makes this match a whole row with exactly this kind. A
  // lower-case kind limits the form to lower-case text, which keeps names such as "Rita" from
  // being rewritten.
  for (const char* form : {"aga", "ansa", "blakka", "bruna", "haga", "lima", "otra", "palma", "rita"})
    EXPECT_TRUE(list.find(std::string("\nv\t") + form + "\n") != std::string_view::npos) << form;
  for (const char* form : {"austmarka", "bymarka", "hinna", "jomfrua", "julekveldsvisa", "lisa", "vestmarka",
                           "østlandssendinga", "østmarka"})
    EXPECT_TRUE(list.find(std::string("\nn\t") + form + "\n") != std::string_view::npos) << form;
  for (const char* form : {"frosta", "halsa", "hedda", "lea", "rana", "surna"})
    EXPECT_TRUE(list.find(std::string("\nvi\t") + form + "\n") != std::string_view::npos) << form;
}

TEST(ModerateLists, TheCuratedListHasItsRowsAndWinsOverTheWordBank) {
  const std::string_view curated = embedded::moderate_curated_list_txt();
  std::vector<std::size_t> by_kind(4);
  for (std::size_t at = 0; at < curated.size();) {
    const std::size_t end = curated.find('\n', at);
    const std::string_view line = base::unicode::trim(curated.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.starts_with('#')) continue;
    const std::string_view kind = line.substr(0, line.find('\t'));
    ASSERT_TRUE(kind == "V" || kind == "N" || kind == "D" || kind == "-") << line;
    // The slots are V, N, D and "-", in that order, so the expected counts below mean 9, 29, 16
    // and 33 rows. Adding or removing a curated row means changing the matching number.
    ++by_kind[kind == "V" ? 0 : kind == "N" ? 1 : kind == "D" ? 2 : 3];
  }
  EXPECT_EQ(by_kind, (std::vector<std::size_t>{9, 29, 16, 33}));

  // The first list is the word bank and the second the curated one. Rows with an unknown kind, a
  // missing field or the two-letter "ta" are skipped without stopping the build. A curated "-" row
  // removes a form the word bank supplied, here "minna", and a "-" with no form does nothing.
  const auto forms = build_moderate_forms(
      "# comment\nN\ttida\nV\tkasta\nVi\tjobba\nvi\thedda\nX\tbarka\nN\tta\nnotab\nN\ttida\n"
      "V\tminna\nN\tlista\n",
      "  # curated\n\nV\tlaga\tlaget\tlage\n-\tminna\n-\nN\tlista\tlisten\nD\tveit\tvet\nQ\tx\ty\nN\tkort\n");
  EXPECT_EQ(forms.at("tida").moderate, "tiden");
  EXPECT_FALSE(forms.at("tida").is_verb);
  EXPECT_EQ(forms.at("kasta").moderate, "kastet");
  EXPECT_FALSE(forms.at("kasta").infinitive);
  EXPECT_EQ(forms.at("jobba").infinitive, "jobbe");
  EXPECT_TRUE(forms.at("hedda").lowercase_only);
  EXPECT_EQ(forms.at("laga").infinitive, "lage");
  EXPECT_TRUE(forms.at("laga").is_verb);
  EXPECT_EQ(forms.at("lista").moderate, "listen");
  EXPECT_FALSE(forms.at("veit").is_verb);
  for (const char* gone : {"minna", "barka", "ta", "notab", "x", "kort"}) EXPECT_FALSE(forms.contains(gone)) << gone;
  // Seven are left: tida, kasta, jobba, hedda, laga, lista and veit. The repeated "tida" row
  // counts once.
  EXPECT_EQ(forms.size(), 7u);
}

std::string moderate(std::string_view text, const WordSet& protected_words = {}) {
  return apply_moderate_bokmal(text, protected_words);
}

TEST(ApplyModerateBokmal, MapsRadicalFormsWithTheInfinitiveRuleAndCase) {
  // A verb becomes an infinitive after "skal" with up to three adverbs between: "ikke bare alltid"
  // still works, while a fourth word, "jo", gives "jobbet". A comma or a tab after "å" also breaks
  // the link. A capitalised form is changed only where a sentence or list item begins, so "og
  // Tida" is kept as a possible name. Quoted text, web addresses, hashtags and hyphenated words
  // are left alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Jeg har jobba hele dagen", "Jeg har jobbet hele dagen"},
      {"Jeg skal jobba", "Jeg skal jobbe"},
      {"Jeg skal ikke bare alltid jobba", "Jeg skal ikke bare alltid jobbe"},
      {"Jeg skal ikke bare alltid jo jobba", "Jeg skal ikke bare alltid jo jobbet"},
      {"å kasta", "å kasta"},
      {"han kasta", "han kastet"},
      {"å, jobba", "å, jobbet"},
      {"å	jobba", "å	jobbet"},
      {"jobba", "jobbet"},
      {"tida", "tiden"},
      {"Tida går", "Tiden går"},
      {"Nå. Tida går", "Nå. Tiden går"},
      {"- Tida går", "- Tiden går"},
      {"x\n- Tida går", "x\n- Tiden går"},
      {"x - Tida går", "x - Tida går"},
      {"og Tida", "og Tida"},
      {"TIDA", "TIDEN"},
      {"tIDA", "tIDA"},
      {"lisa", "lisen"},
      {"Lisa", "Lisa"},
      {"LISA", "LISA"},
      {"laga", "laget"},
      {"minna", "minna"},
      {"ei bok", "en bok"},
      {"Ei bok.", "En bok."},
      {"ei heller", "ei heller"},
      {"ei blott", "ei blott"},
      {"ei", "ei"},
      {"ei 2", "ei 2"},
      {"ei  bok", "ei  bok"},
      {"\"jobba\"", "\"jobba\""},
      {"«tida» og tida", "«tida» og tiden"},
      {"“tida” tida", "“tida” tiden"},
      {"„tida“ tida", "„tida“ tiden"},
      {"`tida og tida", "`tida og tida"},
      {"tida.no", "tida.no"},
      {"se tida.no.", "se tida.no."},
      {"tida. Ferdig", "tiden. Ferdig"},
      {"jobba-prosjekt", "jobba-prosjekt"},
      {"2tida", "2tida"},
      {"tida’s", "tida’s"},
      {"#tida", "#tida"},
      {"heim", "hjem"},
      {"berre", "bare"},
      {"heimkomst", "heimkomst"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(moderate(in), out) << in;
  // Protected words are given in lower case but also shield the capitalised "Tida", which would
  // otherwise change at the start of a text.
  const WordSet names = {"hedda", "tida"};
  EXPECT_EQ(moderate("hedda og tida", names), "hedda og tida");
  EXPECT_EQ(moderate("Tida", names), "Tida");
}

// The moderate form keeps number and definiteness, and a feminine possessive after the moderated
// noun agrees with it; where it cannot, the noun stays as it was.
TEST(ApplyModerateBokmal, KeepsNumberAndThePossessiveAgrees) {
  // Noun and possessive change together or not at all. "mora mi" gives "moren min", but "mora mI"
  // has a casing that cannot be carried over, so the noun stays too. A comma ends the link, and
  // after a verb form such as "jobba" the word "mi" is not touched.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"hun lukket øyna", "hun lukket øyna"},
      {"mora mi kommer", "moren min kommer"},
      {"Boka di ligger der.", "Boken din ligger der."},
      {"han ringte kona si", "han ringte konen sin"},
      {"MORA MI", "MOREN MIN"},
      {"mora  mi", "moren  min"},
      {"mora hans", "moren hans"},
      {"mora, mi venn", "moren, mi venn"},
      {"mora mins", "moren mins"},
      {"mora mi-greie", "mora mi-greie"},
      {"mora mI", "mora mI"},
      {"jobba mi", "jobbet mi"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(moderate(in), out) << in;
  // Protecting only the possessive also holds back the noun, since "moren mi" would not agree.
  EXPECT_EQ(moderate("mora mi", WordSet{"mi"}), "mora mi");
}

}  // namespace
}  // namespace kvisl_text
