/*
 * Checks the word stems used to compare texts, and the tests for shared subject matter and
 * decisions built on them. A text becomes a set of shortened words without its common small words,
 * and two texts are compared by how many stems they share relative to the smaller set. Near
 * duplicates and neighbouring sections rest on that same overlap.
 */
#include <gtest/gtest.h>

#include "2_tools/referat/stems.hpp"

namespace {

using namespace kvisl::referat;

TEST(Stems, StemSet) {
  // An ending is cut only if at least four characters remain, and a word stem holds at most six:
  // «Økonomiutvalget» ends as «økonom». Two-character words are dropped, but a number of two
  // digits stays.
  const struct {
    const char* text;
    StemSet stems;
  } cases[] = {
      {"Vi skal sende tilbudet til kommunen", {"send", "tilbud", "kommun"}},
      {"sendes", {"send"}},
      {"sender", {"send"}},
      {"mate", {"mate"}},  // cutting «e» would leave three characters
      {"2024", {"2024"}},
      {"12", {"12"}},
      {"ab", {}},
      {"x9", {}},
      {"1234567", {"1234567"}},  // digits are never shortened
      {"og det er vi som skal", {}},
      {"", {}},
      {"Søknadene", {"søknad"}},  // «ene» cut, characters counted, not bytes
      {"Året", {"året"}},         // «et» would leave «År»; «t» is no ending
      {"båtane", {"båtan"}},  // «ane» would leave three characters (four bytes)
      {"Økonomiutvalget", {"økonom"}},
  };
  for (const auto& c : cases) EXPECT_EQ(stem_set(c.text), c.stems) << c.text;
}

TEST(Stems, Overlaps) {
  EXPECT_EQ(overlap_count({"a", "b", "c"}, {"b", "c", "d", "e"}), 2u);
  // An empty set gives ratio 0, not a division by zero.
  const StemOverlap empty = stem_overlap({}, {"a"});
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(empty.ratio, 0.0);
  // The ratio is taken over the smaller set: 2 shared of 2 gives 1.0, although the larger set has
  // five.
  const StemOverlap o = stem_overlap({"a", "b", "c", "d", "e"}, {"a", "b"});
  EXPECT_EQ(o.count, 2u);
  EXPECT_DOUBLE_EQ(o.ratio, 1.0);

  EXPECT_FALSE(shares_a_stem("", "tilbudet sendes"));
  // Both texts consist of words that give no stem, so even identical texts share nothing.
  EXPECT_FALSE(shares_a_stem("og det", "og det"));
  EXPECT_TRUE(shares_a_stem("Vi sender tilbudet", "tilbudene"));
  EXPECT_FALSE(shares_a_stem("Vi sender tilbudet", "budsjettet"));

  // 3 shared of the smaller set's 4 (0.75): a near duplicate; 2 of 2 (ratio 1) is not.
  EXPECT_TRUE(near_duplicate_text("tilbud kommune budsjett skolen", "tilbudet kommunen budsjettet vedlegg rektor"));
  EXPECT_FALSE(near_duplicate_text("tilbud kommune", "tilbudet kommunen"));
  EXPECT_FALSE(near_duplicate_text("", "tilbudet kommunen budsjettet"));
}

TEST(Stems, DecisionStatementsAndMainClauses) {
  // A decision word inside a clause opened by «som» does not count, which is why two of the
  // sentences with «vedtatt» are false and the one without such a clause is true.
  const struct {
    const char* text;
    bool decision;
  } cases[] = {
      {"Budsjettet, som er vedtatt, ble presentert", false},
      {"Styret vedtok budsjettet", true},
      {"Det som allerede er vedtatt, står fast", false},
      {"Forslaget ble enstemmig vedtatt", true},
      {"Vi er enige om planen", true},
      {"Saken ble diskutert", false},
      {"Hun ble erklært inhabil", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_decision_statement(c.text), c.decision) << c.text;

  EXPECT_EQ(head_before_at("Hun sa at hun sender det"), "Hun sa");
  // The cut needs «at» as a word of its own, not as the start of a longer one.
  EXPECT_EQ(head_before_at("Atferden endres"), "Atferden endres");
  EXPECT_EQ(head_before_at("Han sa At det"), "Han sa At det");  // case-sensitive
}

TEST(Stems, SectionNeighbours) {
  // Stems are taken from the title and the bullets together, so both are given; the other fields
  // of a bullet keep their defaults.
  const auto section = [](std::string title, std::vector<std::string> bullets) {
    Seksjon s{std::move(title), {}};
    for (auto& b : bullets) s.punkter.push_back(Linje{.tekst = std::move(b)});
    return s;
  };
  const std::vector<Seksjon> sections{
      section("Budsjett", {"Kommunen sender tilbudet"}),
      section("Tilbudet", {"Budsjettet for skolen"}),
      section("Skolen", {"Rektor svarer"}),
  };
  const SectionNeighbours first = section_neighbours(sections, 0);
  EXPECT_FALSE(first.has_previous);
  EXPECT_TRUE(first.has_next);
  EXPECT_DOUBLE_EQ(first.next_ratio, 2.0 / 3.0);  // budsje, tilbud of {budsje, kommun, send, tilbud} and {tilbud, budsje, skol}
  const SectionNeighbours last = section_neighbours(sections, 2);
  EXPECT_TRUE(last.has_previous);
  EXPECT_FALSE(last.has_next);
  EXPECT_DOUBLE_EQ(last.previous_ratio, 1.0 / 3.0);  // skol of {skol, rektor, svar}
  // An index one past the end has no neighbours, although a section does stand before it.
  const SectionNeighbours outside = section_neighbours(sections, 3);
  EXPECT_FALSE(outside.has_previous || outside.has_next);
  // has_previous tells whether a section stands there, not whether it has words. The empty one
  // counts as present with ratio 0.
  const SectionNeighbours empty = section_neighbours({section("", {}), section("Skolen", {})}, 1);
  EXPECT_TRUE(empty.has_previous);
  EXPECT_EQ(empty.previous_ratio, 0.0);
}

}  // namespace
