// A meeting's transcript read with its speakers: the accepted and skipped lines, the strict
// speaker file whose every fault loses all speakers but no line, the speakers' colours and the
// labels of generated texts.
#include "4_product/mote/tests/meetings_fixture.hpp"
#include "4_product/mote/transcript_view.hpp"

namespace kvisl::mote {
namespace {

namespace fs = std::filesystem;
using testing::spit;

// folder() can be called again within a test, as create_directories accepts a directory that is
// already there.
class TranscriptView : public testing::MeetingsApp {
 protected:
  fs::path folder() {
    const fs::path dir = meeting("20250305-140500-ab12");
    fs::create_directories(dir);
    return dir;
  }
};

TEST_F(TranscriptView, TaggedLinesBecomeLinesWithTheirSpeakers) {
  const fs::path dir = folder();
  // Neither file exists yet, so the missing transcript alone gives the empty result.
  EXPECT_TRUE(read_meeting_transcript(dir).empty()) << "no transcript yet";
  // Seven lines go in and four come out. A tag without a time, a CRLF ending, leading blanks, an
  // empty text and a missing space after the bracket are all accepted; the blank line, the X1 tag
  // and the S0006 line without brackets are skipped.
  spit(dir / "transkript.txt",
       "[S0003 ~01:05:12] Takk\n"
       "[S0004] Ja\r\n"
       "   [S0005 ~00:40]   \n"
       "\n"
       "[X1 ~00:01] tekst\n"
       "S0006 ~00:02 tekst\n"
       "[S0007 ~00:50]Rett på\n");
  // S9999 has no line and so changes nothing, while S0004 and S0005 have no entry and keep an
  // empty speaker. The blank after the closing brace is no fault, unlike the x in the broken list.
  spit(dir / "talere.json", R"({"versjon":1,"segmenter":{"S0003":"andre","S0007":"deg","S9999":"andre-2"},"andre":1} )");
  const std::vector<Replikk> lines = read_meeting_transcript(dir);
  EXPECT_EQ(lines, (std::vector<Replikk>{{"01:05:12", "Takk", "S0003", "andre"},
                                          {"", "Ja", "S0004", ""},
                                          {"00:40", "", "S0005", ""},
                                          {"00:50", "Rett på", "S0007", "deg"}}));

  // Every fault of the speaker file voids it whole; the lines stay.
  const char* broken[] = {
      R"({"segmenter":{"S0003":"andre"},"segmenter":{"S0007":"deg"}})",
      R"({"versjon":-1,"segmenter":{"S0003":"andre"}})",
      R"({"versjon":1.5,"segmenter":{"S0003":"andre"}})",
      R"({"andre":4294967296,"segmenter":{"S0003":"andre"}})",
      R"({"segmenter":{"S0003":7}})",
      R"({"segmenter":{"S0003":"andre","S0003":"deg"}})",
      R"({"segmenter":{"S0003":"andre"}} x)",
      R"(["S0003"])",
      "ikke json",
  };
  // Only the speaker file is rewritten each round, so the same four lines must come back. The
  // count 4294967296 is one more than 32 unsigned bits can hold.
  for (const char* text : broken) {
    spit(dir / "talere.json", text);
    const std::vector<Replikk> read = read_meeting_transcript(dir);
    ASSERT_EQ(read.size(), 4u) << text;
    for (const Replikk& line : read) EXPECT_EQ(line.taler, "") << text;
  }
  spit(dir / "talere.json", R"({"andre":4294967295,"ekstra":[1,2],"segmenter":{"S0003":"andre"}})");
  EXPECT_EQ(read_meeting_transcript(dir)[0].taler, "andre") << "the largest count and unknown keys are fine";
}

TEST_F(TranscriptView, SpeakersTakeTheirColoursAndNames) {
  // Only the speaker varies, since build_speaker_list reads no other field of a line.
  const auto lines_of = [](std::vector<std::string> speakers) {
    std::vector<Replikk> lines;
    for (std::string& s : speakers) lines.push_back(Replikk{"", "", "S", std::move(s)});
    return lines;
  };
  // The user speaks second but is listed first with colour 0 and uses up no turn, so andre gets 1.
  EXPECT_EQ(build_speaker_list(lines_of({"andre", "deg", "andre", ""}), std::nullopt),
            (std::vector<Taler>{{"deg", "", 0}, {"andre", "", 1}}));
  // The sixth speaker starts the five colours over at 1, not at the user's 0. An empty name map
  // gives the same empty names as no map.
  EXPECT_EQ(build_speaker_list(lines_of({"andre-1", "andre-2", "andre-3", "andre-4", "andre-5", "andre-6", "andre-7"}),
                               std::map<std::string, std::string>{}),
            (std::vector<Taler>{{"andre-1", "", 1},
                                {"andre-2", "", 2},
                                {"andre-3", "", 3},
                                {"andre-4", "", 4},
                                {"andre-5", "", 5},
                                {"andre-6", "", 1},
                                {"andre-7", "", 2}}));
  // Andre and andre are two speakers with a colour each, and only the exact id gets Kari. The name
  // for x adds no speaker, because no line has that id.
  EXPECT_EQ(build_speaker_list(lines_of({"Andre", "andre", "deg"}),
                               std::map<std::string, std::string>{{"andre", "Kari"}, {"deg", "Tor"}, {"x", "Ola"}}),
            (std::vector<Taler>{{"deg", "Tor", 0}, {"Andre", "", 1}, {"andre", "Kari", 2}}))
      << "ids compare exactly";
  EXPECT_TRUE(build_speaker_list({}, std::nullopt).empty());

  // A name of blanks counts as none and the id decides. An id of just "andre-" leaves the label
  // with its trailing space.
  const std::pair<std::pair<const char*, const char*>, const char*> labels[] = {
      {{"deg", "  Tor "}, "Tor"}, {{"deg", ""}, "Du"},       {{"deg", " \t"}, "Du"}, {{"andre-3", ""}, "Andre 3"},
      {{"andre-", ""}, "Andre "}, {{"andre", ""}, "Andre"},  {{"S0001", ""}, ""},    {{"andre", "Kari"}, "Kari"},
  };
  for (const auto& [in, out] : labels) EXPECT_EQ(speaker_label(in.first, in.second), out) << in.first;
}

}  // namespace
}  // namespace kvisl::mote
