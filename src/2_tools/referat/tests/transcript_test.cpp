/*
 * Checks the path from raw transcript text to stamped segments and back to lines. Existing lines
 * are parsed one at a time, from a whole text or from a line source, with anything that is not a
 * segment line skipped. Plain text is instead split into sentences, gathered into blocks and
 * stamped with a number and an estimated start time. The time cases pin down how word positions
 * map to seconds, also when the recorded times are not usable numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "2_tools/referat/transcript.hpp"

namespace {

using namespace kvisl::referat;

// Puts single spaces between the words and none at the end, so adding a full stop makes one
// sentence of exactly n words.
std::string repeat_word(std::size_t n, std::string_view word = "ord") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    out += word;
  }
  return out;
}

TEST(TranscriptParse, LineTable) {
  // White space around the line is removed, also a carriage return, while spacing after the label
  // stays in the kept line but not in the text. The time is optional; the brackets and an S with a
  // number are not.
  const struct {
    const char* line;
    const char* sid;  // nullptr: not a segment line
    const char* text;
    const char* kept;  // the line as the segment keeps it
  } cases[] = {
      {"[S0007 ~03:12] Vi går videre til neste sak.", "S0007", "Vi går videre til neste sak.",
       "[S0007 ~03:12] Vi går videre til neste sak."},
      {"   [S0001 ~00:00]   hei  \r", "S0001", "hei", "[S0001 ~00:00]   hei"},
      {"[S12] hei", "S12", "hei", "[S12] hei"},
      {"[S0003 ~01:05]", "S0003", "", "[S0003 ~01:05]"},
      {"[X1 ~00:01] hei", nullptr, "", ""},
      {"S1 hei", nullptr, "", ""},
      {"# Transkript", nullptr, "", ""},
      {"", nullptr, "", ""},
  };
  for (const auto& c : cases) {
    const auto seg = parse_transcript_line(c.line);
    ASSERT_EQ(seg.has_value(), c.sid != nullptr) << c.line;
    // Rows that are no segment have a null sid, which must not reach the comparisons below.
    if (!seg) continue;
    EXPECT_EQ(seg->sid, c.sid);
    EXPECT_EQ(seg->text, c.text);
    EXPECT_EQ(seg->line, c.kept);
  }
}

TEST(TranscriptParse, TextAndLineSource) {
  // Holds a heading, a blank line, an indented line with a Windows line ending and a stray last
  // line; two segments remain.
  const std::string text = "Møte 12. mars\n[S0001 ~00:00] Hei alle\n\n  [S0002 ~00:14] Første sak\r\nstray\n";
  const auto segs = parse_transcript_lines(text);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].sid, "S0001");
  EXPECT_EQ(segs[1].text, "Første sak");

  // The same walk over a line source, one segment at a time.
  std::vector<std::string> lines = {"heading", "[S0001 ~00:00] Hei alle", "", "[S0002 ~00:14] Første sak"};
  std::size_t at = 0;
  // Holds `at` by reference, so each call moves on one line; an empty optional marks the end.
  const LineSource next = [&]() -> std::optional<std::string> {
    if (at == lines.size()) return std::nullopt;
    return lines[at++];
  };
  // The headings differ and the second line has no indent or carriage return here, yet the
  // segments are equal, because lines are kept trimmed.
  EXPECT_EQ(next_transcript_line(next), segs[0]);
  EXPECT_EQ(next_transcript_line(next), segs[1]);
  EXPECT_EQ(next_transcript_line(next), std::nullopt);

  // No segments still give one line break, and reading that back gives no segments again.
  EXPECT_EQ(join_segment_texts({}), "\n");
  EXPECT_TRUE(parse_transcript_lines(join_segment_texts({})).empty());
  EXPECT_EQ(join_segment_texts({segs[0]}), "[S0001 ~00:00] Hei alle\n");
  EXPECT_EQ(parse_transcript_lines(join_segment_texts(segs)), segs);
}

TEST(TranscriptTags, LineTagAndContextWindow) {
  EXPECT_EQ(line_tag("[S0012 ~03:41] Vi går videre"), "03:41");
  EXPECT_EQ(line_tag("[S0003 ~75:30] Ja"), "75:30");
  EXPECT_EQ(line_tag("[S0003] Ja"), "");
  EXPECT_EQ(line_tag("S0003 ~01:00 Ja"), "");

  std::vector<TranscriptSegment> segs;
  for (int i = 0; i < 10; ++i) segs.push_back({"S" + std::to_string(i), "", std::to_string(i)});
  // The window runs from centre - 2 up to but not including centre + 2: two before, the centre
  // itself and one after. At the ends it is clipped, so centre 9 with 4 gives 5 to 9.
  EXPECT_EQ(context_window(segs, 5, 2), "3 4 5 6");
  EXPECT_EQ(context_window(segs, 0, 2), "0 1");
  EXPECT_EQ(context_window(segs, 9, 4), "5 6 7 8 9");
  EXPECT_EQ(context_window(segs, std::nullopt, 2), "");
  EXPECT_EQ(context_window({}, 0, 2), "");
}

TEST(TranscriptRepair, FullStopAfterConjunction) {
  // The stop goes only after certain conjunctions, in any case, and when exactly one space and a
  // suitable word follow. «Det» becomes lower case, while «Oslo» and the unknown «Xqzvbr» keep
  // their capital. Before «NRK» or a lone «I» the stop stays, as it does after «om».
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"hun sa at. Det er greit", "hun sa at det er greit"},
      {"vi kjørte og. Oslo var fint", "vi kjørte og Oslo var fint"},
      {"vi ble enige om. Det tar vi", "vi ble enige om. Det tar vi"},
      {"for å. Se på det", "for å se på det"},
      {"Og. Det", "Og det"},
      {"og. NRK", "og. NRK"},
      {"og. I", "og. I"},
      {"FORDI. Vi kan", "FORDI vi kan"},
      {"men. Xqzvbr kom", "men Xqzvbr kom"},
      {"sa at.  Det", "sa at.  Det"},
  };
  for (const auto& c : cases) EXPECT_EQ(fix_transcript_words(c.in), c.out) << c.in;
}

TEST(TranscriptBuild, BlocksAndTimes) {
  const std::string sentence20 = repeat_word(19) + ".";
  {
    // Three sentences of 20 words: 40 words, then 20.
    const auto segs = minutes_source_text(sentence20 + " " + sentence20 + " " + sentence20, {}, 0.0);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].text, sentence20 + " " + sentence20);
    EXPECT_EQ(segs[1].text, sentence20);
    EXPECT_EQ(segs[0].line, "[S0001 ~00:00] " + segs[0].text);
    EXPECT_EQ(segs[1].sid, "S0002");
  }
  {
    // A sentence is not split, however long, so 50 words without a stop stay in one block.
    const auto segs = minutes_source_text(repeat_word(50), {}, 0.0);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].text, repeat_word(50));
  }
  // «Ja. Nei! Kanskje?» is three sentences; «Hva?!» ends only after its last mark.
  EXPECT_EQ(minutes_source_text("Ja. Nei! Kanskje?", {}, 0.0)[0].text, "Ja. Nei! Kanskje?");
  // Line breaks and blank lines between sentences become a single space.
  EXPECT_EQ(minutes_source_text("Ja.\n\n Nei", {}, 0.0)[0].text, "Ja. Nei");
  // Without words there is no block to stamp, even when a duration is given.
  EXPECT_TRUE(minutes_source_text("  \n ", {}, 60.0).empty());

  // Two sentences of 40 and 60 words: the second block starts after 40 words.
  const std::string text = repeat_word(40) + ". " + repeat_word(60) + ".";
  {
    // With no pieces the recording's length spreads the words: 40/100 of 600 s.
    const auto segs = minutes_source_text(text, {}, 600.0);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(line_tag(segs[1].line), "04:00");
  }
  {
    // 100 word times for 100 words: the time of word 40 (4 s a word).
    const auto segs = minutes_source_text(text, {{0.0, 400.0, 100}}, 0.0);
    EXPECT_EQ(line_tag(segs[1].line), "02:40");
  }
  {
    // 50 word times for 100 words: index 40 * 50 / 100 = 20, at 8 s a word.
    const auto segs = minutes_source_text(text, {{0.0, 400.0, 50}}, 0.0);
    EXPECT_EQ(line_tag(segs[1].line), "02:40");
    // Index 20 of 50 is the eleventh word of the second piece; a piece without words adds no time.
    const auto later = minutes_source_text(text, {{0.0, 100.0, 10}, {1000.0, 1000.0, 0}, {4530.9, 4530.9, 40}}, 0.0);
    // 4530.9 s is cut to 4530 s, which is 75 minutes and 30 seconds; minutes run on past 59.
    EXPECT_EQ(line_tag(later[1].line), "75:30");
  }
}

TEST(TranscriptBuild, TimesShownInTheTag) {
  // 50 words; the second block starts at word 40, and 50 word times index it directly.
  const std::string text = repeat_word(40) + ". " + repeat_word(10) + ".";
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A start that is negative or not finite counts as 0, and a span that is not finite as 0 length.
  // From -30 to -10 the span of 20 s is kept, so word 40 of 50 falls at 20 * 40 / 50 = 16 s. Huge
  // times stop at 1,000,000,000 s, shown as 16666666:40.
  const struct {
    const char* name;
    std::vector<TimedPiece> pieces;
    double duration;
    const char* tag;  // of the second block
  } cases[] = {
      {"75 minutes", {{4530.9, 4530.9, 50}}, 0.0, "75:30"},
      {"100 minutes", {{6000.0, 6000.0, 50}}, 0.0, "100:00"},
      {"a negative start", {{-30.0, -10.0, 50}}, 0.0, "00:16"},
      {"a NaN start", {{nan, 500.0, 50}}, 0.0, "06:40"},
      {"an infinite start", {{inf, 60.0, 50}}, 0.0, "00:48"},
      {"a NaN end", {{120.0, nan, 50}}, 0.0, "02:00"},
      {"an infinite end", {{120.0, inf, 50}}, 0.0, "02:00"},
      {"a minus-infinite start and an infinite end", {{-inf, inf, 50}}, 0.0, "00:00"},
      {"a start of 1e300", {{1e300, 1e300, 50}}, 0.0, "16666666:40"},
      {"ends that overflow", {{-1.7e308, 1.7e308, 50}}, 0.0, "00:00"},
      {"an infinite duration", {}, inf, "00:00"},
      {"a NaN duration", {}, nan, "00:00"},
      {"a duration of 1e300", {}, 1e300, "16666666:40"},
  };
  for (const auto& c : cases) {
    const auto segs = minutes_source_text(text, c.pieces, c.duration);
    // Stops here on a wrong count, since the next line reads the second segment.
    ASSERT_EQ(segs.size(), 2u) << c.name;
    EXPECT_EQ(line_tag(segs[1].line), c.tag) << c.name;
  }
}

TEST(TranscriptBuild, SegmentLine) {
  // 192 s is 3 minutes and 12 seconds. The number is padded to four digits but not cut when
  // longer, seconds are rounded down, and a negative time shows as zero.
  EXPECT_EQ(segment_line(7, 192.0, "Vi går videre til neste sak."), "[S0007 ~03:12] Vi går videre til neste sak.");
  EXPECT_EQ(segment_line(7, -5.0, "Ja"), "[S0007 ~00:00] Ja");
  EXPECT_EQ(segment_line(12345, 59.99, "Ja"), "[S12345 ~00:59] Ja");
}

TEST(TranscriptBuild, TenThousandthBlock) {
  std::string text;
  // Each sentence of 35 words fills a block of its own, so the count of blocks equals the count of
  // sentences.
  for (int i = 0; i < 10000; ++i) text += repeat_word(35) + ". ";
  const auto segs = minutes_source_text(text, {}, 0.0);
  ASSERT_EQ(segs.size(), 10000u);
  EXPECT_EQ(segs[9998].sid, "S9999");
  EXPECT_EQ(segs[9999].sid, "S10000");
  // With five digits in the label the tag is 15 characters long, one more than for the blocks
  // before it.
  EXPECT_EQ(segs[9999].line.substr(0, 15), "[S10000 ~00:00]");
}

}  // namespace
