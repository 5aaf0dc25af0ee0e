// The text rules of dictation decoding: runaway collapse, windows, agreement with the partner,
// the lone-letter drop, the seam check and the options the pieces decode with.
#include <gtest/gtest.h>

#include "managers/transcription/dictation/decoder.hpp"
#include "managers/transcription/dictation/piece_text.hpp"

namespace vimse {
namespace {

// Checks the dictation text rules and piece_run_options, mostly with tables of cases that a loop
// runs through the function under test. The failure message carries the input text or the case
// name, so a failing row can be found. The tables set rows on both sides of a limit, such as two
// copies against three or 8000 samples against 16000, so a shifted limit shows up as a failing
// row.
TEST(CollapseRunawayRepeats, KeepsOneCopyOfAGroupHeardThreeTimesOrMore) {
  struct Case {
    const char* text;
    const char* expected;
    bool changed;
  };
  const Case cases[] = {
      {"en to tre fire en to tre fire en to tre fire", "en to tre fire", true},
      {"vi  sa: en to tre fire en to tre fire en to tre fire en to tre fire slutt",
       "vi sa: en to tre fire slutt", true},
      // Two copies are no runaway, and an unchanged text keeps its spacing.
      {"en to tre fire  en to tre fire", "en to tre fire  en to tre fire", false},
      {"a b c d e f g h i j k l", "a b c d e f g h i j k l", false},
      // The second group is heard only twice: it stays.
      {"a b c d a b c d a b c d e f g h e f g h", "a b c d e f g h e f g h", true},
  };
  for (const auto& c : cases) {
    const auto got = collapse_runaway_repeats(c.text);
    EXPECT_EQ(got.text, c.expected) << c.text;
    EXPECT_EQ(got.changed, c.changed) << c.text;
  }
}

TEST(PieceWords, CountsWordsAndWindows) {
  // Marks go at the ends of a word only: the hyphens inside stay, and the lone dash leaves no word
  // behind.
  EXPECT_EQ(lower_words("«Hei», sa E-post-Åse — 12!"), (std::vector<std::string>{"hei", "sa", "e-post-åse", "12"}));
  // A tab and a no-break space both separate words, and the outer spaces add none.
  EXPECT_EQ(count_words(" en\tto\u00a0tre "), 3u);
  struct Case {
    const char* raw;
    std::uint64_t windows;
  };
  // The repeated 1.20 opens no new window. In the second row the steps back from 29.00 to 0.00 and
  // from 4.00 to 0.50 add two to the first. "<|x|>" is no timestamp, so that text counts as one.
  const Case cases[] = {
      {"<|0.00|> hei <|1.20|><|1.20|> der <|2.50|>", 1},
      {"<|0.00|> a <|29.00|><|0.00|> b <|4.00|><|0.50|> c <|1.00|>", 3},
      {"<|x|> hei", 1},
      {"hei", 1},
      {"  ", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(count_windows(c.raw), c.windows) << c.raw;
}

TEST(LoneLetter, DropsOnlyAShortLoneLetterThePartnerDoesNotContradict) {
  struct Case {
    const char* text;
    std::optional<std::string> partner;
    std::uint64_t speech;
    bool dropped;
  };
  // 8000 samples are half a second; 16000 are exactly one and already too long to drop. An empty
  // partner text acts like a missing one, while "Ja, ja." holds two words and so keeps the letter.
  const Case cases[] = {
      {"a", std::nullopt, 8000, true},
      {"A.", std::string("A."), 8000, true},
      {"a", std::string(""), 8000, true},
      {"i", std::nullopt, 8000, false},
      {"å", std::nullopt, 8000, false},
      {"ja", std::nullopt, 8000, false},
      {"a", std::nullopt, 16000, false},
      {"a", std::string("Ja, ja."), 8000, false},
      {"a b", std::nullopt, 8000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_lone_letter(c.text, c.partner, c.speech), c.dropped) << c.text;
}

TEST(PartnerAgreement, PrefersARedecodeOnlyWhenThePartnerBacksItsWords) {
  const std::string partner = "I dag skal vi gå en lang tur i skogen.";
  struct Case {
    const char* redecoded;
    const char* first;
    bool strict;
    bool preferred;
  };
  // In the first row agreement rises from 4 to 8 for four added words, so the strict rule holds
  // with 8 >= 4. In the last two it rises from 3 to 4 for four added words: 2 >= 4 fails, and only
  // the loose rule accepts.
  const Case cases[] = {
      {"i dag skal vi gå en lang tur", "i dag skal tur", true, true},
      // No more words, or no better agreement: the first stays.
      {"i dag skal vi", "i dag skal vi", true, false},
      {"i dag skal xx yy zz", "i dag skal", false, false},
      // One backed word among four added: only the loose rule takes it.
      {"i dag skal vi xx yy zz", "i dag skal", false, true},
      {"i dag skal vi xx yy zz", "i dag skal", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prefer_redecoded_text(c.redecoded, c.first, partner, c.strict), c.preferred) << c.redecoded;

  // The lead-in's words the partner never heard go; the piece's own stay.
  EXPECT_EQ(strip_lead_in_words("forrige setning slutter her i dag skal vi gå en lang tur", "i dag tur", partner, true),
            "i dag skal vi gå en lang tur");
  // Dropping two words leaves "i dag", which has no more words than the first text, so nothing is
  // returned.
  EXPECT_EQ(strip_lead_in_words("forrige setning i dag", "i dag", partner, true), std::nullopt);
}

// A total below the removed count means that a filler went along with the repeat, as in the second
// case, where 5 tokens go for 4 repeated words.
TEST(SeamCheck, RemovesRepeatsThePieceHasNoTimeFor) {
  struct Case {
    const char* name;
    std::vector<SeamPiece> pieces;
    std::vector<std::string> texts;
    std::vector<std::uint64_t> removed;
    std::uint64_t total;
  };
  const std::string first = "en to tre fire fem seks sju åtte";
  // In the first case the other piece speaks 8 words in 3 s, so one second has room for 2.67 of
  // the 6 words, below the limit of 4. Three seconds have room for 8, and the words stay. The
  // single-piece cases have no other speech to measure and use 2.6 words a second: 2.6 is under
  // the limit of 9.5 for twelve words with a repeat of five, 13 in five seconds is over it.
  const Case cases[] = {
      {"four words repeated at the seam, one second of speech",
       {{first, {}, 48000}, {"fem seks sju åtte ni ti", {}, 16000}},
       {first, "ni ti"},
       {0, 4},
       4},
      {"fillers before the repeat go with it",
       {{first, {}, 48000}, {"ehm fem seks sju åtte ni ti", {}, 16000}},
       {first, "ni ti"},
       {0, 5},
       4},
      {"three words are no repeat",
       {{first, {}, 48000}, {"seks sju åtte ni ti", {}, 16000}},
       {first, "seks sju åtte ni ti"},
       {0, 0},
       0},
      {"enough speech for every word",
       {{first, {}, 48000}, {"fem seks sju åtte ni ti", {}, 48000}},
       {first, "fem seks sju åtte ni ti"},
       {0, 0},
       0},
      {"the partner heard it twice",
       {{first, first, 48000}, {"fem seks sju åtte ni ti", "Fem, seks, sju, åtte, ni, ti.", 16000}},
       {first, "fem seks sju åtte ni ti"},
       {0, 0},
       0},
      {"a doubled run inside one piece",
       {{"vi skal gå hjem nå vi skal gå hjem nå i dag", {}, 16000}},
       {"vi skal gå hjem nå i dag"},
       {5},
       5},
      {"a doubled run with time for it",
       {{"vi skal gå hjem nå vi skal gå hjem nå i dag", {}, 80000}},
       {"vi skal gå hjem nå vi skal gå hjem nå i dag"},
       {0},
       0},
  };
  // Takes a copy of the case, because seam_check rewrites the pieces it is given.
  for (auto c : cases) {
    const SeamOutcome got = seam_check(c.pieces);
    std::vector<std::string> texts;
    for (const auto& p : c.pieces) texts.push_back(p.text);
    EXPECT_EQ(texts, c.texts) << c.name;
    EXPECT_EQ(got.removed_words, c.removed) << c.name;
    EXPECT_EQ(got.total, c.total) << c.name;
  }
}

// App hands the options through and Fallback only turns timestamps off. The other two modes must
// end up with Whisper options even when none were given.
TEST(PieceRunOptions, FollowThePieceOptionsSwitch) {
  using Mode = DecoderSwitches::PieceOptions;
  RunOptions app;
  app.timestamps = TimestampKind::Word;
  app.language = "nb";
  WhisperRunOptions whisper;
  whisper.temperature = 0.4f;
  whisper.initial_prompt = "ord";
  RunOptions with_family = app;
  with_family.family = whisper;

  EXPECT_EQ(piece_run_options(with_family, Mode::App), with_family);
  RunOptions fallback = with_family;
  fallback.timestamps = TimestampKind::None;
  EXPECT_EQ(piece_run_options(with_family, Mode::Fallback), fallback);

  // Both modes run with and without family options, as the result has to carry them either way.
  for (const Mode mode : {Mode::Timestamps, Mode::Default}) {
    for (const RunOptions& given : {app, with_family}) {
      const RunOptions got = piece_run_options(given, mode);
      // The given options ask for word timestamps, so Default has to clear them to pass.
      EXPECT_EQ(got.timestamps, mode == Mode::Default ? TimestampKind::None : TimestampKind::Word);
      EXPECT_EQ(got.language, "nb");
      ASSERT_TRUE(got.family);
      const auto& w = std::get<WhisperRunOptions>(*got.family);
      // The given 0.4 must not come through: both modes decode at temperature zero with no step
      // upwards.
      EXPECT_EQ(w.temperature, 0.0f);
      EXPECT_EQ(w.temperature_inc, 0.0f);
      // A given prompt survives the reset of the temperatures, and none is made up when there was
      // no family.
      EXPECT_EQ(w.initial_prompt, given.family ? std::optional<std::string>("ord") : std::nullopt);
    }
  }
}

}  // namespace
}  // namespace vimse
