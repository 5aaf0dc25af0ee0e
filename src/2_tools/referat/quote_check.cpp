#include "2_tools/referat/quote_check.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "base/json.hpp"
#include "base/regex.hpp"
#include "base/unicode.hpp"

namespace kvisl::referat {

namespace {

const base::Regex& segment_tag() {
  static const base::Regex re = base::Regex::must(R"(\[s\d+[^\]]*\])");
  return re;
}

const base::Regex& non_word_run() {
  static const base::Regex re = base::Regex::must(R"([^\w]+)");
  return re;
}

std::string join_normalised(const std::vector<std::string>& words) {
  std::string out = " ";
  for (const std::string& w : words) {
    out += w;
    out += ' ';
  }
  if (words.empty()) out += ' ';
  return out;
}

// The longest run of consecutive quote words in a normalised text, as a word-level longest common
// run: for each text word the run ending at every quote position holding that word is the run
// ending one word earlier on both sides, plus one. The same value as trying every window of the
// quote as a phrase, in time linear in the text and the matching word pairs.
class PhraseMatcher {
 public:
  explicit PhraseMatcher(const std::vector<std::string>& words)
      : count_(words.size()), run_(words.size(), 0), stamp_(words.size(), 0) {
    positions_.reserve(words.size());
    // Each list runs from the last position to the first, the order the scan needs.
    for (std::size_t j = words.size(); j-- > 0;) positions_[words[j]].push_back(static_cast<std::uint32_t>(j));
  }

  std::size_t longest_run(std::string_view text) const {
    if (count_ == 0) return 0;
    // Stamps of an earlier text are never one word before any word of this one.
    clock_ += 2;
    std::size_t best = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
      if (text[pos] == ' ') {
        ++pos;
        continue;
      }
      std::size_t end = text.find(' ', pos);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view word = text.substr(pos, end - pos);
      pos = end;
      const std::uint64_t now = ++clock_;
      const auto found = positions_.find(word);
      if (found == positions_.end()) continue;
      // From the last quote position down, so run_[j - 1] still holds the previous word's value.
      for (const std::uint32_t j : found->second) {
        const std::size_t before = j > 0 && stamp_[j - 1] == now - 1 ? run_[j - 1] : 0;
        run_[j] = before + 1;
        stamp_[j] = now;
        best = std::max(best, run_[j]);
      }
      if (best == count_) break;
    }
    return best;
  }

 private:
  std::size_t count_;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> positions_;
  mutable std::vector<std::size_t> run_;
  mutable std::vector<std::uint64_t> stamp_;
  mutable std::uint64_t clock_ = 0;
};

QuoteStatus status_of(std::size_t words, const PhraseMatcher& matcher, std::string_view whole_text) {
  if (words < 3) return QuoteStatus::kort;
  const std::size_t run = matcher.longest_run(whole_text);
  // The whole quote as one run is the quote standing word for word in the text.
  if (run == words) return QuoteStatus::eksakt;
  const std::size_t threshold = std::max<std::size_t>(4, 3 * words / 5);
  return run >= threshold ? QuoteStatus::delvis : QuoteStatus::ikke_funnet;
}

std::string string_member(const base::json::Value& item, std::string_view key) {
  const base::json::Value* v = item.find(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

// The words of a text without its segment tags.
std::vector<std::string> words_between_marks(std::string_view untagged) {
  const std::string spaced = non_word_run().replace_all(untagged, " ");
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < spaced.size()) {
    std::size_t end = spaced.find(' ', pos);
    if (end == std::string::npos) end = spaced.size();
    if (end > pos) words.emplace_back(spaced, pos, end - pos);
    pos = end + 1;
  }
  return words;
}

}  // namespace

std::vector<std::string> cleaned_words(std::string_view text) {
  return words_between_marks(segment_tag().replace_all(base::unicode::to_lower(text), " "));
}

std::vector<std::string> written_words(std::string_view text) {
  // The tag as it is written («[S0003 ~01:02]»).
  static const base::Regex written_tag = base::Regex::must(R"((?i)\[s\d+[^\]]*\])");
  return words_between_marks(written_tag.replace_all(text, " "));
}

std::string normalised_text(std::string_view text) { return join_normalised(cleaned_words(text)); }

TranscriptIndex index_transcript(std::vector<TranscriptSegment> segments) {
  TranscriptIndex index;
  index.segment_texts.reserve(segments.size());
  std::string all;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    index.segment_texts.push_back(normalised_text(segments[i].text));
    if (i + 1 < segments.size()) index.pair_texts.push_back(normalised_text(segments[i].text + " " + segments[i + 1].text));
    if (i > 0) all += ' ';
    all += segments[i].text;
  }
  index.whole_text = normalised_text(all);
  index.segments = std::move(segments);
  return index;
}

std::size_t match_phrase_windows(const std::vector<std::string>& words, std::string_view text) {
  return PhraseMatcher(words).longest_run(text);
}

QuoteStatus quote_status(std::string_view whole_text, std::string_view quote) {
  const std::vector<std::string> words = cleaned_words(quote);
  return status_of(words.size(), PhraseMatcher(words), whole_text);
}

Punkt point_from_item(const base::json::Value& item, Typ type, const TranscriptIndex& index) {
  Punkt p;
  p.type = type;
  if (item.is_object()) {
    p.tekst = string_member(item, "tekst");
    p.hvem = string_member(item, "hvem");
    p.frist = string_member(item, "frist");
    p.sitat = string_member(item, "sitat");
  }
  const std::vector<std::string> words = cleaned_words(p.sitat);
  const PhraseMatcher matcher(words);
  p.sitat_status = status_of(words.size(), matcher, index.whole_text);
  if (words.empty()) return p;

  // The earliest segment with the longest run; a pair only when it holds a strictly longer one.
  std::size_t best = 0;
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < index.segment_texts.size() && best < words.size(); ++i) {
    const std::size_t run = matcher.longest_run(index.segment_texts[i]);
    if (run > best) best = run, at = i;
  }
  for (std::size_t i = 0; i < index.pair_texts.size() && best < words.size(); ++i) {
    const std::size_t run = matcher.longest_run(index.pair_texts[i]);
    if (run > best) best = run, at = i;
  }
  if (best >= 3) p.source_segment = at;
  return p;
}

}  // namespace kvisl::referat
