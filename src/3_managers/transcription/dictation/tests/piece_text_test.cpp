// The text rules of dictation decoding: runaway collapse, windows, the comparison of a re-decode,
// the lone-letter drop, the seam check and the options the pieces decode with.
#include <gtest/gtest.h>

#include <cstdlib>

#include "3_managers/transcription/dictation/decoder.hpp"
#include "base/unicode.hpp"
#include "3_managers/transcription/dictation/piece_text.hpp"
#include "1_ground/env/variables.hpp"

namespace vimse {
namespace {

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
  EXPECT_EQ(lower_words("«Hei», sa E-post-Åse — 12!"), (std::vector<std::string>{"hei", "sa", "e-post-åse", "12"}));
  EXPECT_EQ(base::unicode::count_words(" en\tto\u00a0tre "), 3u);
  struct Case {
    const char* raw;
    std::uint64_t windows;
  };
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

TEST(PieceTextComparison, EditDistanceCountsWholeWordEdits) {
  using W = std::vector<std::string>;
  EXPECT_EQ(word_edit_distance(W{}, W{}), 0u);
  EXPECT_EQ(word_edit_distance(W{"a", "b"}, W{}), 2u);
  EXPECT_EQ(word_edit_distance(W{}, W{"a", "b", "c"}), 3u);
  EXPECT_EQ(word_edit_distance(W{"the", "cat", "sat"}, W{"the", "cat", "sat", "on", "the", "mat"}), 3u);
  EXPECT_EQ(word_edit_distance(W{"cat", "sat", "on", "a", "mat"}, W{"the", "cat", "sat", "on", "the", "mat"}), 2u);
  EXPECT_EQ(word_edit_distance(W{"a", "b", "c"}, W{"c", "b", "a"}), 2u);
  EXPECT_EQ(count_tokens(W{"the", "cat", "the"}), (TokenCounts{{"cat", 1}, {"the", 2}}));
}

TEST(PieceTextComparison, PrefersALongerCloserCandidateThatKeepsConfirmedWords) {
  const std::string reference = "the cat sat on the mat";
  struct Case {
    const char* candidate;
    const char* current;
    bool keep_confirmed;
    bool preferred;
  };
  const Case cases[] = {
      {"the cat sat on the mat", "the cat sat", true, true},
      // Closer (2 against 3) but it drops "the", which the current text and the reference share.
      {"cat sat on a mat", "the cat sat", true, false},
      {"cat sat on a mat", "the cat sat", false, true},
      // The same word count is never preferred, however close.
      {"the cat sat on the mat", "dog dog dog dog dog dog", true, false},
      // Case and surrounding punctuation do not make a word different.
      {"The cat sat on the Mat.", "the cat mat", true, true},
      // Not closer to the reference.
      {"the cat sat xx yy zz", "the cat sat", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prefer_candidate_text(c.candidate, c.current, reference, c.keep_confirmed), c.preferred)
        << c.candidate << " over " << c.current;
  EXPECT_EQ(lower_words("Mat."), lower_words("mat"));
}

TEST(PieceTextComparison, TheDeveloperSwitchLoosensTheConfirmedWordsRule) {
  const char* saved = std::getenv("KVISL_T20");
  const std::string restore = saved ? saved : "";
  ::unsetenv("KVISL_T20");
  env::reread_dictation_switches();
  EXPECT_FALSE(prefer_candidate_text("cat sat on a mat", "the cat sat", "the cat sat on the mat"));
  EXPECT_TRUE(prefer_candidate_text("the cat sat on the mat", "the cat sat", "the cat sat on the mat"));
  ::setenv("KVISL_T20", "1", 1);
  env::reread_dictation_switches();
  EXPECT_FALSE(prefer_candidate_text("cat sat on a mat", "the cat sat", "the cat sat on the mat"));
  ::setenv("KVISL_T20", "0", 1);
  env::reread_dictation_switches();
  EXPECT_TRUE(prefer_candidate_text("cat sat on a mat", "the cat sat", "the cat sat on the mat"));
  if (saved) ::setenv("KVISL_T20", restore.c_str(), 1);
  else ::unsetenv("KVISL_T20");
  env::reread_dictation_switches();
}

TEST(PieceTextComparison, TrimToReferenceCutsLeadingWordsThatDoNotBelong) {
  const std::string reference = "i dag skal vi gå en lang tur";
  struct Case {
    const char* redecoded;
    const char* current;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"forrige setning slutter her i dag skal vi gå en lang tur", "i dag tur",
       std::string("i dag skal vi gå en lang tur")},
      // No cut leaves a text with more words than the current one that lies closer.
      {"forrige setning i dag", "i dag", std::nullopt},
      // A three-word text: cuts 0 to 3 are tried; the whole text is kept when nothing beats it.
      {"i dag skal", "i dag", std::string("i dag skal")},
      {"xx yy zz", "i", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trim_to_reference(c.redecoded, c.current, reference, true), c.kept) << c.redecoded;
  EXPECT_EQ(trim_to_reference("xx i dag skal vi", "i dag", "i dag skal vi", true), std::string("i dag skal vi"));
  // Of two cuts that reach the same distance the smaller wins: "vi" (cut 1) before "" (cut 2).
  EXPECT_EQ(trim_to_reference("vi vi", "", "vi", true), std::string("vi"));
  // Cutting everything gives an empty text, never preferred over a non-empty current one.
  EXPECT_EQ(trim_to_reference("xx yy zz", "b", "", true), std::nullopt);
}

TEST(PieceTextComparison, NoteRunErrorRecordsOnlyFailures) {
  std::vector<std::string> recorded;
  auto record = [&](const std::string& e) { recorded.push_back(e); };
  base::Result<int, std::string> ok = 3;
  EXPECT_EQ(*note_run_error(ok, record), 3);
  auto failed = note_run_error(base::Result<int, std::string>(base::err(std::string("stopped"))), record);
  EXPECT_FALSE(failed);
  EXPECT_EQ(recorded, std::vector<std::string>{"stopped"});
}

TEST(SeamCheck, RemovesRepeatsThePieceHasNoTimeFor) {
  struct Case {
    const char* name;
    std::vector<SeamPiece> pieces;
    std::vector<std::string> texts;
    std::vector<std::uint64_t> removed;
    std::uint64_t total;
  };
  const std::string first = "en to tre fire fem seks sju åtte";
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
  for (auto c : cases) {
    const SeamOutcome got = seam_check(c.pieces);
    std::vector<std::string> texts;
    for (const auto& p : c.pieces) texts.push_back(p.text);
    EXPECT_EQ(texts, c.texts) << c.name;
    EXPECT_EQ(got.removed_words, c.removed) << c.name;
    EXPECT_EQ(got.total, c.total) << c.name;
  }
}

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

  for (const Mode mode : {Mode::Timestamps, Mode::Default}) {
    for (const RunOptions& given : {app, with_family}) {
      const RunOptions got = piece_run_options(given, mode);
      EXPECT_EQ(got.timestamps, mode == Mode::Default ? TimestampKind::None : TimestampKind::Word);
      EXPECT_EQ(got.language, "nb");
      ASSERT_TRUE(got.family);
      const auto& w = std::get<WhisperRunOptions>(*got.family);
      EXPECT_EQ(w.temperature, 0.0f);
      EXPECT_EQ(w.temperature_inc, 0.0f);
      EXPECT_EQ(w.initial_prompt, given.family ? std::optional<std::string>("ord") : std::nullopt);
    }
  }
}

}  // namespace
}  // namespace vimse
