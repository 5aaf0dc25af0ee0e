// Task owner confirmation: the terms of an owner, the small text tests and the three ways an
// owner is borne out, and the task text without an unconfirmed owner's name.
#include <gtest/gtest.h>

#include "4_product/referat_sky/owner_check.hpp"
#include "segments.hpp"

namespace kvisl::referat::sky {
namespace {

using testing::segments_of;

TEST(OwnerTerms, PairsThenSingleWordsWithoutStopWords) {
  using T = std::vector<OwnerTerm>;
  EXPECT_EQ(owner_terms(""), T{});
  EXPECT_EQ(owner_terms("Kari Nordmann"), (T{{"Kari-Nordmann", true}, {"Kari", true}, {"Nordmann", true}}));
  EXPECT_EQ(owner_terms("Kari og Ola"), (T{{"Kari", true}, {"Ola", true}}));
  EXPECT_EQ(owner_terms("IT-avdelingen"), (T{{"IT", true}, {"avdelingen", false}}));
  EXPECT_EQ(owner_terms("Mo-I-Rana"), (T{{"Mo-I-Rana", true}}));
  // A hyphenated word takes part in no pair; a comma between two names breaks the pair.
  EXPECT_EQ(owner_terms("Anne-Lise Berg"), (T{{"Anne-Lise", true}, {"Berg", true}}));
  EXPECT_EQ(owner_terms("Kari, Ola"), (T{{"Kari", true}, {"Ola", true}}));
  EXPECT_EQ(owner_terms("styret for skolen"), (T{{"styret", false}, {"skolen", false}}));
}

TEST(OwnerTextTests, SentenceEndsAddressPositionsAndSpans) {
  EXPECT_TRUE(follows_sentence_end("Kari", 0));
  EXPECT_TRUE(follows_sentence_end("Ja.  Kari", 5));
  EXPECT_TRUE(follows_sentence_end("Hm… Kari", 6));
  EXPECT_TRUE(follows_sentence_end("Neste: Kari", 7));
  EXPECT_FALSE(follows_sentence_end("og Kari", 3));

  EXPECT_TRUE(is_address_position("Kari, kan du ta det?", {0, 4}));
  EXPECT_FALSE(is_address_position("Kari", {0, 4}));  // nothing follows
  EXPECT_TRUE(is_address_position("Kan du ta det, Kari?", {15, 19}));
  EXPECT_TRUE(is_address_position("Tar du det, Kari", {12, 16}));
  EXPECT_FALSE(is_address_position("Tar du det, Kari og Ola?", {12, 16}));
  EXPECT_FALSE(is_address_position("og Kari, du tar det", {3, 7}));

  EXPECT_EQ(find_term_spans("Kari-Nordmann", "Hei Kari  Nordmann og kari-nordmann"),
            (std::vector<Span>{{4, 18}, {22, 35}}));
  EXPECT_EQ(find_term_spans("Kari-Nordmann", "Kari - Nordmann"), std::vector<Span>{});
  EXPECT_EQ(find_term_spans("kari", "Karius og KARI"), (std::vector<Span>{{10, 14}}));
}

TEST(OwnerTextTests, AmbiguityAndStems) {
  // «Leder» in lower case somewhere and capitalised mid-sentence somewhere.
  const auto lines = segments_of({"leder tar ordet", "og Leder sier ja"});
  EXPECT_TRUE(is_ambiguous_name("Leder", lines));
  EXPECT_FALSE(is_ambiguous_name("Leder", segments_of({"leder tar ordet", "Leder sier ja"})));
  EXPECT_FALSE(is_ambiguous_name("Leder", segments_of({"og Leder sier ja"})));

  EXPECT_FALSE(same_stem("gruppa", "gruppa", 0));
  EXPECT_TRUE(same_stem("gruppa", "gruppen", 5));
  EXPECT_FALSE(same_stem("gruppa", "gruppen", 6));
  EXPECT_FALSE(same_stem("møtene", "møtet", 0));
  EXPECT_TRUE(same_stem("a", "en", 0));  // an empty stem passes only a minimum of 0
  EXPECT_FALSE(same_stem("a", "en", 1));
}

TEST(ConfirmTaskOwner, ByTheCitedLines) {
  struct Row {
    std::string owner;
    std::vector<std::string> lines;
    std::vector<std::size_t> cited;
    bool confirmed;
  };
  const Row rows[] = {
      {"", {"Kari tar det"}, {0}, false},
      {"Kari Nordmann", {"Da tar Kari Nordmann det"}, {0}, true},
      {"Kari Nordmann", {"Da tar Kari det"}, {0}, true},        // through the single word
      {"Kari", {"Ola tar det", "Kari sa noe"}, {0}, false},     // only the cited lines count
      // lower-case owner terms: a cleaned word, a shared start of six characters, a stem
      {"økonomi", {"økonomien tar det"}, {0}, true},
      {"økonomiavdelingen", {"økonomiavdelinga tar det"}, {0}, true},
      {"gruppa", {"gruppen tar det"}, {0}, true},
      {"styret", {"skolen tar det"}, {0}, false},
      // a term the transcript uses in lower case and capitalised mid-sentence
      {"Leder", {"og leder tar det", "og Leder sier ja"}, {0}, false},
      {"Leder", {"og Leder tar det", "leder sier ja"}, {0}, true},
      {"Leder", {"ja, leder.", "og Leder sier ja"}, {0}, true},
      // another form of the word, an ordinary word, never a name
      {"Gruppa", {"gruppen tar dette"}, {0}, true},
      {"Gruppa", {"gruppen tar dette", "og Gruppa sa ja"}, {0}, false},
      {"Styret", {"styrene tar dette"}, {0}, false},
  };
  for (const Row& row : rows) {
    const auto lines = segments_of(row.lines);
    EXPECT_EQ(confirm_task_owner(row.owner, row.cited, lines), row.confirmed) << row.owner << " | " << row.lines[0];
  }
}

TEST(OwnerAddressedBefore, InTheLineOrTwoBeforeTheFirstCited) {
  struct Row {
    std::string owner;
    std::string before;
    std::size_t distance;
    bool addressed;
  };
  const Row rows[] = {
      {"Kari", "Kari, kan du sende det?", 1, true},
      {"Kari", "Kan du sende det, Kari?", 1, true},
      {"Kari", "Kari sender det til deg.", 1, true},
      {"Kari", "Ola sender det.", 1, false},
      {"Kari", "Kari, kan du sende det?", 2, true},
      // lower-case terms by the three per-call patterns, the term escaped
      {"kassereren", "Ja. kassereren, kan du?", 1, true},
      {"kassereren", "Hvem tar det, kassereren?", 1, true},
      {"kassereren", "kassereren sender det. Så gjør du resten", 1, true},
      {"kassereren", "kassereren sender det.", 1, false},
  };
  for (const Row& row : rows) {
    const auto lines = row.distance == 1 ? segments_of({row.before, "Ja, jeg tar det."})
                                         : segments_of({row.before, "Hm.", "Ja, jeg tar det."});
    EXPECT_EQ(owner_addressed_before(row.distance, row.owner, lines, row.distance), row.addressed)
        << row.owner << " | " << row.before;
  }
  const auto lines = segments_of({"Kari, kan du?", "Ja."});
  EXPECT_FALSE(owner_addressed_before(0, "Kari", lines, 1));
  EXPECT_FALSE(owner_addressed_before(1, "Kari", lines, 2));
  EXPECT_TRUE(task_owner_confirmed("Kari", {1}, lines));
  EXPECT_FALSE(task_owner_confirmed("", {1}, lines));
}

TEST(StripOwnerPrefix, OnlyWhenALowerCaseWordFollows) {
  EXPECT_EQ(strip_owner_prefix("Kari sender tilbudet", "Kari"), "Sender tilbudet");
  EXPECT_EQ(strip_owner_prefix("Kari sender tilbudet", "Kari Nordmann"), "Sender tilbudet");
  EXPECT_EQ(strip_owner_prefix("Kari Nordmann sender tilbudet", "Kari Nordmann"), "Sender tilbudet");
  EXPECT_EQ(strip_owner_prefix("Kari Nordmann sender", "Kari"), "Kari Nordmann sender");
  EXPECT_EQ(strip_owner_prefix("Kari og Ola sender", "Kari"), "Kari og Ola sender");
  EXPECT_EQ(strip_owner_prefix("Kari & Ola sender", "Kari"), "Kari & Ola sender");
  EXPECT_EQ(strip_owner_prefix("Kari", "Kari"), "Kari");
  EXPECT_EQ(strip_owner_prefix("Karianne sender", "Kari"), "Karianne sender");
  EXPECT_EQ(strip_owner_prefix("Kari ßtest", "Kari"), "SStest");
  EXPECT_EQ(strip_owner_prefix("Sende tilbudet", ""), "Sende tilbudet");
}

}  // namespace
}  // namespace kvisl::referat::sky
