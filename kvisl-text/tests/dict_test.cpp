// The exact passes of the word list: snippets for their triggers, phrases written as listed with
// their endings, and the guards for addresses, compounds, negation and spelled-out names.
#include "dict.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dict_fixture.hpp"

namespace kvisl_text {
namespace {

using namespace kvisl_text::testing;

// Runs the snippet rules alone. Phrase rules built from the same entries take no part, so a test
// sees the effect of one pass.
SnippetReplacement snippets(std::string_view text, std::vector<DictEntry> entries) {
  const NearForms forms = build_near_forms(entries);
  return replace_dictionary_words(text, forms.snippet_rules);
}

// The counterpart for the phrase rules. This pass returns just the text, with no count.
std::string phrases(std::string_view text, std::vector<DictEntry> entries) {
  const NearForms forms = build_near_forms(entries);
  return replace_dictionary_phrases(text, forms.phrase_rules);
}

TEST(SnippetPass, AOneWordTriggerOfALongTextReplacesOnlyAWholeDictation) {
  const std::string text(80, 's');
  const DictEntry sign = tekstbit(text, {"sign"});
  // The whole dictation is replaced, so the blanks around it and the full stop go too, and case is
  // ignored. The limit depends on the length of the text: an 80-character text is held back inside
  // a sentence, while the one-word trigger "mvh" further down inserts its 18 characters there.
  EXPECT_EQ(snippets("  Sign. ", {sign}).text, text);
  EXPECT_EQ(snippets("  Sign. ", {sign}).count, 1u);
  const SnippetReplacement inside = snippets("please sign here", {sign});
  EXPECT_EQ(inside.text, "please sign here");
  EXPECT_EQ(inside.count, 0u);
}

TEST(SnippetPass, ReplacesTriggersInsideTheTextAtWordBoundaries) {
  const std::string address(100, 'a');
  // A trigger of two words is replaced inside a sentence even though its text is 100 characters
  // long.
  const DictEntry entry = tekstbit(address, {"min adresse"});
  struct Case {
    std::string text;
    std::string expected;
  };
  // Between the trigger's words a hyphen or a run of blanks will do, but not nothing. In front,
  // any of @ . / - _ blocks the match, as the trigger may be the tail of an address or a compound.
  // Behind, _ @ and a digit block it, while a full stop, a comma or a hyphen is kept after the
  // inserted text.
  const Case cases[] = {
      {"send til min adresse takk", "send til " + address + " takk"},
      {"Min-adresse er", address + " er"},
      {"min   adresse.", address + "."},
      {"min adresse, og min adresse-", address + ", og " + address + "-"},
      {"minadresse", "minadresse"},
      {"@min adresse", "@min adresse"},
      {"x.min adresse", "x.min adresse"},
      {"/min adresse", "/min adresse"},
      {"-min adresse", "-min adresse"},
      {"_min adresse", "_min adresse"},
      {"min adresse_x", "min adresse_x"},
      {"min adresse@x", "min adresse@x"},
      {"min adresse2", "min adresse2"},
      {"mine adressebøker", "mine adressebøker"},  // passes the pre-filter only
  };
  for (const Case& c : cases) EXPECT_EQ(snippets(c.text, {entry}).text, c.expected) << c.text;
}

TEST(SnippetPass, CountsEveryReplacement) {
  // The longer trigger runs first, whatever the order of the list. "hilsen" is replaced before
  // "mvh" brings in "Med vennlig hilsen", so the inserted word is left alone and the count stays
  // at 3. Running in list order would rewrite those two as well.
  const SnippetReplacement two_and_one =
      snippets("mvh og mvh, og hilsen", {tekstbit("Med vennlig hilsen", {"mvh"}), tekstbit("Hilsen Kari", {"hilsen"})});
  EXPECT_EQ(two_and_one.count, 3u);
  EXPECT_EQ(two_and_one.text, "Med vennlig hilsen og Med vennlig hilsen, og Hilsen Kari");
  // Inserted snippets are not protected: the shorter rule also matches inside the longer one's text.
  const SnippetReplacement nested =
      snippets("min hilsen og hilsen", {tekstbit("Hilsen Kari", {"hilsen"}), tekstbit("Med vennlig hilsen", {"min hilsen"})});
  EXPECT_EQ(nested.text, "Med vennlig Hilsen Kari og Hilsen Kari");
  EXPECT_EQ(nested.count, 3u);
}

TEST(PhrasePass, CarriesTheEndingOverAndKeepsNegations) {
  const DictEntry openai = erstatt("OpenAI", {"open ai"});
  struct Case {
    const char* text;
    const char* expected;
  };
  // The letters after the phrase are kept as an ending: "ais" gives "OpenAIs", and "AIEN" gives
  // "OpenAIen" with the ending in lower case. A hyphen before the ending stays. A negation just
  // before the phrase, or "med" and one single letter after it, leaves the text as it was. "Kari"
  // is more than one letter, so that phrase is replaced.
  const Case cases[] = {
      {"jeg bruker open ais modell", "jeg bruker OpenAIs modell"},
      {"Open AIEN er bra", "OpenAIen er bra"},
      {"Open-AI-en", "OpenAI-en"},
      {"ikke open ai", "ikke open ai"},
      {"IKKJE open ai", "IKKJE open ai"},
      {"open ai med K her", "open ai med K her"},
      {"open ai med Kari", "OpenAI med Kari"},
      {"open.ai", "open.ai"},
      {"open ai.", "OpenAI."},
  };
  for (const Case& c : cases) EXPECT_EQ(phrases(c.text, {openai}), c.expected) << c.text;
}

TEST(PhrasePass, CasingFollowsTheKindOfEntry) {
  // An Erstatt entry takes over the capital of the words it replaces, while an Ord entry is
  // written exactly as listed, even at the start of a sentence.
  EXPECT_EQ(phrases("Hver dag går vi", {erstatt("hverdag", {"hver dag"})}), "Hverdag går vi");
  EXPECT_EQ(phrases("i hver dag", {erstatt("hverdag", {"hver dag"})}), "i hverdag");
  EXPECT_EQ(phrases("Hver dag går vi", {ord("hverdag", {"hver dag"})}), "hverdag går vi");
  EXPECT_EQ(phrases("IPHONE er ny", {ord("iPhone")}), "iPhone er ny");
  // An entry's own written form is written even after a negation.
  EXPECT_EQ(phrases("ikke chatgpt", {ord("ChatGPT")}), "ikke ChatGPT");
  // The split form "chat gpt" is not the entry's own spelling, so the negation guard applies to
  // it.
  EXPECT_EQ(phrases("ikke chat gpt", {ord("ChatGPT")}), "ikke chat gpt");
}

TEST(PhrasePass, ALongerRuleWinsAndAShorterOneCannotMatchInsideIt) {
  // The shorter name is listed first on purpose: the longer phrase must still be taken first.
  // Otherwise "chat gpt" would be used up and " plus" left behind.
  const std::vector<DictEntry> entries = {ord("ChatGPT"), erstatt("ChatGPT Plus", {"chat gpt plus"})};
  EXPECT_EQ(phrases("har du chat gpt plus eller chat gpt", entries), "har du ChatGPT Plus eller ChatGPT");
  // A rule whose phrase is digits never matches the digits of a placeholder.
  EXPECT_EQ(phrases("chat gpt 0 ganger", {ord("ChatGPT"), erstatt("null", {"0"})}), "ChatGPT null ganger");
}

TEST(PhrasePass, AnInputHoldingTheMarkKeepsItsBytes) {
  // The literals are split because a hex escape takes in all the hex digits that follow: "\x020"
  // would be one escape, not the mark and a zero. The input imitates a placeholder with index 0,
  // which must come back unchanged and not as the saved phrase.
  const std::string input = "a \x02" "0\x02 open ai \x02" "1\x02";
  EXPECT_EQ(phrases(input, {erstatt("OpenAI", {"open ai"})}), "a \x02" "0\x02 OpenAI \x02" "1\x02");
  EXPECT_EQ(phrases("\x02" "0\x02", {erstatt("OpenAI", {"open ai"})}), "\x02" "0\x02");
}

TEST(Guards, GluedAndNegatedOrSpelled) {
  // The two numbers are byte offsets, start and end. "ø" takes two bytes, so "ab" begins at 2 in
  // "øab". A non-ASCII character such as "²" counts as glued, but a hyphen or a full stop does
  // not.
  EXPECT_FALSE(is_glued_to_token("ab", 0, 2));
  EXPECT_TRUE(is_glued_to_token("øab", 2, 4));
  EXPECT_TRUE(is_glued_to_token("ab²", 0, 2));
  EXPECT_FALSE(is_glued_to_token("ab-x", 0, 2));
  EXPECT_FALSE(is_glued_to_token("ab.", 0, 2));
  struct Case {
    const char* text;
    std::size_t start;
    bool expected;
  };
  // Each start points at "navn", which is four bytes long, hence start + 4 below. The negation
  // must be a separate word, so "ikkenavn" does not count. After "med" there must be exactly one
  // letter: "K." and the two-byte "Ø" pass, while "Kå" and a digit do not. Two blanks before "med"
  // also break the pattern.
  const Case cases[] = {
      {"det er ikke navn her", 12, true},
      {"IKKJE navn", 6, true},
      {"ikkenavn", 4, false},
      {"navn med K", 0, true},
      {"navn med Kå", 0, false},
      {"navn med K.", 0, true},
      {"navn med Ø", 0, true},
      {"navn med 1", 0, false},
      {"navn  med K", 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_negated_or_spelled(c.text, c.start, c.start + 4), c.expected) << c.text;
}

TEST(UnmaskPlaceholderChar, MapsSavedIndicesAndLeavesTheRest) {
  const std::vector<std::string> saved = {"første", "andre"};
  // The saved index is the distance from 0xE100, so 0xE101 is index 1. With two strings saved,
  // 0xE102 points past the end and comes back as its own UTF-8 bytes, so a private-use character
  // in the input is not lost.
  EXPECT_EQ(unmask_placeholder_char(saved, 0xE100), "første");
  EXPECT_EQ(unmask_placeholder_char(saved, 0xE101), "andre");
  EXPECT_EQ(unmask_placeholder_char(saved, 0xE102), "\xEE\x84\x82");
  EXPECT_EQ(unmask_placeholder_char(saved, 'a'), "a");
  EXPECT_EQ(unmask_placeholder_char(saved, 0xE800), "\xEE\xA0\x80");
}

}  // namespace
}  // namespace kvisl_text
