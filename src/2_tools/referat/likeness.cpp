/*
 * Compares texts as sets of distinct words: same_point weighs two points by quote and then by
 * text, and drop_repeated_quotes thins a list in one pass, both through word_overlap.
 */
#include "2_tools/referat/likeness.hpp"

#include <string_view>
#include <unordered_set>

#include "2_tools/referat/quote_check.hpp"

namespace kvisl::referat {

double word_overlap(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::unordered_set<std::string_view> sa(a.begin(), a.end());
  const std::unordered_set<std::string_view> sb(b.begin(), b.end());
  if (sa.empty() || sb.empty()) return 0.0;
  // Dividing by the smaller set makes containment count in full: a quote of 3 distinct words found
  // whole within one of 10 scores 3/3 = 1.0, not 0.3.
  const auto& smaller = sa.size() <= sb.size() ? sa : sb;
  const auto& larger = sa.size() <= sb.size() ? sb : sa;
  std::size_t shared = 0;
  for (std::string_view w : smaller) shared += larger.count(w);
  return static_cast<double>(shared) / static_cast<double>(smaller.size());
}

bool same_point(const Punkt& p, const Punkt& q) {
  if (word_overlap(cleaned_words(p.sitat), cleaned_words(q.sitat)) >= 0.6) return true;
  return word_overlap(cleaned_words(p.tekst), cleaned_words(q.tekst)) >= 0.75;
}

std::vector<Punkt> drop_repeated_quotes(std::vector<Punkt> points) {
  std::vector<Punkt> kept;
  std::vector<std::vector<std::string>> kept_quotes;  // cleaned once per kept point
  kept.reserve(points.size());
  for (Punkt& p : points) {
    std::vector<std::string> quote = cleaned_words(p.sitat);
    bool repeat = false;
    // A point without a source segment is kept unchecked, as it has no place to share with
    // another.
    if (p.source_segment) {
      for (std::size_t k = 0; k < kept.size() && !repeat; ++k)
        repeat = kept[k].source_segment == p.source_segment && word_overlap(kept_quotes[k], quote) >= 0.5;
    }
    if (repeat) continue;
    kept.push_back(std::move(p));
    kept_quotes.push_back(std::move(quote));
  }
  return kept;
}

}  // namespace kvisl::referat
