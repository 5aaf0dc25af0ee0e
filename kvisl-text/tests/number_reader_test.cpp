// Number words read one by one, and runs of them divided into numbers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "numbers/reader.hpp"

namespace kvisl_text {
namespace {

using V = NumberWordValue;

TEST(NumberWords, TheVocabularyIsOrderedLongestFirstAndStable) {
  const std::vector<NumberWordRow>& rows = NUMBER_WORDS.get();
  ASSERT_EQ(rows.size(), 65u);
  EXPECT_EQ(rows.front().word, "milliarder");
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1].word.size(), rows[i].word.size());
  // Equal lengths keep the table's order: "en" before "to", "ni", "ti" and "og".
  std::vector<std::string_view> two_bytes;
  for (const NumberWordRow& row : rows)
    if (row.word.size() == 2) two_bytes.push_back(row.word);
  EXPECT_EQ(two_bytes, (std::vector<std::string_view>{"en", "to", "ni", "ti", "og"}));
}

TEST(NumberWords, ReadsOneWord) {
  struct Case {
    const char* word;
    std::optional<V> value;
  };
  const Case cases[] = {
      {"tjuefem", V{V::Kind::Small, 25}},
      {"femogtjue", V{V::Kind::Small, 25}},
      {"tjue", V{V::Kind::Small, 20, true}},
      {"null", V{V::Kind::Small, 0}},
      {"én", V{V::Kind::Small, 1}},
      {"tusen", V{V::Kind::Scale, 1000}},
      {"millioner", V{V::Kind::Scale, 1'000'000}},
      {"og", V{V::Kind::And}},
      {"femte", V{V::Kind::Ordinal, 5}},
      {"trettiførste", V{V::Kind::Ordinal, 31}},
      {"tjueførste", V{V::Kind::Ordinal, 21}},
      {"nittenåtti", V{V::Kind::Large, 1980, false, true}},
      {"nittenåttifem", V{V::Kind::Large, 1985, false, true}},
      {"nittenfemogåtti", V{V::Kind::Large, 1985, false, true}},
      {"nittenhundre", V{V::Kind::Large, 1900, false, true}},
      {"tjueti", V{V::Kind::Large, 2010, false, true}},
      {"tohundreogfemti", V{V::Kind::Large, 250}},
      {"nittenhundreogfemti", V{V::Kind::Large, 1950}},
      {"totusen", V{V::Kind::Large, 2000}},
      {"tretusenfemhundre", V{V::Kind::Large, 3500}},
      {"femti", V{V::Kind::Small, 50, true}},
      {"seksti", V{V::Kind::Small, 60, true}},
      // Not number words.
      {"", std::nullopt},
      {"ei", std::nullopt},
      {"et", std::nullopt},
      {"halv", std::nullopt},
      {"halvannen", std::nullopt},
      {"femx", std::nullopt},
      {"Fem", std::nullopt},
      {"femteto", std::nullopt},  // an ordinal only stands alone or after a tens word
      {"fireti", std::nullopt},   // two numbers, not one
      {"tjuetjue", V{V::Kind::Large, 2020, false, true}},
      {"tjueogfem", std::nullopt},  // a bare tens word stands alone before "og"
      {"femfem", std::nullopt},
      {"ogfem", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_number_word(c.word), c.value) << c.word;
}

// A long word of pieces that cut two ways ("femti" is also "fem" + "ti") is refused in bounded
// time: a position that cannot be cut is tried once.
TEST(NumberWords, ALongAmbiguousWordIsRefusedQuickly) {
  std::string word;
  for (int i = 0; i < 40; ++i) word += "femti";
  word += "x";
  NUMBER_WORDS.get();
  // Processor time, so a busy machine that preempts the test does not count.
  const auto start = base::thread_cpu_time();
  EXPECT_FALSE(parse_number_word(word));
  const auto elapsed = base::thread_cpu_time() - start;
  // A walk that tried the cuts one by one would take hours on forty parts; the bound only has to
  // tell that apart from a linear read on a loaded machine, where even processor time stretches.
  EXPECT_LT(elapsed, std::chrono::milliseconds(100));
  RecordProperty("microseconds",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
  // The same word without the "x" cuts, and the first cut decides: forty tens words, not one number.
  word.pop_back();
  EXPECT_FALSE(parse_number_word(word));
}

std::vector<std::uint64_t> values(const std::vector<NumberSpan>& spans) {
  std::vector<std::uint64_t> out;
  for (const NumberSpan& s : spans) out.push_back(s.value);
  return out;
}

// Items from words, as the number rendering makes them.
std::vector<NumberItem> items(std::initializer_list<const char*> words) {
  std::vector<NumberItem> out;
  for (const char* w : words) {
    const auto v = parse_number_word(w);
    EXPECT_TRUE(v) << w;
    switch (v->kind) {
      case V::Kind::Small: out.push_back(NumberItem::small(v->value, v->bare_tens)); break;
      case V::Kind::Scale: out.push_back(NumberItem::scale(v->value)); break;
      case V::Kind::Large: out.push_back(NumberItem::large(v->value, v->is_year)); break;
      case V::Kind::And: out.push_back(NumberItem::og()); break;
      case V::Kind::Ordinal: ADD_FAILURE() << w; break;
    }
  }
  return out;
}

TEST(NumberItems, DivideIntoTheNumbersTheyForm) {
  struct Case {
    std::vector<NumberItem> items;
    std::vector<std::uint64_t> numbers;
  };
  const Case cases[] = {
      {items({"to", "hundre", "og", "femti"}), {250}},
      {items({"tolv", "tretti"}), {12, 30}},
      {items({"tjue", "og", "fem"}), {20, 5}},
      {items({"fem", "og", "tjue"}), {25}},
      {items({"tolv", "og", "tretti"}), {42}},
      {items({"fem", "og", "tjue", "fem"}), {30}},
      {items({"tjue", "fem"}), {25}},
      {items({"fem", "seks"}), {5, 6}},
      {items({"nitten", "åtti", "fem"}), {1980, 5}},
      {items({"tjue", "tjue", "fem"}), {2020, 5}},
      {items({"atten", "femti"}), {1850}},
      {items({"to", "tusen", "to", "tusen"}), {2002, 1000}},
      {items({"to", "million", "tre", "tusen"}), {2'003'000}},
      {items({"hundre"}), {100}},
      {items({"tusen"}), {1000}},
      {items({"to", "hundre"}), {200}},
      {items({"elleve", "hundre"}), {1100}},
      {items({"tjue", "hundre"}), {2000}},
      {items({"femti", "tusen"}), {50'000}},
      {items({"null", "hundre"}), {0, 100}},
      {items({"hundre", "og", "fem"}), {105}},
      {items({"to", "hundre", "tjue"}), {220}},
      {items({"hundre", "tjue", "fem"}), {120, 5}},
      {items({"fem", "hundre", "tusen"}), {500'000}},
      {items({"hundre", "million"}), {100'000'000}},
      {items({"hundre", "hundre"}), {100, 100}},
      {items({"tusen", "og", "fem"}), {1005}},
      {items({"million", "fem", "tusen"}), {1'005'000}},
      {items({"to", "tusen", "og", "tjue"}), {2020}},
      {items({"tusen", "tohundre"}), {1200}},
      {items({"totusen", "tohundre"}), {2000, 200}},
      {items({"tusen", "hundre"}), {1000, 100}},
      {items({"tusen", "million"}), {1000, 1'000'000}},
      {items({"nittenåtti", "fem"}), {1980, 5}},
      {items({"og", "fem", "og"}), {5}},
      {{}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(values(split_number_items(c.items)), c.numbers) << ::testing::PrintToString(c.numbers);
}

TEST(NumberItems, SpansSayHowTheyWereFormed) {
  const auto spans =
      split_number_items(items({"og", "tre", "tjue", "fem", "nitten", "åtti", "hundre", "og", "fem", "tolv"}));
  ASSERT_EQ(spans.size(), 5u);
  EXPECT_EQ(spans[0], (NumberSpan{3, 1, false, false, true, false}));
  EXPECT_EQ(spans[1], (NumberSpan{25, 2, false, false, false, false}));
  EXPECT_EQ(spans[2], (NumberSpan{1980, 2, false, true, false, false}));
  EXPECT_EQ(spans[3], (NumberSpan{105, 3, true, false, false, false}));
  EXPECT_EQ(spans[4], (NumberSpan{12, 1, false, false, false, true}));
  EXPECT_EQ(split_number_items(items({"tohundreogfemti"}))[0], (NumberSpan{250, 1, true, false, false, false}));
  EXPECT_EQ(split_number_items(items({"nittenåtti"}))[0], (NumberSpan{1980, 1, false, true, false, false}));
}

}  // namespace
}  // namespace kvisl_text
