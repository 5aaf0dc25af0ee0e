// Compiling the word list: phrase and snippet rules and their order, name, word and capitalised
// forms, capital words, lig pairs, and the sound and spelled forms of brand names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "dict_fixture.hpp"
#include "near.hpp"
#include "word_forms.hpp"

namespace kvisl_text {
namespace {

using namespace kvisl_text::testing;

// Compiles small word lists with build and inspects the resulting NearForms: which rules an entry
// yields, their exact regex text and their order. The early tests cover phrase rules, variants and
// name forms, the middle ones snippets and skipped entries, and the last ones the sound and
// spelled forms used for brand names. Patterns are compared as strings, so a change in how a regex
// is written fails here even if it matches the same text. This constant is the optional inflection
// ending that such patterns carry.
constexpr std::string_view kEndings = "(s|en|ens|ene|er|ers|et|ets|a|as)?";

// Keeps the rule order, so comparing the result with a list checks the order as well as the
// content.
std::vector<std::string> patterns_of(const std::vector<PhraseRule>& rules) {
  std::vector<std::string> out;
  for (const PhraseRule& r : rules) out.push_back(r.pattern.as_str());
  return out;
}

// The argument is placed in the regex as it is, so special characters must already be escaped and
// word gaps written as [\s-]+ by the caller.
std::string inflected(std::string_view joined) {
  return std::string(R"((?i)\b)").append(joined).append(kEndings).append(R"(\b)");
}

TEST(PhraseRegex, EscapesTheWordsAndJoinsThemBySpaceOrHyphen) {
  // The second argument decides whether the inflection endings are added. Outer blanks are dropped
  // and a run of inner blanks becomes one separator, which also accepts a hyphen.
  EXPECT_EQ(build_phrase_regex("  min   adresse ", false)->as_str(), R"((?i)\bmin[\s-]+adresse\b)");
  EXPECT_EQ(build_phrase_regex("C++", true)->as_str(), inflected(R"(C\+\+)"));
  const auto dotted = build_phrase_regex("A.S", false);
  // The pair shows that the dot is matched literally: "a.s" is found regardless of case, but "abs"
  // is not.
  EXPECT_TRUE(dotted->is_match("firma a.s i dag"));
  EXPECT_FALSE(dotted->is_match("firma abs i dag"));
  // Nothing but whitespace gives no regex at all. An empty pattern with word boundaries would
  // match in almost any text.
  EXPECT_FALSE(build_phrase_regex(" \t\n", true));
  EXPECT_FALSE(build_phrase_regex("", false));
  // A phrase that cannot be bounded by word boundaries yields no rule rather than an unbounded one.
  EXPECT_FALSE(build_phrase_regex("ab\xff", false));
}

TEST(NearForms, AnAcronymGetsItsLettersAsAVariantThatComesFirst) {
  const NearForms forms = build({ord("NAV")});
  ASSERT_EQ(forms.phrase_rules.size(), 2u);
  // The spaced variant comes first because candidates are ordered by phrase length, and "n a v" is
  // longer than "NAV". Its key is its first word, "n", while the self form has the key "nav".
  EXPECT_EQ(forms.phrase_rules[0].pattern.as_str(), inflected(R"(n[\s-]+a[\s-]+v)"));
  EXPECT_EQ(forms.phrase_rules[0].key, "n");
  EXPECT_FALSE(forms.phrase_rules[0].self_form);
  EXPECT_EQ(forms.phrase_rules[1].pattern.as_str(), inflected("NAV"));
  EXPECT_EQ(forms.phrase_rules[1].key, "nav");
  EXPECT_TRUE(forms.phrase_rules[1].self_form);
  for (const PhraseRule& r : forms.phrase_rules) {
    EXPECT_EQ(r.written, "NAV");
    EXPECT_EQ(r.kind, DictKind::Ord);
    EXPECT_FALSE(r.whole_text);
  }
}

TEST(NearForms, RunTogetherNamesAreSplitWhereACapitalFollowsASmallLetter) {
  struct Case {
    const char* written;
    std::vector<std::string> patterns;
  };
  // Both the split and the joined pattern are expected, the split one first. "ChatGPT" is cut
  // between "t" and "G", so speech heard as "chat gpt" still finds the entry.
  const Case cases[] = {
      {"ChatGPT", {inflected(R"(Chat[\s-]+GPT)"), inflected("ChatGPT")}},
      {"PowerPoint", {inflected(R"(Power[\s-]+Point)"), inflected("PowerPoint")}},
      {"iPhone", {inflected("iPhone")}},  // its first piece is one letter
  };
  for (const Case& c : cases) EXPECT_EQ(patterns_of(build({ord(c.written)}).phrase_rules), c.patterns) << c.written;

  // A name that starts with a small letter needs a rule for the opposite error, a capital put on
  // it at the start of a sentence. The pattern matches "IPhone" with up to four more small
  // letters, as in "IPhonen", and captures that ending. "ChatGPT" already starts with a capital
  // and needs none.
  const NearForms iphone = build({ord("iPhone")});
  ASSERT_EQ(iphone.capitalized_forms.size(), 1u);
  EXPECT_EQ(iphone.capitalized_forms[0].pattern.as_str(), R"(\bIPhone(\p{Ll}{0,4})\b)");
  EXPECT_EQ(iphone.capitalized_forms[0].written, "iPhone");
  EXPECT_TRUE(iphone.capital_words.empty());
  EXPECT_TRUE(build({ord("ChatGPT")}).capitalized_forms.empty());
}

TEST(NearForms, SmallFunctionWordsGetNoSelfFormButKeepTheirOtherForms) {
  // A self form for "Jeg" would match the ordinary word wherever it is said, so no phrase rule is
  // made, but the word still counts as one with a capital. A spoken form given by the user, such
  // as "såmm", is not held back.
  const NearForms jeg = build({ord("Jeg")});
  EXPECT_TRUE(jeg.phrase_rules.empty());
  EXPECT_EQ(jeg.capital_words, std::vector<std::string>{"jeg"});
  EXPECT_TRUE(build({ord("som")}).phrase_rules.empty());
  const NearForms spoken = build({ord("som", {"såmm"})});
  ASSERT_EQ(spoken.phrase_rules.size(), 1u);
  EXPECT_EQ(spoken.phrase_rules[0].key, "såmm");
}

TEST(NearForms, NameWordAndCapitalFormsFollowTheShapeOfTheWrittenForm) {
  // Each entry has a different shape. "e-post" has no capital and "Møre og Romsdal" has several
  // words, so neither becomes a name form. "Nord-Trøndelag" becomes a name form but not a word
  // form because of its hyphen. The blanks around "Kristoffer" are trimmed for these forms.
  const NearForms forms =
      build({ord(" Kristoffer "), ord("Nord-Trøndelag"), ord("e-post"), ord("Møre og Romsdal"), ord("Bodø")});
  std::vector<std::string> names, words;
  for (const NameForm& f : forms.name_forms) names.push_back(f.written);
  for (const WordForm& f : forms.word_forms) words.push_back(f.written);
  EXPECT_EQ(names, (std::vector<std::string>{"Kristoffer", "Nord-Trøndelag", "Bodø"}));
  EXPECT_EQ(words, (std::vector<std::string>{"Kristoffer", "Bodø"}));
  EXPECT_EQ(forms.capital_words, (std::vector<std::string>{"kristoffer", "nord-trøndelag", "bodø"}));  // "Møre" too short
  EXPECT_EQ(forms.name_forms[0].lower, "kristoffer");
  EXPECT_EQ(forms.name_forms[0].name_key, name_key("kristoffer"));
  // The letters are counted as characters of the trimmed name, so the two outer blanks are not
  // among the ten.
  EXPECT_EQ(forms.name_forms[0].letters.size(), 10u);
  // The written text of a rule is the entry's own, untrimmed.
  const auto kristoffer = std::ranges::find(forms.phrase_rules, std::string("kristoffer"), &PhraseRule::key);
  ASSERT_NE(kristoffer, forms.phrase_rules.end());
  EXPECT_EQ(kristoffer->written, " Kristoffer ");
  // Compound and multiword entries are broken at hyphens and spaces and put in lower case, so
  // "Nord-Trøndelag" adds "nord" and "trøndelag" separately.
  for (const char* word : {"kristoffer", "nord", "trøndelag", "e", "post", "møre", "og", "romsdal", "bodø"})
    EXPECT_TRUE(forms.dictionary_words.contains(word)) << word;
  EXPECT_TRUE(forms.known_words.empty());
  EXPECT_FALSE(forms.seeded);
}

TEST(NearForms, BlankSpokenFormsGiveNoCandidate) {
  const NearForms forms = build({erstatt("KAI", {"", "  ", "kai"})});
  // The single rule comes from the spoken "kai". The written "KAI" gets no spaced-letter variant
  // here, unlike an Ord entry such as "NAV".
  ASSERT_EQ(forms.phrase_rules.size(), 1u);
  EXPECT_EQ(forms.phrase_rules[0].key, "kai");
  EXPECT_EQ(forms.phrase_rules[0].kind, DictKind::Erstatt);
  EXPECT_TRUE(forms.name_forms.empty());  // Erstatt entries give no Ord forms
}

TEST(NearForms, TheFlowTriggerGetsItsMishearingsUnlessAlreadySpoken) {
  // Counts the rules whose pattern text is the same as that of a built-in mishearing. Spoken forms
  // and the self form are therefore told apart from the built-in variants by their pattern.
  auto built_in_variants = [](const NearForms& forms) {
    std::size_t n = 0;
    for (const PhraseRule& r : forms.phrase_rules)
      for (std::string_view v : FLOW_MISHEARINGS)
        if (r.pattern.as_str() == build_phrase_regex(v, true)->as_str()) ++n;
    return n;
  };
  const std::string trigger(FLOW_TRIGGER);
  EXPECT_EQ(built_in_variants(build({ord(trigger)})), 15u);
  // A spoken form replaces its built-in twin and does not add a second rule, so 15 falls to 14 and
  // the total is 14 + 1 = 15. The Ord entry below also has its self form, giving 16, and shows
  // that the twin is recognised regardless of case.
  EXPECT_EQ(built_in_variants(build({erstatt(trigger, {"whisper flow"})})), 14u);  // one of them spoken
  EXPECT_EQ(build({erstatt(trigger, {"whisper flow"})}).phrase_rules.size(), 15u);
  EXPECT_EQ(build({ord(trigger, {"WHISPER FLOW"})}).phrase_rules.size(), 16u);  // self form, spoken, 14
  std::string other_case = trigger;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : other_case) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The mishearings belong to the exact spelling of the trigger. The same word in lower case is an
  // ordinary entry with just its self form.
  EXPECT_EQ(build({ord(other_case)}).phrase_rules.size(), 1u);
  for (std::string_view form : FLOW_PRODUCT_FORMS) EXPECT_EQ(form, base::ascii_lower(form));
}

TEST(NearForms, SnippetsAreWholeTextOnlyForOneWordTriggersOfLongTexts) {
  const std::string long_text(200, 'x');
  const std::string sixty(60, 'y');
  struct Case {
    std::string spoken;
    std::string written;
    bool whole_text;
  };
  // A one-word trigger is limited to the whole text when the snippet is long or has a line break,
  // so that saying "adresse" within a sentence does not paste a long block. The limit lies between
  // 60 and 61 characters: sixty is still allowed inside a sentence and sixty plus "z" is not. A
  // trigger of two words is not limited, even for 200 characters.
  const Case cases[] = {
      {"min adresse", long_text, false},
      {"adresse", long_text, true},
      {"adresse", sixty, false},
      {"adresse", sixty + "z", true},
      {"adresse", "to\nlinjer", true},
  };
  for (const Case& c : cases) {
    const NearForms forms = build({tekstbit(c.written, {c.spoken})});
    ASSERT_EQ(forms.snippet_rules.size(), 1u);
    EXPECT_EQ(forms.snippet_rules[0].whole_text, c.whole_text) << c.spoken << " / " << c.written.size();
    EXPECT_EQ(forms.snippet_rules[0].kind, DictKind::Tekstbit);
    EXPECT_TRUE(forms.phrase_rules.empty());
    EXPECT_TRUE(forms.dictionary_words.empty());
  }
}

TEST(NearForms, SnippetsSortByPatternLengthAndCandidatesByPhraseLength) {
  // Longer patterns go first so that a short one cannot take part of a longer match. Equal lengths
  // keep the order of the entries: "kort" before "lang", and "abcd" before "efgh". The sort
  // therefore has to be stable.
  const NearForms forms = build({tekstbit("A", {"kort"}), tekstbit("B", {"mye lengre"}), tekstbit("C", {"lang"}),
                                 erstatt("x1", {"abcd"}), erstatt("x2", {"efgh"}), erstatt("x3", {"ijklmn"})});
  std::vector<std::string> snippets, phrases;
  for (const PhraseRule& r : forms.snippet_rules) snippets.push_back(r.written);
  for (const PhraseRule& r : forms.phrase_rules) phrases.push_back(r.written);
  EXPECT_EQ(snippets, (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(phrases, (std::vector<std::string>{"x3", "x1", "x2"}));
}

TEST(NearForms, DisabledAndBlankEntriesContributeNothing) {
  // The middle entry is enabled and has a spoken form, but its written text is blank, and that
  // alone is enough to drop it.
  for (const DictEntry& e : {make_entry(DictKind::Ord, "ChatGPT", {"tsjatt"}, false), ord("   ", {"noe"}),
                             make_entry(DictKind::Tekstbit, "tekst", {"snutt"}, false)}) {
    const NearForms forms = build({e});
    EXPECT_TRUE(forms.phrase_rules.empty() && forms.snippet_rules.empty() && forms.name_forms.empty() &&
                forms.word_forms.empty() && forms.capital_words.empty() && forms.dictionary_words.empty() &&
                forms.capitalized_forms.empty() && forms.pronunciation.sound_forms.empty() &&
                forms.pronunciation.spelled_forms.empty() && forms.lig_pairs.empty())
        << e.written;
  }
}

TEST(NearForms, LigPairsNeedACapitalisedNameWhoseGFormIsAWord) {
  // The test adds "g" to the name and looks the result up as a word: "Tydeli" gives "tydelig" and
  // "Vanli" gives "vanlig". The repeated "Tydeli" and the oddly cased "TydeLi" add no further
  // pair.
  const NearForms forms = build({ord("Tydeli"), ord("Tydeli"), ord("TydeLi"), ord("Vanli"), ord("Klarli")});
  ASSERT_EQ(forms.lig_pairs.size(), 2u);  // "klarlig" is no word
  EXPECT_EQ(forms.lig_pairs[0].name, "Tydeli");
  EXPECT_EQ(forms.lig_pairs[0].word, "tydelig");
  EXPECT_EQ(forms.lig_pairs[1].name, "Vanli");
  EXPECT_TRUE(build({ord("vanli")}).lig_pairs.empty());
}

// ---------------------------------------------------------------------------------------------
// Sound and spelled forms.

TEST(SpelledForms, MatchTheWorkedExamplesByteForByte) {
  const NearForms forms = build({ord("ChatGPT"), ord("BankID")});
  ASSERT_EQ(forms.pronunciation.spelled_forms.size(), 2u);
  const SpelledForm& chat = forms.pronunciation.spelled_forms[0];
  // The head covers "chat" and the letter G, and the tail covers P and T. In "chatjipiti" the
  // parts are ch, a, t, ji, pi and ti.
  const std::string head = "^(?:ch|tsj|skj|sj|tj|kj|sh|k|c)[aeæ]t{1,2}(?:dsji|dsje|dsj|dsy|gje|ji|je|jy|ge|gi|gy|i|y|j|g)";
  const std::string tail = "(?:pi|pe|py|bi|be|by|pp|p)(?:tre|ti|te|ty|di|de|dy|tt|t)$";
  EXPECT_EQ(chat.written, "ChatGPT");
  EXPECT_EQ(chat.full.as_str(), head + tail);
  // The short form makes just the first spelled letter optional. "tsjattpiti" reads as tsj, a, tt,
  // pi, ti with no sound for G, so the short form accepts it and the full form does not.
  EXPECT_EQ(chat.short_form.as_str(), head + "?" + tail);
  const SpelledForm& bank = forms.pronunciation.spelled_forms[1];
  EXPECT_EQ(bank.full.as_str(), "^b{1,2}[aeæ]n{1,2}k{1,2}(?:ai|aj|i)(?:di|de|dy|ti|te|d)$");
  EXPECT_TRUE(chat.full.is_match("chatjipiti"));
  EXPECT_TRUE(chat.short_form.is_match("tsjattpiti"));
  EXPECT_FALSE(chat.full.is_match("tsjattpiti"));
}

TEST(SpelledForms, LetterGroupsSortByByteLength) {
  // Alternatives run from most to fewest UTF-8 bytes, not characters. "kå" is three bytes and so
  // stands beside "kei" and ahead of "ke", and "å" alone is as long as "ou".
  EXPECT_EQ(letter_group('K'), "(?:kei|kå|ke|ka|k)");
  EXPECT_EQ(letter_group('G'), "(?:dsji|dsje|dsj|dsy|gje|ji|je|jy|ge|gi|gy|i|y|j|g)");
  EXPECT_EQ(letter_group('O'), "(?:å|ou|o)");
  EXPECT_EQ(letter_group(U'Ø'), "(?:ø)");
  // "ch" is read as one sound with its own alternatives, while a plain "c" may just be doubled.
  // Other characters are escaped before the repeat count is added.
  EXPECT_EQ(sound_pattern("chat"), "(?:ch|tsj|skj|sj|tj|kj|sh|k|c)[aeæ]t{1,2}");
  EXPECT_EQ(sound_pattern("c+"), R"(c{1,2}\+{1,2})");
}

TEST(SoundForms, FollowTheSpokenShapeOfTheWrittenForm) {
  struct Case {
    const char* written;
    const char* spoken;
    bool spelled;
    bool sound;
    bool foreign;
  };
  // The spoken column spells out trailing capitals with their letter names, so "GPT" becomes
  // "jipiti" and "ID" becomes "aidi". An all-capital word such as "NAV" and a single final capital
  // as in "BankD" are simply lower-cased. Hyphens and spaces disappear, but the dot in "Node.Js"
  // stays. A name can have a sound form without a spelled form, as "XyGPT" does.
  const Case cases[] = {
      {"ChatGPT", "chatjipiti", true, true, true},
      {"BankID", "bankaidi", true, true, true},
      {"NAV", "nav", false, false, true},          // consonant key too short
      {"iPad", "ipad", false, false, true},        // does not end in capitals; key too short
      {"Vipps", "vipps", false, false, false},     // not foreign and only five characters
      {"Tripletex", "tripletex", false, true, true},
      {"Nord-Trøndelag", "nordtrøndelag", false, true, true},
      {"Nord Trøndelag", "nordtrøndelag", false, true, true},
      {"Trondheimsfjorden", "trondheimsfjorden", false, true, false},
      {"Smith", "smith", false, true, true},
      {"Bergensbanen", "bergensbanen", false, true, false},
      {"XyGPT", "xyjipiti", false, true, true},    // lower-case part under three characters
      {"Microsoft", "microsoft", false, true, true},
      {"BankD", "bankd", false, true, true},       // a single capital at the end
      {"Web3Site", "web3site", false, false, true},
      {"Node.Js", "node.js", false, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spoken_form(c.written), c.spoken) << c.written;
    // The entry is passed twice to show that a repeated name yields one form of each sort.
    const NearForms forms = build({ord(c.written), ord(c.written)});
    EXPECT_EQ(forms.pronunciation.spelled_forms.size(), c.spelled ? 1u : 0u) << c.written;
    ASSERT_EQ(forms.pronunciation.sound_forms.size(), c.sound ? 1u : 0u) << c.written;
    // Rows without a sound form stop here, so their foreign value is not compared.
    if (!c.sound) continue;
    const SoundForm& f = forms.pronunciation.sound_forms[0];
    EXPECT_EQ(f.written, c.written);
    EXPECT_EQ(f.foreign, c.foreign) << c.written;
    // The three keys are computed from the spoken form, not the written one. For "ChatGPT" that
    // brings in the sounds of the letter names.
    EXPECT_EQ(f.sound_key, sound_key(c.spoken));
    EXPECT_EQ(f.consonant_key, consonant_key(c.spoken));
    EXPECT_EQ(f.vowel_key, vowel_key(c.spoken));
  }
  // Traced from "chatjipiti": "ch" counts as k, the vowels drop out, and t, j, p, t remain.
  EXPECT_EQ(build({ord("ChatGPT")}).pronunciation.sound_forms[0].consonant_key,
            (std::vector<char32_t>{'k', 't', 'j', 'p', 't'}));
  EXPECT_TRUE(build({erstatt("ChatGPT", {"tsjatt"})}).pronunciation.sound_forms.empty());
}

}  // namespace
}  // namespace kvisl_text
