// The pure steps of a turn: participants, the term list, the transcript file and its paragraphs,
// the silence check, the start frame of a paragraph and who spoke it.
#include "4_product/mote/jobb/steps.hpp"
#include "4_product/mote/store.hpp"
#include "4_product/mote/jobb/tests/job_fixture.hpp"
#include "4_product/mote/jobb/transcript_file.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {
namespace {

using referat::Deltaker;
using testing::write_track;
namespace fs = std::filesystem;

// The text mixes line ends, bullets and separators on purpose. A comma, a colon or a spaced dash
// parts the name from the role, several bullets in a row are dropped together, and neither the
// blank line nor the line with an empty name ("• : x") gives an entry, so seven lines become five
// people.
TEST(MeetingParticipants, OneALineWithBulletsAndRoles) {
  const std::string text = "Ada Berg, leder\r\n- Tor Vik\n\n• : x\n- Eli – sekretær\n– Bo\n*-• Kari: referent";
  EXPECT_EQ(read_participants(text), (std::vector<Deltaker>{
                                          {"Ada Berg", "leder"}, {"Tor Vik", ""}, {"Eli", "sekretær"},
                                          {"Bo", ""}, {"Kari", "referent"}}));
  EXPECT_TRUE(read_participants("").empty());
  // The lines are the stored text's: a lone carriage return is a space, a direction override goes.
  EXPECT_EQ(read_participants("Ada\rBerg: leder\r\nTor \u202EVik"),
            (std::vector<Deltaker>{{"Ada Berg", "leder"}, {"Tor Vik", ""}}));
}

// The list carries over from call to call, so the order matters: the second "Haugland" is a
// duplicate only because the first call stored the word without its brackets and comma.
TEST(MeetingTerms, TheRuleOfNotableWords) {
  MeetingTermList terms;
  add_notable_term(terms, "(Haugland),");
  add_notable_term(terms, "Ola");          // a key of three characters
  add_notable_term(terms, "Haugland");     // already there
  add_notable_term(terms, "haugland");     // the duplicate test is exact
  add_notable_term(terms, "—");            // nothing left
  add_notable_term(terms, "forskjellige"); // a common word
  EXPECT_EQ(terms, (MeetingTermList{"Haugland", "haugland"}));

  // The name is taken word by word: "Ola" falls to the length rule and "Haugland" stays. Words
  // from the participants come before those from the second argument.
  const std::vector<Deltaker> people = {{"Ola Haugland", "leder"}};
  EXPECT_EQ(meeting_term_list(people, {"Oslo", "oslo", "Nye Oslo", "", "Ålesund"}),
            (MeetingTermList{"Haugland", "Ålesund"}))
      << "«Oslo» is offered but its key has four characters; «oslo» and «Nye Oslo» are not offered";
  // The expected list is built with add_notable_term instead of being written out, so the check
  // holds whether or not the vocabulary contains the name.
  MeetingTermList offered;
  add_notable_term(offered, "Trondheim");
  EXPECT_EQ(meeting_term_list({}, {"Trondheim", "trondheim", "Nye Trondheim"}), offered);
}

// The process id in the folder name keeps test runs at the same time out of each other's files.
TEST(MeetingTranscriptFile, LinesWithALineFeedEachAndOneForNone) {
  const fs::path dir = fs::temp_directory_path() / ("kv-mj1-transcript-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ASSERT_TRUE(write_transcript_file(dir, {}));
  EXPECT_EQ(testing::slurp(dir / "transkript.txt"), "\n");
  // Two short sentences stay in one paragraph and so give one line. The span covers both seconds
  // of audio, and the paragraph's time is that of its first word, 00:00.
  const auto segments = referat::minutes_source_text("Hei alle sammen. Vi starter.", {{0.0, 2.0, 2}}, 2.0);
  ASSERT_TRUE(write_transcript_file(dir, segments));
  EXPECT_EQ(testing::slurp(dir / "transkript.txt"), "[S0001 ~00:00] Hei alle sammen. Vi starter.\n");
  fs::remove_all(dir);
}

// Gives n numbered words with `end` directly after the last: words(3, ".") is "w0 w1 w2.", which
// counts as three words. The text has no mark inside it, so each call makes one sentence of a
// known length.
std::string words(std::size_t n, std::string_view end = "") {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i ? " w" : "w") + std::to_string(i);
  return out + std::string(end);
}

// The expected splits agree on one rule: a paragraph closes at the first sentence end where it has
// 35 words or more. One-word sentences split at 35, sentences of 12 words at 36 and sentences of 8
// words at 40.
TEST(MeetingTranscriptFile, TheParagraphRule) {
  std::string forty;
  // Forty sentences of one word each: the first paragraph takes 35 of them, which leaves the 5
  // words checked below.
  for (int i = 0; i < 40; ++i) forty += "Ja" + std::to_string(i) + ". ";
  auto by_forty = referat::minutes_source_text(forty, {}, 0);
  ASSERT_EQ(by_forty.size(), 2u);
  EXPECT_EQ(base::unicode::count_words(by_forty[1].text), 5u);

  // A sentence is not cut in the middle, so the first paragraph runs to all 50 words and the short
  // sentence starts the next.
  auto long_first = referat::minutes_source_text(words(50, ".") + " " + words(3, "."), {}, 0);
  ASSERT_EQ(long_first.size(), 2u);
  EXPECT_EQ(base::unicode::count_words(long_first[0].text), 50u);

  EXPECT_EQ(referat::minutes_source_text("Pris 3.5 kr.Neste", {}, 0).size(), 1u) << "no white space after the mark";

  // 100 timed words against 50: the paragraph after 40 words takes the time at index 80.
  std::string fifty;
  // Five sentences of 8 words reach 32 words after the fourth and 40 after the fifth, where the
  // paragraph closes. The last 10 words form the second one.
  for (int s = 0; s < 5; ++s) fifty += words(8, ". ");
  fifty += words(5, ". ") + words(5, ".");
  // The span gives each timed word one second, so index 80 is at 80 s, written 01:20.
  auto scaled = referat::minutes_source_text(fifty, {{0.0, 100.0, 100}}, 0);
  ASSERT_EQ(scaled.size(), 2u);
  EXPECT_EQ(scaled[1].line.substr(0, 14), "[S0002 ~01:20]");

  // No spans, 600 s and 120 words: after 36 words, 180 s.
  std::string hundred_twenty;
  // Each word is given 600 / 120 = 5 s, and the third sentence ends at word 36, hence 36 * 5 = 180
  // s.
  for (int s = 0; s < 10; ++s) hundred_twenty += words(12, ". ");
  auto untimed = referat::minutes_source_text(hundred_twenty, {}, 600);
  // More paragraphs follow, at words 72 and 108, so only a lower bound is asserted before the
  // second one is read.
  ASSERT_GE(untimed.size(), 2u);
  EXPECT_EQ(untimed[1].line.substr(0, 14), "[S0002 ~03:00]");

  // Fractions of a second are cut, not rounded: 3725.9 s is 62 minutes and 5 seconds. Minutes run
  // on past 59 with no hour part, and the number is padded to four digits but may grow beyond
  // them.
  EXPECT_EQ(referat::segment_line(1, 3725.9, "x"), "[S0001 ~62:05] x");
  EXPECT_EQ(referat::segment_line(10000, 0, "x").substr(0, 7), "[S10000");
}

// The check must look at single samples, not at an average: one sample of 4 among a million zeros
// already makes the recording not silent, and the sign does not matter.
TEST(MeetingSilence, ThreeIsQuietFourIsNot) {
  const fs::path dir = fs::temp_directory_path() / ("kv-mj1-silence-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    std::int16_t sample;
    bool silent;
  };
  for (const Case& c : {Case{0, true}, Case{3, true}, Case{-3, true}, Case{4, false}, Case{-4, false}}) {
    std::vector<std::int16_t> samples(1'000'000, 0);
    // A chunk holds at most 960,000 samples, so this one lies in the second chunk and is found
    // only if the check reads on past the first.
    samples[999'000] = c.sample;
    write_track(dir / "mikrofon.wav", samples);
    auto audio = open_meeting_audio(dir);
    ASSERT_TRUE(audio);
    EXPECT_EQ(mixed_recording_is_silent(*audio), c.silent) << c.sample;
  }
  // A track without samples still opens, and a recording with nothing in it counts as silent.
  write_track(dir / "mikrofon.wav", {});
  auto empty = open_meeting_audio(dir);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(mixed_recording_is_silent(*empty));
  fs::remove_all(dir);
}

TEST(MeetingSpeakers, StartFramesAndTheClearLead) {
  // A level frame is 480 samples, or 30 ms, so 90 s is frame 90 / 0.03 = 3000.
  EXPECT_EQ(segment_start_frame("[S0003 ~01:30] Ja", 1'000'000), 3000u);
  EXPECT_EQ(segment_start_frame("[S0003 ~01:30] Ja", 2000), 2000u) << "capped at the envelopes' length";
  EXPECT_EQ(segment_start_frame("[S0003] Ja", 100), 0u);
  // The 30 seconds still count when the minutes cannot be read: 30 / 0.03 = 1000.
  EXPECT_EQ(segment_start_frame("[S0003 ~x:30] Ja", 100'000), 1000u) << "a part that is no number is left out";
  // Without the brackets the line has no tag, and the time in it is ignored.
  EXPECT_EQ(segment_start_frame("S0003 ~01:00 Ja", 100'000), 0u);

  struct Case {
    std::uint64_t user, other;
    std::optional<std::string_view> speaker;
  };
  // Both the amount and the lead count: 9/0 names nobody although only one side is heard, while
  // 10/0 does. With ten in all, 6/4 is lead enough.
  for (const Case& c : {Case{9, 0, std::nullopt}, Case{10, 0, "deg"}, Case{3, 12, "andre"}, Case{6, 4, "deg"},
                        Case{5, 4, std::nullopt}, Case{0, 10, "andre"}})
    EXPECT_EQ(speaker_for(c.user, c.other), c.speaker) << c.user << "/" << c.other;
}

// A paragraph's frames run from its own start to the start of the next, and the last one's to the
// end of the envelopes. Here that gives S0002 frames 0 to 19 and S0010 frames 20 to 39.
TEST(MeetingSpeakers, TheFileGivesEachParagraphItsSide) {
  // 40 frames: the user speaks in 0..19, the other side in 20..39.
  std::vector<float> mic(40, 0.0f), sys(40, 0.0f);
  for (int f = 0; f < 20; ++f) mic[f] = 0.5f;
  for (int f = 20; f < 40; ++f) sys[f] = 0.5f;
  // "00:0.6" reads as 0.6 s, frame 20.
  const std::vector<referat::TranscriptSegment> segments = {{"S0002", "[S0002 ~00:00] a", "a"},
                                                            {"S0010", "[S0010 ~00:0.6] b", "b"}};
  EXPECT_EQ(speakers_json(mic, sys, segments), R"({"versjon":1,"segmenter":{"S0002":"deg","S0010":"andre"},"andre":0})");
  // Without levels no side can be named. Such a paragraph is left out of the object, not written
  // with an empty value.
  EXPECT_EQ(speakers_json({}, {}, segments), R"({"versjon":1,"segmenter":{},"andre":0})");

  const fs::path dir = fs::temp_directory_path() / ("kv-mj1-speakers-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // 100 frames: quiet for the first 30 (the 20th percentile is silence), then the user speaks.
  std::vector<std::int16_t> speech(48000, 9000);
  // Frame 30 starts at sample 14,400. S0002 covers frames 0 to 19, all quiet, and so is missing
  // from the file expected at the end; S0010 runs from frame 20 and has 70 frames of speech, which
  // makes it "deg".
  std::fill(speech.begin(), speech.begin() + 30 * 480, 0);
  write_track(dir / "mikrofon.wav", speech);
  assign_speakers(dir, segments);
  EXPECT_FALSE(fs::exists(dir / "talere.json")) << "no system track";
  // A silent system track is enough: what the step needs is that both files open, not that both
  // have sound.
  write_track(dir / "system.wav", std::vector<std::int16_t>(48000, 0));
  // A file that is already there is not overwritten, so it has to be removed before the last call
  // can write a new one.
  testing::spit(dir / "talere.json", "kept");
  assign_speakers(dir, segments);
  EXPECT_EQ(testing::slurp(dir / "talere.json"), "kept");
  fs::remove(dir / "talere.json");
  assign_speakers(dir, segments);
  EXPECT_EQ(testing::slurp(dir / "talere.json"), R"({"versjon":1,"segmenter":{"S0010":"deg"},"andre":0})");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kvisl::mote
