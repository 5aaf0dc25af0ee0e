// Sentence splitting.
#include "layout.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvisl_text {
namespace {

// A sentence ends where ".", "!" or "?" is followed by blanks and then a capital. "3.5" has no
// blank, "hallo" no capital, and "3 ting" starts with a digit, so none of them splits.
TEST(SplitSentences, EndsAtAMarkFollowedByBlanksAndACapital) {
  struct Case {
    std::string text;
    std::vector<std::string_view> sentences;
  };
  // The blanks between two sentences are dropped, and a no-break space is one of them. A trailing
  // blank with no sentence after it stays, as in "Hei. ", and an empty text gives no sentences at
  // all, not one empty one.
  const Case cases[] = {
      {"Det kostet 3.5 kroner. Ja", {"Det kostet 3.5 kroner.", "Ja"}},
      {"Hei. hallo", {"Hei. hallo"}},
      {"Hei.  Ola", {"Hei.", "Ola"}},
      {"Hei. ", {"Hei. "}},
      {"Hva? Nå! Ja.\nØrnen", {"Hva?", "Nå!", "Ja.", "Ørnen"}},
      {" Hei.Ola", {" Hei.Ola"}},
      {"Vent... Ja", {"Vent...", "Ja"}},
      {"Hei.\u00a0Éva", {"Hei.", "Éva"}},
      {"Hei. 3 ting", {"Hei. 3 ting"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_sentences(c.text), c.sentences) << c.text;
}

}  // namespace
}  // namespace kvisl_text

// Addressee words, the vocative split and the greeting patterns.
namespace kvisl_text {
namespace {

TEST(AddresseeWords, AnyCaseWholeWordOnly) {
  for (const char* word : {"Bestemor", "samarbeidspartner", "leverandør", "KOLLEGER", "alle"})
    EXPECT_TRUE(is_addressee_word(word)) << word;
  // The whole string must be the word: callers have to strip punctuation first, as "mamma!" shows.
  for (const char* word : {"Ola", "hei", "mamma!", "mamma,", ""}) EXPECT_FALSE(is_addressee_word(word)) << word;
  EXPECT_EQ(role_words().size(), 22u);
  EXPECT_EQ(role_words().front(), "kunde");
  const std::string pattern = addressee_words_pattern();
  // The family words open the alternation and the role words close it. Other patterns can embed
  // this text, so its order is pinned at both ends.
  EXPECT_TRUE(pattern.starts_with("mamma|pappa|mor|"));
  EXPECT_TRUE(pattern.ends_with("|samarbeidspartner|leverandør"));
  // Despite its name, is_family_word takes no word and answers no question here: it returns the
  // same pattern text.
  EXPECT_EQ(is_family_word(), pattern);
}

// The split takes one name, one mark and the blanks after it, line breaks included. Both parts
// come back with a capital first letter, also for letters such as Å and Æ.
TEST(SplitVocative, SplitsANameWithOneMarkFromItsBody) {
  struct Case {
    const char* text;
    Vocative expected;
  };
  const Case cases[] = {
      {"Ola, kan du ringe meg?", {"Ola", "Kan du ringe meg?"}},
      {"ola! vi ses", {"Ola", "Vi ses"}},
      {"Ola. Kan du", {"Ola", "Kan du"}},
      {"Kari,\n  kan du", {"Kari", "Kan du"}},
      {"Anne-Lise, ring meg", {"Anne-Lise", "Ring meg"}},
      {"Åse, ærlig talt", {"Åse", "Ærlig talt"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_vocative(c.text), c.expected) << c.text;
}

TEST(SplitVocative, GivesNothingForWordsThatAreNoVocative) {
  // Everyday words such as "jeg" or "takk" are no names, nor is a single letter or a word with a
  // digit or apostrophe. "Ola,   " has no body, "Ola!!" has two marks, and "?" is not an accepted
  // mark. After a comma the body must start in lower case: "Ola, Kan du" fails, though "Ola. Kan
  // du" splits.
  for (const char* text : {"jeg, tror det", "takk, for sist", "hei, du", "O, hei", "Ola2, hei", "Ola,   ",
                           "Ola:, hei", "Ola hei", "Ola?, hei", "Ola, Kan du", "Ola!! vi ses", "Ola", "",
                           "forresten, vi ses", "O'Neil, hei"})
    EXPECT_EQ(split_vocative(text), std::nullopt) << text;
}

TEST(GreetingPatterns, AddresseeListAndGreetingLine) {
  const base::Regex& list = ADDRESSEE_LIST_REGEX.get();
  // Names need their capital while addressee words may be in lower case. The list may end in one
  // full stop or exclamation mark; a question mark, a comma before "og" or a dangling "og" spoils
  // it.
  for (const char* text : {"Ola og Kari", "mamma, pappa og Per.", "Kari!", "kolleger"})
    EXPECT_TRUE(list.is_match(text)) << text;
  for (const char* text : {"ola og kari", "Ola, og Kari", "Ola og", "Ola?"}) EXPECT_FALSE(list.is_match(text)) << text;

  const base::Regex& line = GREETING_LINE_REGEX.get();
  struct Case {
    const char* text;
    const char* greeting;
    // Empty when the greeting stands alone, as in "Hei! Takk".
    std::optional<std::string_view> addressees;
    const char* mark;
    const char* rest;
  };
  // The four groups are the greeting, the addressees, the mark and the rest. The rest runs over
  // line breaks, and a list of addressees is one group, not one for each name.
  const Case cases[] = {
      {"Hei Ola, kan du komme?", "Hei", "Ola", ",", "kan du komme?"},
      {"God morgen alle sammen! Møtet\nstarter nå", "God morgen", "alle sammen", "!", "Møtet\nstarter nå"},
      {"Hei, Ola, Kari og mamma: nå", "Hei", "Ola, Kari og mamma", ":", "nå"},
      {"Hei! Takk", "Hei", std::nullopt, "!", "Takk"},
      {"Kjære Per Hansen, takk", "Kjære", "Per Hansen", ",", "takk"},
  };
  for (const Case& c : cases) {
    const auto caps = line.captures(c.text);
    // ASSERT, since the groups of a failed match cannot be read.
    ASSERT_TRUE(caps) << c.text;
    EXPECT_EQ(caps->get(1)->text, c.greeting) << c.text;
    // Group 2 is null when it took no part in the match. It is turned into an optional so that
    // both cases compare with one check.
    EXPECT_EQ(caps->get(2) ? std::optional(caps->get(2)->text) : std::nullopt, c.addressees) << c.text;
    EXPECT_EQ(caps->get(3)->text, c.mark) << c.text;
    EXPECT_EQ(caps->get(4)->text, c.rest) << c.text;
  }
  // The pattern wants the greeting's capital and some text after the mark; a mark at the end, or
  // with just a blank after it, is not enough.
  for (const char* text : {"hei Ola, kan du", "Hei Ola!", "Hei Ola! ", "Hi Ola, hei"})
    EXPECT_FALSE(line.is_match(text)) << text;
}

// ---------------------------------------------------------------------------------------------
// Greeting and sign-off layout.

struct LayoutCase {
  const char* text;
  const char* expected;
};

// The flag picks the mode: true for the e-mail layout, false for the plain one. A failure prints
// the input text.
void expect_layout(std::span<const LayoutCase> cases, bool email) {
  for (const LayoutCase& c : cases) EXPECT_EQ(layout_greeting_and_sign_off(c.text, email), c.expected) << c.text;
}

TEST(GreetingLayout, HeisannInEveryMode) {
  const LayoutCase plain[] = {
      {"hei sann Ola, kan du komme", "Heisann, Ola. Kan du komme"},
      {"Hei, sann det er", "Hei, sann det er"},
      // The heisann step needs a word after «sann»; «sann» is no name, so the greeting line leaves
      // it.
      {"hei sann", "hei sann"},
      // Only a name or an addressing word is the addressee; any other word goes on with the
      // sentence.
      {"hei møtet er flyttet til fredag", "hei møtet er flyttet til fredag"},
      {"hallo bilen er klar", "hallo bilen er klar"},
      {"hei Møtet er flyttet", "Hei, Møtet. Er flyttet"},
      {"hei, sann du kommer", "hei, sann du kommer"},
  };
  expect_layout(plain, false);
  // The second text is the one plain mode left alone above. In e-mail mode the greeting gets its
  // own paragraph even when no addressee follows.
  const LayoutCase email[] = {{"hei sann, Ola, møtet flyttes", "Heisann, Ola\n\nMøtet flyttes"},
                               {"hei møtet er flyttet til fredag", "Hei\n\nMøtet er flyttet til fredag"}};
  expect_layout(email, true);
}

TEST(GreetingLayout, PlainModeKeepsTheGreetingOnItsLine) {
  // A new sentence after the name gets a full stop and a capital, whether or not a comma was
  // typed. Thanks stay in the greeting's sentence after a comma. After "!", "." or a line break
  // the rest is left as typed, and a comma before a line break is dropped. "rapport.pdf" opens a
  // sentence but keeps its small letter because it is technical.
  const LayoutCase cases[] = {
      {"hei ola", "Hei, Ola"},
      {"hei ola kan du ringe", "Hei, Ola. Kan du ringe"},
      {"hei ola, kan du ringe", "Hei, Ola. Kan du ringe"},
      {"hei ola, takk for sist", "Hei, Ola, takk for sist"},
      {"hei ola tusen takk", "Hei, Ola, tusen takk"},
      {"hei ola! kan du", "Hei, Ola! kan du"},
      {"hei ola\nkan du", "Hei, Ola\nkan du"},
      {"hei ola,\nkan du", "Hei, Ola\nkan du"},
      {"hei ola,", "Hei, Ola. "},
      {"hallo kari. vi ses", "Hallo, Kari. vi ses"},
      // Left alone by the greeting line.
      {"hei jeg lurer på noe", "hei jeg lurer på noe"},
      // A demonstrative or a small function word opens the message; no name is like them.
      {"hei dette er en prøve", "hei dette er en prøve"},
      {"hei denne uka er travel", "hei denne uka er travel"},
      {"hei i morgen kommer vi", "hei i morgen kommer vi"},
      {"hei hei", "hei hei"},
      {"hei ehm vi kommer", "hei ehm vi kommer"},
      {"hei ola/kari", "hei ola/kari"},
      {"hei ola_kari er her", "hei ola_kari er her"},
      {"Hi Ola", "Hi Ola"},
      {"HEI Ola", "HEI Ola"},
      {"hei http://x.no", "hei http://x.no"},
      // Fillers, addressee words, name lists and technical words.
      {"Ehm, hei kari kan du", "Ehm, hei, Kari. Kan du"},
      {"hei mamma kan du", "Hei, mamma. Kan du"},
      {"hei ola og kari takk for sist", "Hei, Ola og Kari, takk for sist"},
      {"hei ola og kari, vi ses", "Hei, Ola og Kari. Vi ses"},
      {"hei ola og mamma! ses", "Hei, Ola og mamma! ses"},
      {"hei ola rapport.pdf er klar", "Hei, Ola. rapport.pdf er klar"},
  };
  expect_layout(cases, false);
}

TEST(GreetingLayout, PlainModeAllGreetingsAndMentions) {
  // For "alle sammen" plain mode acts when the greeting fills its line; with a comma and more text
  // after it the line is left alone. A mention gets a comma before a lower-case word and stays as
  // it is before a capital.
  const LayoutCase cases[] = {
      {"hei alle sammen", "Hei, alle sammen"},
      {"hei alle sammen.", "Hei, alle sammen."},
      {"hallo alle sammen!", "Hallo, alle sammen!"},
      {"HALLO alle sammen\nMøtet starter", "Hallo, alle sammen\nMøtet starter"},
      {"hei alle sammen,", "Hei, alle sammen"},
      {"hei alle sammen, nå starter vi", "hei alle sammen, nå starter vi"},
      {"@kari kan du", "@kari, kan du"},
      {"@kari Kan du", "@kari Kan du"},
  };
  expect_layout(cases, false);
}

TEST(GreetingLayout, EmailModeGivesTheGreetingItsParagraph) {
  // A greeting with nothing after it gets no empty paragraph. "Kjære" takes no comma before the
  // name, unlike "Hei". "alle sammen" must be whole words, so "alle sammenkomst" falls back to a
  // bare greeting. In "Hei! Kari," the name joins the greeting, which does not happen after
  // "Kjære!".
  const LayoutCase cases[] = {
      {"hei ola kan du ringe meg", "Hei, Ola\n\nKan du ringe meg"},
      {"Hei Ola", "Hei, Ola"},
      {"kjære kari, takk for sist", "Kjære Kari\n\nTakk for sist"},
      {"hallo kolleger, møtet flyttes", "Hallo, kolleger\n\nMøtet flyttes"},
      {"hei mamma og pappa", "Hei, mamma og pappa"},
      {"HEI ola og kari, vi ses", "Hei, Ola og Kari\n\nVi ses"},
      // «alle sammen».
      {"hei alle sammen, velkommen", "Hei, alle sammen\n\nVelkommen"},
      {"Hei alle sammen", "Hei, alle sammen"},
      {"hei alle sammenkomst", "Hei\n\nAlle sammenkomst"},
      // No name, and the vocative.
      {"hei, jeg lurer på noe", "Hei\n\nJeg lurer på noe"},
      {"Hei! Kari, kan du komme", "Hei, Kari\n\nKan du komme"},
      {"Kjære! Kari, kan du komme", "Kjære\n\nKari, kan du komme"},
      {"hei ehm vi ses", "Hei\n\nEhm vi ses"},
      // A technical addressee stops the whole stage, the closing included.
      {"Hei httpserver, se vedlegg. Hilsen Kari", "Hei httpserver, se vedlegg. Hilsen Kari"},
      // No greeting: only the closing steps.
      {"Møtet flyttes", "Møtet flyttes"},
  };
  expect_layout(cases, true);
}

TEST(GreetingLayout, EmailModeSignOff) {
  // The sign-off moves to its own paragraph with the name on the line below, and the text before
  // it is closed with a full stop unless it already ends in a mark; a comma there is replaced. It
  // is left alone when the words after "hilsen" are no name of one or two words, or when more text
  // follows.
  const LayoutCase cases[] = {
      {"takk for hjelpen. med vennlig hilsen per hansen", "takk for hjelpen.\n\nMed vennlig hilsen\nPer Hansen"},
      {"kan du komme? mvh kari", "kan du komme?\n\nMvh.\nKari"},
      {"Det var fint, hilsen kari.", "Det var fint.\n\nHilsen\nKari"},
      {"vi ses MVH. Ola", "vi ses.\n\nMvh.\nOla"},
      {"takk hilsen fra oss", "takk hilsen fra oss"},
      {"hilsen kari, vi ses i morgen", "hilsen kari, vi ses i morgen"},
      {"takk. hilsen per olav hansen", "takk. hilsen per olav hansen"},
      {"Vi ses\n\nHilsen\nKari", "Vi ses.\n\nHilsen\nKari"},
      {"Vi ses!\n\nHilsen\nKari", "Vi ses!\n\nHilsen\nKari"},
      {"hei ola, se vedlegget. vennlig hilsen kari", "Hei, Ola\n\nSe vedlegget.\n\nVennlig hilsen\nKari"},
  };
  expect_layout(cases, true);
  // The closing steps belong to the e-mail mode.
  EXPECT_EQ(layout_greeting_and_sign_off("kan du komme? mvh kari", false), "kan du komme? mvh kari");
}

// ---------------------------------------------------------------------------------------------
// Layout helpers.

std::string words(std::size_t n, std::string_view word = "ord") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += word;
  }
  return out;
}

// The marker with a space on both sides. Removing the marker alone leaves two spaces, which is how
// the tests tell that from a proper join.
const std::string kPause = " \xEE\x80\x80 ";

TEST(TopicShifts, ShortTextsAndListsOnlyLoseTheirPauseMarkers) {
  // 60 words with the marker counted as a space: left alone.
  const std::string sixty = words(30) + "." + kPause + "Apropos " + words(29) + ".";
  EXPECT_EQ(break_paragraphs_at_topic_shifts(sixty), words(30) + ".  Apropos " + words(29) + ".");
  // One word more, 30 + 1 + 30 = 61, and the same pause opens a paragraph.
  const std::string sixty_one = words(30) + "." + kPause + "Apropos " + words(30) + ".";
  EXPECT_EQ(break_paragraphs_at_topic_shifts(sixty_one), words(30) + ".\n\nApropos " + words(30) + ".");
  for (const char* list : {"\n- ", "\n1. "}) {
    // Over 80 words and with a pause, so length is no hindrance; the list line alone keeps the
    // text unbroken.
    const std::string text = words(40) + "." + kPause + "Ellers" + list + words(40);
    EXPECT_EQ(break_paragraphs_at_topic_shifts(text), words(40) + ".  Ellers" + list + words(40)) << list;
  }
}

TEST(TopicShifts, BreaksAfterTwentyFiveWordsWithEightRemaining) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Sixty words ahead of the phrase put the text over the length limit and past the 25 words
  // needed before a break. What comes after the phrase then decides alone.
  const std::string filler = words(60, "tekst") + ".";
  // The phrase counts among the remaining words: "Ellers" and 6 more make 7, "Ellers" and 7 more
  // make 8. In the first two cases the 40 words at the end serve to lift the text over 60.
  const Case cases[] = {
      // 24 words before the phrase: a space; 25: a paragraph.
      {words(24) + ". Apropos, " + words(40) + ".", words(24) + ". Apropos, " + words(40) + "."},
      {words(25) + ". Apropos, " + words(40) + ".", words(25) + ".\n\nApropos, " + words(40) + "."},
      {words(25) + ". Når det gjelder møtet " + words(40) + ".",
       words(25) + ".\n\nNår det gjelder møtet " + words(40) + "."},
      // Seven words from the phrase to the end: a space; eight: a paragraph.
      {filler + " Ellers " + words(6) + ".", filler + " Ellers " + words(6) + "."},
      {filler + " Ellers " + words(7) + ".", filler + "\n\nEllers " + words(7) + "."},
      // Not a phrase followed by a space or comma.
      {filler + " Videre. " + words(30) + ".", filler + " Videre. " + words(30) + "."},
      {filler + " Videreført " + words(30) + ".", filler + " Videreført " + words(30) + "."},
      // Line breaks between sentences become the separator; inside a sentence they stay.
      {filler + "\nDette er\n" + words(30) + ".", filler + " Dette er\n" + words(30) + "."},
  };
  for (const Case& c : cases) EXPECT_EQ(break_paragraphs_at_topic_shifts(c.text), c.expected) << c.text;
}

TEST(TopicShifts, PauseMarkersJoinOrOpenParagraphs) {
  // After a finished sentence the pause alone opens a paragraph.
  const std::string done = words(30) + " ferdig." + kPause + "Neste del " + words(30) + ".";
  EXPECT_EQ(break_paragraphs_at_topic_shifts(done), words(30) + " ferdig.\n\nNeste del " + words(30) + ".");
  // Without a mark the two pieces are one sentence.
  const std::string open = words(30) + " og så" + kPause + "kom vi " + words(30) + ".";
  EXPECT_EQ(break_paragraphs_at_topic_shifts(open), words(30) + " og så kom vi " + words(30) + ".");
  // A sentence with a paragraph break in it restarts the count with the words after it.
  const std::string restart = words(30) + "\n\nto ord. Apropos " + words(30) + ".";
  EXPECT_EQ(break_paragraphs_at_topic_shifts(restart), restart);
  // The first break comes no earlier than after 25 words.
  const std::string early = "Hei." + kPause + "Apropos " + words(70) + ".";
  EXPECT_EQ(break_paragraphs_at_topic_shifts(early), "Hei. Apropos " + words(70) + ".");
}

TEST(ModalWords, CountsWholeWordsWithoutIkkeSant) {
  const ModalWordCounts a = count_modal_words("Ikke sant, det er jo ikke bra");
  // The counts run parallel to modal_words(), so an index here is a place in that list. Reordering
  // the list moves all these numbers.
  EXPECT_EQ(a[0], 1u);   // jo
  // One and not two: the "Ikke" of "Ikke sant" is left out.
  EXPECT_EQ(a[12], 1u);  // ikke
  const ModalWordCounts b = count_modal_words("Kanskje-kanskje vi MÅ, bør vi? nåværende");
  // The hyphen parts the two words, so both are counted. Case does not matter, as "MÅ" shows
  // below.
  EXPECT_EQ(b[9], 2u);   // kanskje
  EXPECT_EQ(b[15], 1u);  // må
  EXPECT_EQ(b[18], 1u);  // bør
  EXPECT_EQ(b[3], 0u);   // nå only inside a word
  // Ties index 18 to its word, so a shifted list is told apart from a wrong count.
  EXPECT_EQ(modal_words()[18], "bør");
}

TEST(SignOffPhrase, MvhAndCapitalFirstLetter) {
  // Both abbreviations, in any of these cases and with or without the full stop, come out as
  // "Mvh.".
  for (const char* phrase : {"MVH", "mvh.", "Mdh"}) EXPECT_EQ(normalize_sign_off_phrase(phrase), "Mvh.") << phrase;
  EXPECT_EQ(normalize_sign_off_phrase("med vennlig hilsen"), "Med vennlig hilsen");
  // Other phrases get a capital first letter and small letters after it. "mv" is not one of the
  // abbreviations, so it is treated the same way and gets no full stop.
  EXPECT_EQ(normalize_sign_off_phrase("VENNLIG HILSEN"), "Vennlig hilsen");
  EXPECT_EQ(normalize_sign_off_phrase("mv"), "Mv");
  // The opposite change for the two kinds of addressee: an addressing word loses its capital, a
  // name gains one.
  EXPECT_EQ(format_greeting_name("Mamma"), "mamma");
  EXPECT_EQ(format_greeting_name("ola"), "Ola");
}

TEST(GreetingNameList, ReadsNamesUpToTheLastOg) {
  struct Case {
    const char* rest;
    std::optional<GreetingNameList> expected;
  };
  // The number is how much of `rest` the list takes up, its leading comma or space included: ",
  // Kari og Per" is 13 long, and " og Ola" brings it to 20. The list stops after the name that
  // follows the last "og", so ", ola" is not part of it.
  const Case cases[] = {
      {", kari og per, takk for sist", GreetingNameList{", Kari og Per", 13}},
      {", Kari og Per og Ola.", GreetingNameList{", Kari og Per og Ola", 20}},
      {" og mamma", GreetingNameList{" og mamma", 9}},
      {" og kari jeg ringer", GreetingNameList{" og Kari", 8}},
      {", Kari og Per jeg ringer", GreetingNameList{", Kari og Per", 13}},
      {" og kari\nmer", GreetingNameList{" og Kari", 8}},
      {", kari og per, ola", GreetingNameList{", Kari og Per", 13}},
      {", Kari, Per", std::nullopt},
      {", Kari og takk", std::nullopt},
      {", Kari og Per kommer", std::nullopt},
      {" og bord", std::nullopt},
      {" og ehm", std::nullopt},
      {" og -per", std::nullopt},
      {"og per", std::nullopt},
      {"", std::nullopt},
  };
  // An empty result means no list. One needs an "og" with a name or addressing word after it, and
  // a space or comma in front. The word after the list matters too: "jeg" may follow the last
  // name, "kommer" may not.
  for (const Case& c : cases) EXPECT_EQ(parse_greeting_name_list(c.rest), c.expected) << c.rest;
}

}  // namespace
}  // namespace kvisl_text
