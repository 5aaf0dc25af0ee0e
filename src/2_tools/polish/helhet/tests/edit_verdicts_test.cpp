// The verdict on each edit group: pronouns, negations, numbers, terms, near forms, dropped words
// and the trimmed retries of a shortened replacement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helhet_fixture.hpp"
#include "2_tools/polish/helhet/base.hpp"
#include "2_tools/polish/helhet/mod.hpp"
#include "2_tools/polish/helhet/span_words.hpp"

namespace kvisl::helhet {
namespace {

using Words = std::vector<std::string>;

using helhet_test::align;

// One edit group holding every word of both sides.
WordAlignment one_group(const Words& dictated, const Words& answer) {
  WordAlignment a;
  a.dictated_lower = dictated;
  a.model_lower = answer;
  for (const std::string& w : dictated) a.dictated_words.push_back({w, 0, 0});
  for (const std::string& w : answer) a.model_words.push_back({w, 0, 0});
  a.dictated_gaps.assign(dictated.size(), " ");
  a.model_gaps.assign(answer.size(), " ");
  EditGroup g;
  for (std::uint64_t i = 0; i < dictated.size(); ++i) g.dictated.push_back(i);
  for (std::uint64_t i = 0; i < answer.size(); ++i) g.model.push_back(i);
  a.groups.push_back(g);
  a.context.dictated_lower = dictated;
  a.context.dictated_gaps.assign(dictated.size(), " ");
  a.context.model_gaps.assign(answer.size(), " ");
  return a;
}

EditVerdict only_verdict(WordAlignment& a, const HearingBackedPairs& pairs = {}) {
  std::vector<EditVerdict> v = edit_verdicts(a, TermIndex{}, pairs);
  if (v.size() != 1) throw std::runtime_error("expected one group");
  return v.front();
}

EditVerdict refused(std::string_view reason) { return {reason, 0, 1.0, false}; }
EditVerdict clean_verdict() { return {}; }
EditVerdict near(std::uint64_t changes, double score) { return {std::nullopt, changes, score, true}; }

TEST(EditVerdicts, HearingBackedPairStandsOverEveryRule) {
  WordAlignment a = align("jeg har to biler", "vi har 2 biler");
  ASSERT_EQ(a.groups.size(), 2u);
  EXPECT_EQ(edit_verdicts(a, {}, {}), (std::vector<EditVerdict>{refused("pronomen_byttet"), refused("number_changed")}));
  HearingBackedPairs pairs{{{"jeg"}, {"vi"}}, {{"to"}, {"2"}}};
  EXPECT_EQ(edit_verdicts(a, {}, pairs), (std::vector<EditVerdict>{clean_verdict(), clean_verdict()}));
  WordAlignment none = align("jeg kom", "jeg kom");
  EXPECT_TRUE(edit_verdicts(none, {}, pairs).empty());
}

TEST(EditVerdicts, NearSwapsThatNameOrInflectNeedTheHearing) {
  const struct {
    const char* dictated;
    const char* answer;
    bool sound_swap;
  } cases[] = {
      {"Vi ringte Kari i går.", "Vi ringte Karin i går.", true},
      // A sentence's first word is a name when the name lists hold it.
      {"Kari ringte i går.", "Karin ringte i går.", true},
      {"Det var sent. Kristian kom i går.", "Det var sent. Christian kom i går.", true},
      {"Bergen er fin.", "Bærum er fin.", true},
      // Two forms of one irregular verb, as two endings of one stem.
      {"Du kan komme.", "Du kunne komme.", true},
      {"Vi sender det.", "Vi sendte det.", true},
      // An ordinary word at the start stays a near change for the budget.
      {"Hus og hage er solgt.", "Mus og hage er solgt.", false},
      // A listed place that is also a common word is a name at the start too.
      {"Hamar er en fin by.", "Hammer er en fin by.", true},
      // Its a-ending is the common word's written norm there, as the normaliser writes it a name
      // only on a second sign; inside a sentence its capital keeps it a name.
      {"Sola er stengt i dag.", "Solen er stengt i dag.", false},
      {"Vi landet på Sola i går.", "Vi landet på Solen i går.", true},
      // A common first name is a name at the start, its a-ending as well.
      {"Maria kom hjem i går.", "Marien kom hjem i går.", true},
      {"Emma kom hjem i går.", "Emmen kom hjem i går.", true},
      {"Bø er en fin plass.", "Bo er en fin plass.", true},
      {"Moss er en fin by.", "Mos er en fin by.", true},
      // So is a first name that is also a word, on either side.
      {"Liv sendte rapporten.", "Siv sendte rapporten.", true},
      {"Siv sendte rapporten.", "Liv sendte rapporten.", true},
      {"Jenta kom hjem.", "Jenten kom hjem.", false},
      // A tense: a present in -r against another vowel after the same onset, compounds included.
      {"Flyet flyr til Bergen.", "Flyet fløy til Bergen.", true},
      {"Jeg forstår det godt.", "Jeg forsto det godt.", true},
      {"Problemet forsvinner snart.", "Problemet forsvant snart.", true},
      {"Feilen oppstår ofte.", "Feilen oppsto ofte.", true},
      {"Hun gjør det i dag.", "Hun gjorde det i dag.", true},
  };
  for (const auto& c : cases) {
    WordAlignment a = align(c.dictated, c.answer);
    ASSERT_EQ(a.groups.size(), 1u) << c.dictated;
    const EditVerdict v = only_verdict(a);
    if (c.sound_swap) {
      EXPECT_EQ(v, refused("lydbytte")) << c.dictated;
    } else {
      EXPECT_TRUE(v.accepted && v.changes > 0) << c.dictated;
    }
  }
}

// A word turned into its opposite, a dropped or added negation and a changed unit after a number
// are refused also where the hearing backs them.
TEST(EditVerdicts, MeaningFlipsStandWhateverTheHearingSays) {
  const struct {
    const char* dictated;
    const char* answer;
    Words from, to;
    const char* reason;
  } cases[] = {
      {"Jeg er enig med deg.", "Jeg er uenig med deg.", {"enig"}, {"uenig"}, "negation"},
      {"Det er umulig å gjøre.", "Det er mulig å gjøre.", {"umulig"}, {"mulig"}, "negation"},
      {"Det var lovlig gjort.", "Det var ulovlig gjort.", {"lovlig"}, {"ulovlig"}, "negation"},
      {"Han er skyldig i saken.", "Han er uskyldig i saken.", {"skyldig"}, {"uskyldig"}, "negation"},
      {"Det er riktig sagt.", "Det er uriktig sagt.", {"riktig"}, {"uriktig"}, "negation"},
      {"Han er fornøyd med det.", "Han er misfornøyd med det.", {"fornøyd"}, {"misfornøyd"}, "negation"},
      {"Det tar 5 min å gå.", "Det tar 5 mil å gå.", {"min"}, {"mil"}, "enhet_byttet"},
      {"Det tar fem min å gå.", "Det tar fem mil å gå.", {"min"}, {"mil"}, "enhet_byttet"},
      {"Jeg kommer ikke i dag.", "Jeg kommer i dag.", {"ikke"}, {}, "negasjon"},
      {"Jeg kommer i dag.", "Jeg kommer ikke i dag.", {}, {"ikke"}, "ord_lagt_til"},
      // Every word that denies a clause is a negation, not only «ikke».
      {"Det er intet problem.", "Det er et problem.", {"intet"}, {"et"}, "negation"},
      {"Vi fant ham ingensteds i går.", "Vi fant ham i går.", {"ingensteds"}, {}, "negasjon"},
      {"Hun vil verken spise nå.", "Hun vil spise nå.", {"verken"}, {}, "negasjon"},
      {"Det var inga sak.", "Det var ei sak.", {"inga"}, {"ei"}, "negation"},
      // A unit dropped after a number is as changed as a unit swapped; a negation's second part
      // goes with the negation.
      {"Vi trenger 3 kg mel.", "Vi trenger 3 mel.", {"kg"}, {}, "enhet_byttet"},
      {"Ta 3 dl melk.", "Ta 3 melk.", {"dl"}, {}, "enhet_byttet"},
      {"Han vil verken spise eller drikke.", "Han vil verken spise og drikke.", {"eller"}, {"og"}, "negation"},
  };
  for (const auto& c : cases) {
    WordAlignment a = align(c.dictated, c.answer);
    ASSERT_EQ(a.groups.size(), 1u) << c.dictated;
    for (const HearingBackedPairs& pairs : {HearingBackedPairs{}, HearingBackedPairs{{c.from, c.to}}})
      EXPECT_EQ(only_verdict(a, pairs), refused(c.reason)) << c.dictated << " backed: " << !pairs.empty();
  }
  // Another form of the word after a number is no other unit; a short base takes no prefix.
  WordAlignment plural = align("Vi har 3 bilde.", "Vi har 3 bilder.");
  EXPECT_TRUE(only_verdict(plural, {{{"bilde"}, {"bilder"}}}).accepted);
  WordAlignment compound = align("Vi har 3 mobil telefoner.", "Vi har 3 mobiltelefoner.");
  EXPECT_EQ(only_verdict(compound), clean_verdict());
  WordAlignment short_base = align("Hun så på tv.", "Hun så på utv.");
  EXPECT_NE(only_verdict(short_base).reason, std::optional<std::string_view>("negation"));
}

TEST(EditVerdicts, PronounsAdditionsAndDeletions) {
  WordAlignment added = align("vi kom", "vi kom hjem");
  EXPECT_EQ(only_verdict(added), refused("ord_lagt_til"));
  WordAlignment pronoun_added = align("kom hjem", "vi kom hjem");
  EXPECT_EQ(only_verdict(pronoun_added), refused("pronomen_byttet"));
  // A pure deletion takes the span verdict, also for a pronoun.
  WordAlignment repeated = align("jeg jeg tror", "jeg tror");
  EXPECT_EQ(only_verdict(repeated), clean_verdict());
  WordAlignment dropped = align("han sa at hun kom", "han sa at kom");
  EXPECT_EQ(only_verdict(dropped), refused("ord_fjernet"));

  EXPECT_TRUE(pronoun_swapped({"jeg"}, {"vi"}));
  EXPECT_FALSE(pronoun_swapped({"jeg"}, {"eg"}));
  EXPECT_FALSE(pronoun_swapped({"han", "sa"}, {"sa", "han"}));
  EXPECT_FALSE(pronoun_swapped({"jeg"}, {}));
  EXPECT_TRUE(pronoun_swapped({}, {"vi"}));
  EXPECT_EQ(pronoun_set({"Han", "det", "han", "Øyvind", "DERES"}), (std::set<std::string>{"deres", "han"}));
}

TEST(ClassifyReplacement, Cases) {
  struct Case {
    Words dictated;
    Words answer;
    EditVerdict verdict;
  };
  const Case cases[] = {
      // No pronoun in the answer: no swap, and the words sound close.
      {{"jeg"}, {"eg"}, near(1, word_similarity("jeg", "eg"))},
      {{"e", "post"}, {"e-post"}, clean_verdict()},
      {{"mobil", "telefon"}, {"mobiltelefon"}, clean_verdict()},
      {{"epost"}, {"e", "post"}, near(1, 1.0)},
      {{"ikke"}, {"ikkje"}, refused("negation")},
      {{"to"}, {"2"}, refused("number_changed")},
      {{"en"}, {"ett"}, refused("changed")},
      {{"kasta"}, {"kastet"}, near(1, word_similarity("kasta", "kastet"))},
      {{"ta"}, {"tet"}, near(1, word_similarity("ta", "tet"))},
      {{"jenta", "kasta"}, {"jenten", "kastet"},
       near(2, std::min(word_similarity("jenta", "jenten"), word_similarity("kasta", "kastet")))},
      {{"kaffe", "kopp"}, {"kaffekoppene"}, near(1, phrase_similarity({"kaffe", "kopp"}, {"kaffekoppene"}))},
      {{"kaffe", "kopp"}, {"kaffekanna"}, refused("dropped")},
      {{"kaffe"}, {"kaffe", "kannene"}, refused("inserted")},
      {{"tre", "biler"}, {"biler"}, refused("number_changed")},
      {{}, {"hei"}, refused("ord_lagt_til")},
      // The first failing pair gives the reason.
      {{"bilen", "to"}, {"huset", "2"}, refused("changed")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_replacement(c.dictated, c.answer, {}), c.verdict) << c.dictated.size() << " " << c.answer.front();
  }
  EXPECT_NEAR(phrase_similarity({"kaffe", "kopp"}, {"kaffekoppene"}), 0.8, 1e-9);
  EXPECT_LT(phrase_similarity({"kaffe", "kopp"}, {"kaffekanna"}), 0.75);
}

TEST(ClassifyReplacement, TermPhrasesNeedAHeardFormOrCloseWords) {
  BuiltTermIndex built = build_term_index({{"Kvisla", {"fisla"}}, {"Vimse 3", {}}});
  const TermIndex& terms = built.index;
  EXPECT_EQ(classify_replacement({"fisla"}, {"kvisla"}, terms), clean_verdict());
  EXPECT_EQ(classify_replacement({"kvistla"}, {"kvisla"}, terms), clean_verdict());
  EXPECT_EQ(classify_replacement({"bord"}, {"kvisla"}, terms), refused("changed_term"));
  EXPECT_EQ(classify_replacement({"vimse", "tre"}, {"vimse", "3"}, terms), refused("number_changed"));
  // A term word in an equal-count replacement passes when it is close enough, uncounted.
  EXPECT_EQ(classify_replacement({"kvistla"}, {"kvisla"}, terms), clean_verdict());
  EXPECT_EQ(classify_replacement({"bilen", "vimse"}, {"bilen", "vimse"}, terms), clean_verdict());
}

TEST(ClassifyReplacement, JoinedAndNumberForms) {
  EXPECT_EQ(joined_form({"rock'n", "roll", "e-post", "it\xE2\x80\x99s"}), "rocknrollepostits");
  EXPECT_EQ(number_tokens({"tre", "bil", "10", "2", "tre"}), (Words{"10", "2", "tre", "tre"}));
}

TEST(EditVerdicts, ANegationRefusesAReplacementOfAnyLength) {
  // Without the rule both would pass as one-word length changes of a close sound.
  EXPECT_EQ(classify_replacement({"aldri", "e"}, {"aldri"}, TermIndex{}), refused("negation"));
  EXPECT_EQ(classify_replacement({"ikke"}, {"ikke", "e"}, TermIndex{}), refused("negation"));
  EXPECT_TRUE(classify_replacement({"sånn", "e"}, {"sånn"}, TermIndex{}).accepted);
}

TEST(EditVerdicts, TrimmedRetries) {
  // Two words: only one word is trimmed.
  WordAlignment two = one_group({"eh", "ta"}, {"tet"});
  EXPECT_EQ(only_verdict(two), near(1, word_similarity("ta", "tet")));
  WordAlignment content_two = one_group({"bil", "ta"}, {"tet"});
  EXPECT_EQ(only_verdict(content_two), refused("dropped"));

  // No one-word trim works; the first two words are fillers and the last sounds close.
  WordAlignment three = one_group({"liksom", "altså", "ta"}, {"tet"});
  EXPECT_EQ(only_verdict(three), near(1, word_similarity("ta", "tet")));

  // Trims reach 8 words and no further.
  auto hesitations_then = [](std::size_t n, const Words& rest) {
    Words w(n, "eh");
    w.insert(w.end(), rest.begin(), rest.end());
    return w;
  };
  WordAlignment nine = one_group(hesitations_then(8, {"ta"}), {"tet"});
  EXPECT_TRUE(only_verdict(nine).accepted);
  WordAlignment ten = one_group(hesitations_then(9, {"ta"}), {"tet"});
  EXPECT_EQ(only_verdict(ten), refused("dropped"));
  WordAlignment twenty = one_group(hesitations_then(19, {"ta"}), {"tet"});
  EXPECT_EQ(only_verdict(twenty), refused("dropped"));
  // The back end is trimmed too.
  WordAlignment trailing = one_group({"ta", "eh", "eh"}, {"tet"});
  EXPECT_EQ(only_verdict(trailing), near(1, word_similarity("ta", "tet")));
}

}  // namespace
}  // namespace kvisl::helhet
