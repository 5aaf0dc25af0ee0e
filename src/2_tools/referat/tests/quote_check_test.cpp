/*
 * Checks how a quote is matched against a transcript and traced back to the segment it came from.
 * Quote and transcript are both reduced to lower-case words with spaces around them, so a run of
 * words can be looked up as a plain substring and still keep to whole words. Hand-made tables fix
 * the limits between the statuses and the choice of source segment. The last test compares the run
 * search with a slow, literal search over random word lists.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/json.hpp"
#include "2_tools/referat/quote_check.hpp"

namespace {

using namespace kvisl::referat;
using Words = std::vector<std::string>;

// Fills each segment with its sid, its full line and its bare text. Counting from 1001 gives
// four-digit labels without padding: the first text gets «S1001», at index 0 of the result.
std::vector<TranscriptSegment> stamped_segments(const std::vector<std::string>& texts) {
  std::vector<TranscriptSegment> out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string sid = "S" + std::to_string(1000 + i + 1);
    out.push_back({sid, "[" + sid + " ~00:00] " + texts[i], texts[i]});
  }
  return out;
}

// The text must be valid JSON, because the parse result is dereferenced without a check.
base::json::Value item_value(std::string_view json) { return *base::json::parse(json); }

TEST(QuoteWords, CleanedWords) {
  const struct {
    const char* text;
    Words words;
  } cases[] = {
      {"[S0012 ~03:41] Vi går videre.", {"vi", "går", "videre"}},
      {"Hun sa [S0003] ja", {"hun", "sa", "ja"}},
      {"e-post, 3,5 kr og don't", {"e", "post", "3", "5", "kr", "og", "don", "t"}},
      {"a_b ÆØÅ-Ære", {"a_b", "æøå", "ære"}},
      {"?! … «»", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(cleaned_words(c.text), c.words) << c.text;
  // With no words left the two outer spaces remain, so the result is two spaces and not an empty
  // string.
  EXPECT_EQ(normalised_text("?! …"), "  ");
  EXPECT_EQ(normalised_text("Ja, Nei."), " ja nei ");
}

TEST(QuoteWords, IndexOfATranscript) {
  // Pair i joins segments i and i + 1, so three segments give two pairs and a single segment gives
  // none.
  const auto index = index_transcript(stamped_segments({"En to.", "Tre!", "Fire"}));
  EXPECT_EQ(index.segments.size(), 3u);
  EXPECT_EQ(index.segment_texts, (Words{" en to ", " tre ", " fire "}));
  EXPECT_EQ(index.pair_texts, (Words{" en to tre ", " tre fire "}));
  EXPECT_EQ(index.whole_text, " en to tre fire ");
  EXPECT_TRUE(index_transcript(stamped_segments({"Ja"})).pair_texts.empty());
  EXPECT_EQ(index_transcript({}).whole_text, "  ");
}

TEST(QuoteStatus, StatusTable) {
  const std::string whole = normalised_text(
      "Vi skal sende tilbudet til kommunen på fredag, og så tar vi resten av saken neste uke etter møtet");
  // Fewer than three words gives kort. From three words on, a quote found whole is eksakt;
  // otherwise its longest run must reach a threshold that depends on the word count. A quote of
  // four words needs a run of 4, which is already an exact hit, so it has no partial outcome.
  const struct {
    const char* quote;
    QuoteStatus status;
  } cases[] = {
      {"sende tilbudet", QuoteStatus::kort},
      {"[S0001 ~00:00] Sende, tilbudet!", QuoteStatus::kort},
      {"Sende tilbudet til kommunen", QuoteStatus::eksakt},
      {"tilbudet fredag saken uke møtet", QuoteStatus::ikke_funnet},  // every word there, never three in a row
      {"sende tilbudet til", QuoteStatus::eksakt},
      {"sende tilbudet kommunen", QuoteStatus::ikke_funnet},  // three words: exact or nothing
      // Ten words, threshold 6: a run of six, then of five.
      {"på fredag og så tar vi x y z w", QuoteStatus::delvis},
      {"på fredag og så tar x y z w q", QuoteStatus::ikke_funnet},
      // Nine words, threshold 5.
      {"x sende tilbudet til kommunen på y z w", QuoteStatus::delvis},
      {"x y sende tilbudet til kommunen z w q", QuoteStatus::ikke_funnet},
      // The floor of 4 below ten words: five words with a run of four, four with a run of three.
      {"x sende tilbudet til kommunen", QuoteStatus::delvis},
      {"x sende tilbudet til", QuoteStatus::ikke_funnet},
      {"?!", QuoteStatus::kort},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_status(whole, c.quote), c.status) << c.quote;
  // Two spaces are the normalised form of a transcript without words.
  EXPECT_EQ(quote_status("  ", "en to tre"), QuoteStatus::ikke_funnet);
  EXPECT_EQ(match_phrase_windows({}, whole), 0u);
  EXPECT_EQ(match_phrase_windows({"kommune"}, whole), 0u) << "whole words only";
}

TEST(QuoteSource, PointFromItem) {
  const auto index = index_transcript(stamped_segments({
      "en to tre fire fem",     // 0
      "seks sju åtte ni ti",    // 1
      "alfa beta gamma delta",  // 2
      "x alfa beta gamma y",    // 3
      "en to",                  // 4
  }));
  // The source is the segment with the longest run of at least three words, and it is decided
  // apart from the status. «en to tre zz zz zz» has a run of 3 in segment 0: too short for delvis,
  // but enough to name the source.
  const struct {
    const char* json;
    QuoteStatus status;
    std::optional<std::size_t> source;
  } cases[] = {
      // Across two segments: exact against the whole text, the pair gives the earlier segment.
      {R"({"sitat":"fire fem seks sju"})", QuoteStatus::eksakt, 0},
      // Equal runs in segments 2 and 3: the earlier one.
      {R"({"sitat":"alfa beta gamma"})", QuoteStatus::eksakt, 2},
      // A longer run in a later segment wins.
      {R"({"sitat":"x alfa beta gamma y"})", QuoteStatus::eksakt, 3},
      // A best run of two words gives no source.
      {R"({"sitat":"to tre zz fem seks"})", QuoteStatus::ikke_funnet, std::nullopt},
      {R"({"sitat":"en to"})", QuoteStatus::kort, std::nullopt},
      {R"({"sitat":"en to tre zz zz zz"})", QuoteStatus::ikke_funnet, 0},
      {R"({"sitat":null})", QuoteStatus::kort, std::nullopt},
      {R"("en to tre fire")", QuoteStatus::kort, std::nullopt},
  };
  for (const auto& c : cases) {
    const Punkt p = point_from_item(item_value(c.json), Typ::oppgave, index);
    EXPECT_EQ(p.sitat_status, c.status) << c.json;
    EXPECT_EQ(p.source_segment, c.source) << c.json;
    EXPECT_EQ(p.type, Typ::oppgave);
  }

  // The type comes from the argument, and the item's own flagg and kilde_segment are not taken
  // over. The match sets source_segment to 1 but leaves kilde_segment and tid empty.
  const Punkt p = point_from_item(
      item_value(R"({"tekst":"Sende","hvem":"Åse","frist":5,"sitat":"seks sju åtte","flagg":["x"],"kilde_segment":"S9"})"),
      Typ::beslutning, index);
  EXPECT_EQ(p.tekst, "Sende");
  EXPECT_EQ(p.hvem, "Åse");
  EXPECT_EQ(p.frist, "") << "a numeric frist";
  EXPECT_EQ(p.sitat, "seks sju åtte");
  EXPECT_EQ(p.type, Typ::beslutning);
  EXPECT_EQ(p.source_segment, 1u);
  EXPECT_EQ(p.kilde_segment, "");
  EXPECT_EQ(p.tid, "");
  EXPECT_TRUE(p.flagg.empty());

  // An item that is a bare JSON string has no fields to read, so its text does not end up in
  // tekst. Joining the four texts checks them all at once.
  const Punkt plain = point_from_item(item_value(R"("en to tre")"), Typ::poeng, index);
  EXPECT_EQ(plain.tekst + plain.hvem + plain.frist + plain.sitat, "");

  const auto empty = index_transcript({});
  const Punkt none = point_from_item(item_value(R"({"sitat":"en to tre"})"), Typ::poeng, empty);
  EXPECT_EQ(none.sitat_status, QuoteStatus::ikke_funnet);
  EXPECT_FALSE(none.source_segment);
}

// The window search as it is described: start by start, longest window first, as a phrase.
std::size_t window_search(const Words& words, std::string_view text) {
  const std::size_t n = words.size();
  std::size_t best = 0;
  for (std::size_t b = 0; b < n; ++b) {
    // A start at b can give at most n - b words. With n = 5 and best = 3, the starts from 2 on
    // cannot improve the result.
    if (n - b <= best) continue;
    for (std::size_t e = n; e > b; --e) {
      // Windows shrink from here on, so none of the rest can beat best either.
      if (e - b <= best) break;
      // The space on both sides keeps the match to whole words: « a » is not found in « ab ».
      std::string phrase = " ";
      for (std::size_t k = b; k < e; ++k) phrase += words[k] + " ";
      if (text.find(phrase) != std::string_view::npos) {
        best = e - b;
        break;
      }
    }
  }
  return best;
}

TEST(QuoteRuns, EqualsTheWindowSearch) {
  // Words that are parts of each other, so a search that does not keep to whole words shows.
  const Words alphabet = {"a", "ab", "b", "ba", "å"};
  // The fixed seed repeats the same sequence on each run with the same library, so a reported
  // round can be reproduced.
  std::mt19937 rng(79);
  const auto random_words = [&](std::size_t max_len) {
    // The length may be 0, which brings empty quotes and empty texts into the comparison.
    Words out(std::uniform_int_distribution<std::size_t>(0, max_len)(rng));
    for (auto& w : out) w = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    return out;
  };
  // Builds the form that the search expects, including the two spaces for a text without words.
  const auto normalised = [](const Words& words) {
    std::string t = " ";
    for (const auto& w : words) t += w + " ";
    return words.empty() ? std::string("  ") : t;
  };
  for (int round = 0; round < 4000; ++round) {
    // The two remainders vary independently, so short and long quotes each meet both short and
    // long texts.
    const Words quote = random_words(round % 2 ? 12 : 5);
    const Words text = random_words(round % 3 ? 40 : 8);
    const std::string t = normalised(text);
    ASSERT_EQ(match_phrase_windows(quote, t), window_search(quote, t)) << "round " << round;
  }
}

}  // namespace
