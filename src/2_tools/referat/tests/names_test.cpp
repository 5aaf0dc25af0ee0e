#include <gtest/gtest.h>

#include "2_tools/referat/name_fix.hpp"
#include "2_tools/referat/name_list.hpp"
#include "vocabulary.hpp"

namespace {

using namespace kvisl::referat;

TEST(NameList, TextBlock) {
  EXPECT_EQ(name_list_text({}), "Møte: ");
  Navneliste names;
  names.mote = "Styremøte";
  names.deltakere = {{"Åse Øren", "leder"}, {"Per", ""}};
  EXPECT_EQ(name_list_text(names), "Møte: Styremøte\nDeltakere (fra innkallingen):\n- Åse Øren: leder\n- Per: ");
  names.steder = {"Tromsø", "Bodø", "Alta"};
  names.organisasjoner = {"Kommunen"};
  names.saker = {"Budsjett", ""};
  names.rettenavn = {"Skoglen", "Tordis"};
  EXPECT_EQ(name_list_text(names),
            "Møte: Styremøte\nDeltakere (fra innkallingen):\n- Åse Øren: leder\n- Per: \nSteder: Tromsø; Bodø; Alta\n"
            "Organisasjoner: Kommunen\nSaker: Budsjett; ");
  names.deltakere.clear();
  EXPECT_EQ(name_list_text(names), "Møte: Styremøte\nSteder: Tromsø; Bodø; Alta\nOrganisasjoner: Kommunen\nSaker: Budsjett; ");
}

TEST(NameList, Json) {
  auto names = base::json::from_str<Navneliste>(
      R"({"mote":"M","deltakere":[{"navn":"Åse"},{"navn":"Per","rolle":"sekretær","x":1}],"rettenavn":["Skoglen"],"annet":true})");
  ASSERT_TRUE(names);
  EXPECT_EQ(names->mote, "M");
  ASSERT_EQ(names->deltakere.size(), 2u);
  EXPECT_EQ(names->deltakere[0], (Deltaker{"Åse", ""}));
  EXPECT_EQ(names->deltakere[1].rolle, "sekretær");
  EXPECT_EQ(names->rettenavn, std::vector<std::string>{"Skoglen"});
  EXPECT_TRUE(base::json::from_str<Navneliste>("{}"));
  EXPECT_FALSE(base::json::from_str<Navneliste>(R"({"deltakere":[{"rolle":"leder"}]})"));
}

TEST(NameKeys, FoldSoundexEdgesCandidates) {
  EXPECT_EQ(name_fold_key("Tromsø Ålesund-Bø"), "tromsoalesundbo");
  EXPECT_EQ(name_fold_key("Ærlig Çelik-Ñúñez ÿð÷þ ß O'Brien 42 Σ"), "aerligceliknunezyobrien42");
  const struct {
    const char* key;
    const char* code;
  } codes[] = {{"bergen", "B625"}, {"oslo", "O240"}, {"tromso", "T652"}, {"ashcraft", "A261"},
               {"tymczak", "T522"}, {"pfister", "P236"}, {"a1b", "A100"},   {"123", ""},
               {"", ""}};
  for (const auto& c : codes) EXPECT_EQ(soundex_code(c.key), c.code) << c.key;

  EXPECT_EQ(split_word_edges("(Kristofer,"), (WordEdges{"(", "Kristofer", ","}));
  EXPECT_EQ(split_word_edges("«hei»."), (WordEdges{"«", "hei", "»."}));
  EXPECT_EQ(split_word_edges("e-post"), (WordEdges{"", "e-post", ""}));
  EXPECT_EQ(split_word_edges("_x_"), (WordEdges{"", "_x_", ""}));
  EXPECT_EQ(split_word_edges("..."), (WordEdges{"...", "", ""}));

  const auto candidates = name_candidates({"Ola", "K.B.", "Anne Marie", "Øystein", "Bent"});
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].name, "Anne Marie");
  EXPECT_EQ(candidates[0].key, "annemarie");
  EXPECT_EQ(candidates[1].key, "oystein");
}

TranscriptSegment seg(std::string sid, std::string text) {
  return TranscriptSegment{sid, "[" + sid + " ~01:02] " + text, std::move(text)};
}

TEST(NameFixes, CorrectionTable) {
  // Mid-sentence the vocabulary does not hold a capitalised word back; at a sentence start it does.
  ASSERT_TRUE(kvisl_text::is_vocabulary_word("skolen"));
  const std::vector<std::string> names = {"Kristoffer Haugland", "Kristoffer", "Skoglen", "Tordis", "Tonje",
                                          "Anne Marie",          "Siri Bjørnstad", "Ola",   "Karin Nilsen"};
  const struct {
    const char* text;
    const char* fixed;
    const char* from;  // "" when nothing changes
    const char* to;
    double distance;
  } cases[] = {
      {"møtet med (Kristofer Haugland), og", "møtet med (Kristoffer Haugland), og", "(Kristofer Haugland),",
       "Kristoffer Haugland", 0.017},
      {"takk Kristofer, Haugland", "takk Kristoffer, Haugland", "Kristofer,", "Kristoffer", 0.03},
      {"vi snakket med Skolen i går", "vi snakket med Skoglen i går", "Skolen", "Skoglen", 0.143},
      {"Skolen er stengt", "Skolen er stengt", "", "", 0},
      {"Sak: Skolen", "Sak: Skolen", "", "", 0},
      {"Ferdig. Skolen", "Ferdig. Skolen", "", "", 0},
      {"spør kristofer haugland", "spør kristofer haugland", "", "", 0},
      {"spør KristofferHaugland nå", "spør KristofferHaugland nå", "", "", 0},
      {"det var Annemarie sin", "det var Annemarie sin", "", "", 0},
      {"hos Siri Bjørnstads kontor", "hos Siri Bjørnstads kontor", "", "", 0},
      {"hos Kristoffers bil", "hos Kristoffers bil", "", "", 0},
      // A listed name with up to two more letters is already right; with three it is a near match.
      {"hos Kristofferen bil", "hos Kristofferen bil", "", "", 0},
      // A listed name with a longer ending of its own keeps it; a genitive s is kept on a tie.
      {"hos Kristofferens bil", "hos Kristofferens bil", "", "", 0},
      {"hos Siri Bjørnstas kontor", "hos Siri Bjørnstads kontor", "Siri Bjørnstas", "Siri Bjørnstad", 0.023},
      // A word in lower case after a name is none of its words.
      {"Vi var på Kristoffers kontor i dag.", "Vi var på Kristoffers kontor i dag.", "", "", 0},
      // A corrected name keeps its genitive.
      {"fikk Kari Nilsens svar.", "fikk Karin Nilsens svar.", "Kari Nilsens", "Karin Nilsen", 0.027},
      {"fikk Karin Nilsens svar.", "fikk Karin Nilsens svar.", "", "", 0},
      {"og Bordis kom", "og Tordis kom", "Bordis", "Tordis", 0.167},
      {"og Bonje kom", "og Bonje kom", "", "", 0},
      {"og Tonja kom", "og Tonje kom", "Tonja", "Tonje", 0.06},
      {"og Tanga kom", "og Tanga kom", "", "", 0},
      {"og Tanja kom", "og Tonje kom", "Tanja", "Tonje", 0.12},
      {"hei   på  deg", "hei på deg", "", "", 0},
      {"", "", "", "", 0},
  };
  for (const auto& c : cases) {
    const auto [segs, fixes] = correct_names_in_transcript({seg("S0003", c.text)}, names);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].text, c.fixed) << c.text;
    EXPECT_EQ(segs[0].line, "[S0003 ~01:02] " + std::string(c.fixed)) << c.text;
    EXPECT_EQ(segs[0].sid, "S0003");
    if (*c.from == '\0') {
      EXPECT_TRUE(fixes.empty()) << c.text << " -> " << fixes[0].to;
      continue;
    }
    ASSERT_EQ(fixes.size(), 1u) << c.text;
    EXPECT_EQ(fixes[0], (NameFix{"S0003", c.from, c.to, c.distance})) << c.text;
  }
}

TEST(NameFixes, AWordThatIsNotTheListedNamesOwnPartIsKept) {
  // The list holds the full name only, so no shorter listed name vouches for the words.
  const std::vector<std::string> names = {"Kristoffer Haugland", "Siri Bjørnstad"};
  const struct {
    const char* text;
    const char* fixed;
  } cases[] = {
      {"Kristoffer Bergen har svart.", "Kristoffer Bergen har svart."},
      {"Møtet med Kristoffer Blant annet gikk fint.", "Møtet med Kristoffer Blant annet gikk fint."},
      {"Vi var på Kristoffers kontor i dag.", "Vi var på Kristoffers kontor i dag."},
      // A word in lower case after a name is none of its words, however close.
      {"Vi var hos Kristofer haugland i dag.", "Vi var hos Kristofer haugland i dag."},
      // Each word near its own: corrected.
      {"Vi var hos Kristofer Haugland i dag.", "Vi var hos Kristoffer Haugland i dag."},
      {"hos Siri Bjørnstas kontor", "hos Siri Bjørnstads kontor"},
  };
  for (const auto& c : cases) {
    const auto [segs, fixes] = correct_names_in_transcript({seg("S0001", c.text)}, names);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].text, c.fixed) << c.text;
  }
}

TEST(NameFixes, EachWordOfARunIsSetAgainstTheNamesOwn) {
  const struct {
    std::vector<std::string> names;
    const char* text;
    const char* fixed;
  } cases[] = {
      // Another last name, far from the listed one's though the whole keys sound alike.
      {{"Marit Solberg"}, "Marit Solbakken sender tilbudet.", "Marit Solbakken sender tilbudet."},
      {{"Marit Solberg"}, "Marit Solbert sender tilbudet.", "Marit Solberg sender tilbudet."},
      // The genitive s is the speaker's: the last word is set against the name without it.
      {{"Siri Lund"}, "hos Siri Londs kontor", "hos Siri Lunds kontor"},
      // A run that joins or splits the name's words has no word to set against each of the name's:
      // the whole key's distance stands.
      {{"Anne Marie Hansen"}, "møtte Annemari Hansen i dag", "møtte Anne Marie Hansen i dag"},
      {{"Annemarie Hansen"}, "møtte Anne Mari Hansen i dag", "møtte Annemarie Hansen i dag"},
  };
  for (const auto& c : cases) {
    const auto [segs, fixes] = correct_names_in_transcript({seg("S0001", c.text)}, c.names);
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].text, c.fixed) << c.text;
  }
}

TEST(NameFixes, ListOrderSegmentsAndLines) {
  {
    // Two names as near: the earlier in the list is used.
    const auto [segs, fixes] = correct_names_in_transcript({seg("S0001", "og Tonji kom")}, {"Tonje", "Tonja"});
    EXPECT_EQ(segs[0].text, "og Tonje kom");
  }
  {
    // No candidates: the segments come back exactly, white space and all.
    const std::vector<TranscriptSegment> in = {seg("S0001", "og  Bordis   kom"), {"S0002", "rar linje", "rar  linje"}};
    for (const auto& names : {std::vector<std::string>{}, std::vector<std::string>{"Ola", "Bent", "K.B."}}) {
      const auto [segs, fixes] = correct_names_in_transcript(in, names);
      EXPECT_EQ(segs, in);
      EXPECT_TRUE(fixes.empty());
    }
  }
  {
    // Changes come in segment order; an empty text keeps its tag; a line without "]" gets one
    // built from the id instead of keeping its old text.
    const std::vector<TranscriptSegment> in = {seg("S0001", "og Bordis kom"), seg("S0002", ""),
                                               {"S0003", "S0003 Bordis sa og Bordis", "Bordis sa og Bordis"}};
    const auto [segs, fixes] = correct_names_in_transcript(in, {"Tordis"});
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[0].line, "[S0001 ~01:02] og Tordis kom");
    EXPECT_EQ(segs[1].line, "[S0002 ~01:02] ");
    EXPECT_EQ(segs[2].line, "[S0003] Tordis sa og Tordis");
    ASSERT_EQ(fixes.size(), 3u);
    EXPECT_EQ(fixes[0].sid, "S0001");
    EXPECT_EQ(fixes[1].sid, "S0003");
    EXPECT_EQ(fixes[2].sid, "S0003");
  }
}

}  // namespace
