// Near matching of word-list entries: lig pairs, hyphenated compounds, names by sound or one edit,
// and brand names heard by their pronunciation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dict_fixture.hpp"
#include "near.hpp"
#include "word_forms.hpp"

namespace kvisl_text {
namespace {

using namespace kvisl_text::testing;

// Cases with two equal strings require the text to come back untouched, which guards against a
// replacement that goes too far.
struct MatchCase {
  const char* text;
  const char* expected;
};

// Runs the cases against one set of forms built by the caller. EXPECT_EQ lets the rest run after a
// mismatch, and the streamed input tells which text failed.
void expect_cases(const NearForms& forms, std::initializer_list<MatchCase> cases) {
  for (const MatchCase& c : cases) EXPECT_EQ(near_match_dictionary(c.text, forms), c.expected) << c.text;
}

// The words around "vennlig" decide: after "bruker" it becomes the listed name, after "er" it
// stays an adjective. A final s is carried over to the name, and a following "appen" is joined
// with a hyphen, but not across two spaces. A dot glued to the front also blocks the replacement.
TEST(NearMatch, LigPairsWriteTheNameWhereTheContextAllowsIt) {
  expect_cases(build({ord("Vennli")}), {
                                    {"vi bruker vennlig daglig.", "vi bruker Vennli daglig."},
                                    {"det er vennlig.", "det er vennlig."},
                                    {"vennligs", "Vennlis"},
                                    {"åpne vennlig appen nå", "åpne Vennli-appen nå"},
                                    {"vennlig-appen", "Vennli-appen"},
                                    {"vennlig-versjonen", "Vennli-versjonen"},
                                    {"vennlig  appen", "vennlig  appen"},
                                    {"post.vennlig", "post.vennlig"},
                                });
}

// The parts joined across their hyphens must give the listed word, letter case aside. A last part
// "en" or "ene" is attached to the listed spelling as an ending; "a" is not accepted as one, and
// then the hyphens stay too.
TEST(NearMatch, HyphenatedCompoundsJoinIntoTheListedWord) {
  expect_cases(build({ord("Kubernetes")}), {
                                        {"kuber-netes", "Kubernetes"},
                                        {"Kuber-netes-en", "Kubernetesen"},
                                        {"kuber-netes-ene kjører", "Kubernetesene kjører"},
                                        {"kuber-netes-a", "kuber-netes-a"},
                                        {"x.kuber-netes", "x.kuber-netes"},
                                    });
}

// The name-form pass alone, without the sound forms of the same entries.
NearForms name_forms_only(std::vector<DictEntry> entries) {
  NearForms forms = build_near_forms(entries);
  // Clearing the sound forms after the build leaves the other forms in place, so a replacement
  // seen through this helper cannot come from a sound match.
  forms.pronunciation = {};
  return forms;
}

// A word that opens the text or follows a full stop is left alone, as a capital is no sign of a
// name there. Inside a sentence the possessive s survives the swap, and a longer name such as
// "Kristiansen" does not match.
TEST(NearMatch, NamesBySoundInsideASentence) {
  expect_cases(name_forms_only({ord("Christian")}), {
                                       {"møte med Kristian i dag", "møte med Christian i dag"},
                                       {"Kristian kom.", "Kristian kom."},
                                       {"Han sa. Kristian kom.", "Han sa. Kristian kom."},
                                       {"møte med Kristiansen", "møte med Kristiansen"},
                                       {"møte med Christians", "møte med Christians"},
                                       {"ikke Kristian, men Christian", "ikke Kristian, men Christian"},
                                       {"hei Kristians bil", "hei Christians bil"},
                                   });
  // Nor does the sound form of the same entry: a first name of the word set is an ordinary word.
  EXPECT_EQ(near_match_dictionary("Kristian kom.", build({ord("Christian")})), "Kristian kom.");
}

// The first three cases are a lost letter, a changed letter and two swapped neighbours.
// "Bristoffer" is one edit away too, but the edit falls on the first letter and the word is kept.
TEST(NearMatch, NamesByOneEdit) {
  expect_cases(name_forms_only({ord("Kristoffer")}), {
                                        {"vi så Kristofer der", "vi så Kristoffer der"},
                                        {"vi så Kristoffar der", "vi så Kristoffer der"},
                                        {"vi så Kritsoffer der", "vi så Kristoffer der"},
                                        {"vi så Kristoffars bil", "vi så Kristoffers bil"},
                                        {"vi så Kristo der", "vi så Kristo der"},
                                        {"vi så Bristoffer der", "vi så Bristoffer der"},
                                        // The corrected name keeps every ending the dictated one had.
                                        {"på Kristofferens kontor", "på Kristofferens kontor"},
                                        {"på Kristoferens kontor", "på Kristofferens kontor"},
                                    });
  // "Bjørnstas" can be read two ways: d changed to s, or d lost before a possessive s. The
  // expected "Bjørnstads" settles on the second, so the s is kept.
  expect_cases(name_forms_only({ord("Bjørnstad")}), {
                                       {"hos Bjørnstas i dag", "hos Bjørnstads i dag"},
                                       {"hos Bjørnsta i dag", "hos Bjørnstad i dag"},
                                       {"hos Bjørnstads i dag", "hos Bjørnstads i dag"},
                                   });
  // So do the sound forms of the same entries.
  expect_cases(build({ord("Kristoffer"), ord("Bjørnstad")}), {
                                                             {"på Kristofferens kontor", "på Kristofferens kontor"},
                                                             {"hos Bjørnstas i dag", "hos Bjørnstads i dag"},
                                                         });
}

// "tsjatt ji pi ti" joins from four parts, while "tsjatt pi ti" cut into five pieces is left
// alone.
TEST(NearMatch, SpelledFormsJoinUpToFourWords) {
  // A final s is kept as a possessive before the noun "konto" and dropped before "er", before a
  // full stop and at the end of the text. The misheard word stays when the text sets it against
  // the listed name with a negation, whichever of the two is negated.
  expect_cases(build({ord("ChatGPT")}), {
                                     {"jeg spurte chatjipiti", "jeg spurte ChatGPT"},
                                     {"jeg spurte chat jipiti", "jeg spurte ChatGPT"},
                                     {"jeg spurte chat-jipiti", "jeg spurte ChatGPT"},
                                     {"chat jipitis konto", "ChatGPTs konto"},
                                     {"chat jipitis er bra", "ChatGPT er bra"},
                                     {"chat jipitis.", "ChatGPT."},
                                     {"chat jipitis", "ChatGPT"},
                                     {"tsjatt ji pi ti her", "ChatGPT her"},
                                     {"tsjatt pi ti her", "ChatGPT her"},
                                     {"tsj a tt pi ti her", "tsj a tt pi ti her"},
                                     {"sa ikkje chatjipiti men ChatGPT", "sa ikkje chatjipiti men ChatGPT"},
                                     {"chatjipiti med C, ikke ChatGPT", "chatjipiti med C, ikke ChatGPT"},
                                     {"chatjipiti med C", "ChatGPT med C"},
                                     {"chat  jipiti", "chat  jipiti"},
                                 });
}

TEST(NearMatch, VocabularyWordsAreNeverJoinedOrReplacedBySound) {
  expect_cases(build({ord("ChatGPT"), ord("Tripletex")}), {
                                                       {"hus båt", "hus båt"},
                                                       {"vi kjørte triplett", "vi kjørte triplett"},
                                                   });
}

TEST(NearMatch, SoundFormsReplaceAWordOrAPair) {
  expect_cases(build({ord("Tripletex")}), {
                                       {"regnskap i tripletecs", "regnskap i Tripletex"},
                                       {"regnskap i triple tecs nå", "regnskap i Tripletex nå"},
                                       {"regnskap i Tripletex", "regnskap i Tripletex"},
                                   });
  // A word that adds no sound of its own to the pair is not swallowed by it.
  expect_cases(build({ord("ChatGPT")}), {
                                            {"jeg bruker ikke chatjipiti", "jeg bruker ikke ChatGPT"},
                                            {"vi tok ikke chatjipitis", "vi tok ikke ChatGPT"},
                                        });
}

TEST(NearMatch, ATextWithoutListedFormsComesBackUnchanged) {
  const NearForms forms = build_near_forms(std::vector<DictEntry>{ord("ChatGPT"), ord("Vennli"), ord("Christian"),
                                                                  ord("Kubernetes"), erstatt("OpenAI", {"open ai"})});
  // The leading spaces and the final newline are part of the expectation: the pass must not trim
  // or fold white space.
  for (const char* text : {"", "  Dette er en helt vanlig setning, med-bindestrek og ord.\n", "møte kl. 10"})
    EXPECT_EQ(near_match_dictionary(text, forms), text);
  EXPECT_EQ(near_match_dictionary("open ai", NearForms{}), "open ai");
}

TEST(NearMatch, MatchSoundFormByKeyOrConsonants) {
  const NearForms forms = build_near_forms(std::vector<DictEntry>{ord("Tripletex"), ord("BankID")});
  // This refers into forms, which must stay alive as long as sounds is used.
  const auto& sounds = forms.pronunciation.sound_forms;
  EXPECT_EQ(match_sound_form(sounds, "tripletex", SoundMatchMode::Single), "Tripletex");
  // The key ends in an s that the entry lacks, so an s is put after the listed spelling.
  EXPECT_EQ(match_sound_form(sounds, "bankaidis", SoundMatchMode::Single), "BankIDs");
  // The x already ends the key in an s sound: no s is added.
  EXPECT_EQ(match_sound_form(sounds, "tripletexs", SoundMatchMode::Single), "Tripletex");
  EXPECT_EQ(match_sound_form(sounds, "bankaidi", SoundMatchMode::Single), "BankID");
  EXPECT_EQ(match_sound_form(sounds, "triple", SoundMatchMode::Single), std::nullopt);
  EXPECT_EQ(match_sound_form(sounds, "hus", SoundMatchMode::Pair), std::nullopt);
  EXPECT_EQ(match_sound_form({}, "tripletex", SoundMatchMode::Single), std::nullopt);
}

TEST(NearMatch, OneEditAway) {
  // Splits into code points, so that æ, ø and å count as one character each and not as two UTF-8
  // bytes.
  auto chars = [](std::u32string_view s) { return std::vector<char32_t>(s.begin(), s.end()); };
  struct EditCase {
    std::u32string_view a;
    std::u32string_view b;
    bool expected;
  };
  // Exactly one insertion, removal, substitution or swap of neighbours counts, so equal strings
  // give false. "abcd" to "badc" takes two swaps, and to "acbe" a swap and a substitution.
  const EditCase cases[] = {
      {U"kristian", U"kristina", true},  {U"kristian", U"kristjan", true}, {U"kristian", U"kristian", false},
      {U"abc", U"abcde", false},         {U"abc", U"abxc", true},          {U"abxc", U"abc", true},
      {U"abc", U"ab", true},             {U"abcd", U"badc", false},        {U"abcd", U"acbe", false},
      {U"", U"a", true},                 {U"æøå", U"æåø", true},
  };
  for (const EditCase& c : cases) EXPECT_EQ(is_one_edit_away(chars(c.a), chars(c.b)), c.expected);
}

TEST(NearMatch, ContextKeepsANegatedWordWhenTheFormIsNamed) {
  const std::string text = "ikke Kristian, men Christian";
  // 5 and 13 bound the word as a half-open range: "ikke " takes 5 bytes and "Kristian" 8 more.
  EXPECT_TRUE(context_keeps_word(text, 5, 13, "Christian"));
  // The possessive form counts as named although the text has the name without its s.
  EXPECT_TRUE(context_keeps_word(text, 5, 13, "Christians"));
  EXPECT_FALSE(context_keeps_word(text, 5, 13, "Kristoffer"));
  // Naming the listed form later is not enough: without a negation before the word, it is not
  // kept.
  EXPECT_FALSE(context_keeps_word("si Kristian, men Christian", 3, 11, "Christian"));
}

}  // namespace
}  // namespace kvisl_text
