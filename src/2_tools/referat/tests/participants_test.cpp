#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2_tools/referat/participants.hpp"

namespace {

using namespace kvisl::referat;
using Words = std::vector<std::string>;

TEST(Participants, Entries) {
  const ParticipantEntry e = participant_entry({"Kari Li-Nordmann", "Rådmann og leder av utvalget"});
  EXPECT_EQ(e.navn, "Kari Li-Nordmann");
  EXPECT_EQ(e.name_words, (WordSet{"kari", "nordmann"}));  // «li» has two characters
  EXPECT_EQ(e.role_stems, (WordSet{"rådmann", "utvalget"}));
  // Counted in characters: «Åse» has three (four bytes), «Ås» two.
  EXPECT_EQ(participant_entry({"Åse Ås", ""}).name_words, (WordSet{"åse"}));
  EXPECT_EQ(participant_entry({"Ola", "økonom"}).role_stems, (WordSet{"økonom"}));
  EXPECT_EQ(participant_entry({"Ola", "Kommunestyremedlem og varaordfører"}).role_stems, (WordSet{"varaordfører"}));
  EXPECT_TRUE(participant_entry({"Ola", "bisitter for rådmannen"}).role_stems.empty());
  // The substring test keeps its case; the general word is still left out.
  EXPECT_EQ(participant_entry({"Ola", "Bisitter for rådmannen"}).role_stems, (WordSet{"rådmannen"}));
}

TEST(Participants, KnownWords) {
  Navneliste names;
  names.deltakere = {{"Kari Nordmann", "Rådmann"}, {"Per", ""}};
  names.steder = {"Nye Bølgen"};
  names.organisasjoner = {"NAV"};
  names.saker = {"sak 12"};
  names.rettenavn = {"Li"};
  EXPECT_EQ(known_words(names), (WordSet{"kari", "nordmann", "rådmann", "per", "nye", "bølgen", "nav", "sak", "12", "li"}));
}

TEST(Participants, MentionedParticipants) {
  const std::vector<ParticipantEntry> entries{
      participant_entry({"Kari Nordmann", "Rådmann"}),
      participant_entry({"Per Nordmann", "Økonomisjef"}),
      participant_entry({"Ola Hansen", ""}),
  };
  const struct {
    const char* text;
    std::vector<Mention> mentions;
  } cases[] = {
      {"", {}},
      {"...", {}},
      // A role stem matches with a definite ending, not in the middle of a word.
      {"Rådmannen la fram saken", {{0, {"rådmannen"}}}},
      {"Den nye assisterende-rådmann", {{0, {"rådmann"}}}},  // «-» splits the word
      {"Viserådmannen svarte", {}},
      // A possessive of a name is not the name.
      {"Karis forslag", {}},
      {"Kari og Kari igjen", {{0, {"kari", "kari"}}}},
      // A shared name word reports both.
      {"Nordmann sendte det", {{0, {"nordmann"}}, {1, {"nordmann"}}}},
      {"Økonomisjefens notat og Ola", {{1, {"økonomisjefens"}}, {2, {"ola"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(mentioned_participants(c.text, entries), c.mentions) << c.text;
  EXPECT_TRUE(mentioned_participants("Kari", {}).empty());
}

TEST(Participants, IsCovered) {
  const ParticipantEntry e = participant_entry({"Kari Nordmann", "Rådmann"});
  EXPECT_TRUE(is_covered(e, {"hei", "kari"}));
  EXPECT_TRUE(is_covered(e, {"rådmannens"}));
  EXPECT_FALSE(is_covered(e, {"karis", "rådman"}));
  EXPECT_FALSE(is_covered(e, {}));
}

}  // namespace
