// The built-in slots: each builds once, on first use, under a once-guard; a broken pattern panics
// with the prefix; and the composed patterns and tables assemble as their word lists say.
#include "builtin_pattern.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "layout.hpp"
#include "base/thread.hpp"

namespace kvisl_text {
namespace {

// A failed build leaves the slot as if untouched except for its count: the second get tries again
// and panics again, so builds() follows the attempt number while is_ready() stays false.
TEST(BuiltinSlots, ABrokenPatternPanicsWithThePrefixAndStaysEmpty) {
  const PatternSlot broken("test.broken", "(unclosed");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    try {
      broken.get();
      ADD_FAILURE() << "no panic";
    } catch (const base::Panic& panic) {
      EXPECT_TRUE(std::string_view(panic.what()).starts_with("bad built-in pattern: ")) << panic.what();
      EXPECT_GT(std::string_view(panic.what()).size(), std::string_view("bad built-in pattern: ").size());
    }
    EXPECT_FALSE(broken.is_ready());
    EXPECT_EQ(broken.builds(), static_cast<std::uint32_t>(attempt));
  }
}

TEST(BuiltinSlots, ABrokenComposedPatternPanicsWithThePrefix) {
  const PatternSlot broken("test.broken_composed", [] { return compile_builtin_pattern(std::string("[") + "a-"); });
  // The text put together is "[a-", a character class that is never closed. The inner catch checks
  // the message and throws the panic on, because EXPECT_THROW sees only what leaves the block.
  EXPECT_THROW(
      {
        try {
          broken.get();
        } catch (const base::Panic& panic) {
          EXPECT_TRUE(std::string_view(panic.what()).starts_with("bad built-in pattern: "));
          throw;
        }
      },
      base::Panic);
}

// The build function takes no arguments, so it reaches its slot through this pointer. The test
// must set it before either thread calls get, since the first get may start the build at once.
const BuiltinSlot<std::string>* racing_slot = nullptr;

// Holds the build until a second caller has found the slot empty too.
std::string build_when_both_wait() {
  racing_slot->wait_for_waiters(2);
  return "built";
}

TEST(BuiltinSlots, TwoFirstCallersAtOnceBuildOnceAndShareTheValue) {
  const BuiltinSlot<std::string> slot("test.racing", &build_when_both_wait);
  racing_slot = &slot;
  const std::string* seen[2] = {};
  std::thread first([&] { seen[0] = &slot.get(); });
  std::thread second([&] { seen[1] = &slot.get(); });
  first.join();
  second.join();
  // Compares the two addresses, not the texts: both callers must be given the same stored object.
  // The threads are joined by now, so reading what they wrote is no race.
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(*seen[0], "built");
  EXPECT_EQ(slot.builds(), 1u);
  // Both callers were counted as waiters, and the count stays at 2 after the build. The later get
  // must leave it there, which shows that it did not go through the waiting path.
  EXPECT_EQ(slot.waiters(), 2u);
  // Once ready, a get takes the fast path.
  slot.get();
  EXPECT_EQ(slot.waiters(), 2u);
}

TEST(BuiltinSlots, TheThreeLetterRunSlotsBuildSeparately) {
  // Earlier tests in the same process may already have built these two slots, so their counts are
  // noted here and compared later instead of being expected to be 0. Using LETTER_RUN must not
  // change either count, although the patterns have the same text.
  const std::uint32_t name_form = NAME_FORM_LETTER_RUN.builds();
  const std::uint32_t pronunciation = PRONUNCIATION_LETTER_RUN.builds();
  EXPECT_EQ(LETTER_RUN.get().find("12 ærlig")->text, "ærlig");
  EXPECT_EQ(LETTER_RUN.builds(), 1u);
  EXPECT_EQ(NAME_FORM_LETTER_RUN.builds(), name_form);
  EXPECT_EQ(PRONUNCIATION_LETTER_RUN.builds(), pronunciation);
  EXPECT_EQ(NAME_FORM_LETTER_RUN.get().as_str(), LETTER_RUN.get().as_str());
  EXPECT_EQ(NAME_FORM_LETTER_RUN.builds(), 1u);
}

TEST(BuiltinPieces, KeepTheirTexts) {
  // The sizes are in bytes, so a letter such as "ø" counts as two. Any edit to one of these pieces
  // must change its number here.
  EXPECT_EQ(FILLER_SOUND.size(), 126u);
  EXPECT_EQ(SIGNOFF.size(), 72u);
  EXPECT_EQ(SIGNOFF_NAME.size(), 40u);
  EXPECT_EQ(CLOSING_PHRASE.size(), 98u);
  EXPECT_EQ(MODAL_VERB.size(), 46u);
  const std::string family = is_family_word();
  // 42 bars separate 43 alternatives, so adding a family word raises this count by one.
  EXPECT_EQ(std::count(family.begin(), family.end(), '|'), 42);
  EXPECT_TRUE(family.starts_with("mamma|pappa|mor|far|"));
  EXPECT_TRUE(family.ends_with("|alle|samarbeidspartner|leverandør"));
}

TEST(GreetingLine, AssemblesFromTheFamilyWordsAndMatchesWholeGreetingLines) {
  const base::Regex& pattern = GREETING_LINE.get();
  EXPECT_EQ(pattern.as_str().size(), 755u);
  for (const char* line : {"Hei Ola", "Hei, Ola og Kari", "Hallo alle sammen", "Kjære kolleger",
                           "Heisann mamma, pappa og Per", "Hei Anne-Lise"})
    EXPECT_TRUE(pattern.is_match(line)) << line;
  // One fault per line: a name in lower case, a full stop, a greeting in lower case, a second
  // line, no name at all, and a lower-case noun that is not accepted as "mamma" and "kolleger" are
  // above.
  for (const char* line : {"Hei ola", "Hei Ola.", "hei Ola", "Hei Ola\nNeste", "Hei", "Hei sjefen"})
    EXPECT_FALSE(pattern.is_match(line)) << line;
}

TEST(CapitalisedCommonWords, AssemblesSortedAndMatchesCaseSensitiveWholeWords) {
  const base::Regex& pattern = CAPITALISED_COMMON_WORDS.get();
  EXPECT_EQ(pattern.as_str().size(), 768u);
  EXPECT_TRUE(pattern.as_str().starts_with(R"(\b(Allmøte|Allmøtet|Amerikansk|)"));
  // "Påske" comes first, but the word boundary lets only the whole word match.
  const auto hit = pattern.find("til Påsken kommer");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->text, "Påsken");
  EXPECT_FALSE(pattern.is_match("til påsken kommer"));
  EXPECT_EQ(pattern.find("møte på Mandag")->text, "Mandag");
  EXPECT_EQ(pattern.find("ny Daglig Leder")->text, "Daglig Leder");
  EXPECT_FALSE(pattern.is_match("Norskekysten"));
}

TEST(LiteralUseGuard, EveryBranchIsCaseInsensitive) {
  const base::Regex& pattern = LITERAL_USE_GUARD.get();
  for (const char* text : {"vi SATT PUNKTUM FOR saken", "Setter spørsmålstegn ved det", "et komma", "med ordet komma",
                           "Punktum Finale", "komma eller punktum", "en ny linje", "i anførselstegn"})
    EXPECT_TRUE(pattern.is_match(text)) << text;
  // Bare commands must not trip the guard: "komma" alone is a command, while "et komma" and "med
  // ordet komma" above speak of the sign itself.
  for (const char* text : {"komma", "sett punktum", "nytt avsnitt"}) EXPECT_FALSE(pattern.is_match(text)) << text;
}

TEST(SpokenPunctuation, KeepsItsThirteenRowsInOrder) {
  const std::vector<SpokenPunctuation>& rows = SPOKEN_PUNCTUATION.get();
  std::vector<std::string_view> names;
  for (const SpokenPunctuation& row : rows) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"nytt avsnitt", "ny linje", "kulepunkt", "komma", "punktum",
                                                  "semikolon", "kolon", "spørsmålstegn", "utropstegn", "tankestrek",
                                                  "bindestrek", "skråstrek", "prosenttegn"}));
  // Runs one row alone, so the result does not depend on the other rows. An unknown name gives an
  // empty string, which none of the checks below expects.
  const auto apply = [&](std::string_view name, std::string_view text) {
    for (const SpokenPunctuation& row : rows)
      if (row.name == name) return row.pattern.replace_all(text, std::string(row.replacement));
    return std::string();
  };
  EXPECT_EQ(apply("nytt avsnitt", "hei NYTT AVSNITT, neste"), "hei\n\nneste");
  EXPECT_EQ(apply("kulepunkt", "liste kulepunkt melk"), "liste\n- melk");
  EXPECT_EQ(apply("komma", "ja komma nei"), "ja, nei");
  EXPECT_EQ(apply("tankestrek", "ja tankestrek nei"), "ja – nei");
  EXPECT_EQ(apply("prosenttegn", "ti prosenttegn"), "ti %");
  EXPECT_EQ(apply("kolon", "semikolon"), "semikolon");  // a whole word only
}

TEST(ProperNames, HoldsThePlacesAndTheEmbeddedBlockInLowerCase) {
  const auto& names = PROPER_NAMES.get();
  // The set keeps a name once, so the sum also shows that the 69 places and the 207 embedded names
  // do not overlap; a name added to both would make the size fall short.
  EXPECT_EQ(names.size(), 69u + 207u);
  for (const char* name : {"oslo", "trøndelag", "london", "göteborg", "espen", "hanne", "kvisla", "zapier"})
    EXPECT_TRUE(names.contains(name)) << name;
  // Lookups are case-sensitive, so callers need the lower-case form. The last two show that
  // neither an empty line nor a heading of the embedded block became a name.
  for (const char* name : {"Oslo", "per", "google", "", "# first names"}) EXPECT_FALSE(names.contains(name)) << name;
  for (const std::string& name : names) EXPECT_FALSE(name.starts_with('#')) << name;
}

// Runs last in this file, so that the tests above see their slots empty when run in one process.
TEST(BuiltinSlots, EveryRegisteredSlotBuildsOnceAndHasAUniqueName) {
  const std::vector<const BuiltinSlotBase*> slots = builtin_slots();
  std::set<std::string_view> names;
  for (const BuiltinSlotBase* slot : slots) {
    // insert reports false for a name already in the set, which is how a duplicate shows.
    EXPECT_TRUE(names.insert(slot->name()).second) << "two slots named " << slot->name();
    slot->build();
    // The second build must do nothing: the count has to be 1 whether the slot was first built
    // here or by an earlier test.
    slot->build();
    EXPECT_TRUE(slot->is_ready()) << slot->name();
    EXPECT_EQ(slot->builds(), 1u) << slot->name();
  }
  // One of each module's slots, so a module that stops registering is noticed.
  for (std::string_view name :
       {"GREETING_LINE", "CAPITALISED_COMMON_WORDS", "LITERAL_USE_GUARD", "SPOKEN_PUNCTUATION", "PROPER_NAMES",
        "LETTER_RUN", "NAME_FORM_LETTER_RUN", "PRONUNCIATION_LETTER_RUN", "BUILTIN_WORDS", "NUMBER_WORDS",
        "HALF_SCALE_PATTERN", "SILENCE_PHRASE_PATTERN", "ELLIPSIS", "IDENTITY_NUMBER_PATTERN", "HESITATION_WORD",
        "PLACEHOLDER_DIGITS", "WHOLE_WORD_FILLER", "HESITATION_PATTERN", "BUILTIN_VOCABULARY", "BUILTIN_WORD",
        "MODERATE_FORMS", "MODERATE_WORD", "NAME_PAIR"})
    EXPECT_TRUE(names.contains(name)) << name;
}

}  // namespace
}  // namespace kvisl_text
