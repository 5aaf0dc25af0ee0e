// The salvage pass over refused sentences and the restoration of word-list terms that the model
// swapped for one of their heard forms.
#include <algorithm>
#include <utility>

#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/helhet/salvage_context.hpp"
#include "base/unicode.hpp"

namespace kvisl::helhet {
namespace {

namespace uni = base::unicode;

bool is_plain_word_char(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'_' ||
         (c >= 0x80 && (uni::is_alphabetic(c) || uni::is_numeric(c)));
}

// The end of the run of word characters from pos (pos itself when none).
std::size_t word_run_end(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_plain_word_char(uni::next_char(text, next))) break;
    pos = next;
  }
  return pos;
}

std::int64_t count_of(const std::vector<std::string>& words, std::string_view word) {
  return static_cast<std::int64_t>(std::count(words.begin(), words.end(), word));
}

std::string join_list(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& p : pieces) out += p;
  return out;
}

bool all_kept(const SentencePassResult& r) { return r.sentences_total > 0 && r.sentences_total == r.sentences_kept; }

}  // namespace

std::vector<ByteSpan> plain_word_spans(std::string_view text) {
  std::vector<ByteSpan> spans;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t after = pos;
    if (!is_plain_word_char(uni::next_char(text, after))) {
      pos = after;
      continue;
    }
    const std::size_t start = pos;
    std::size_t end = word_run_end(text, pos);
    while (end < text.size() && text[end] == '-' && word_run_end(text, end + 1) > end + 1) {
      end = word_run_end(text, end + 1);
    }
    spans.push_back({start, end});
    pos = end;
  }
  return spans;
}

std::vector<std::string> plain_words_lowercase(std::string_view text) {
  std::vector<std::string> out;
  for (const ByteSpan& s : plain_word_spans(text)) out.push_back(uni::to_lower(text.substr(s.start, s.end - s.start)));
  return out;
}

std::vector<std::string> heard_form_candidates(const TermIndex& terms, std::string_view lowercase_term) {
  const WordSeq term{std::string(lowercase_term)};
  std::vector<std::string> out;
  for (const auto& [heard, term_set] : terms.terms_by_heard_words) {
    if (heard.size() == 1 && term_set.contains(term)) out.push_back(heard.front());
  }
  return out;
}

std::string restore_terms(const TermIndex& terms, std::string_view dictated, std::string_view text) {
  std::string cur(text);
  for (const std::string& term : terms.terms) {
    const std::string m = uni::to_lower(term);
    if (m.find(' ') != std::string::npos) continue;
    std::vector<std::string> candidates = heard_form_candidates(terms, m);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    if (candidates.empty()) continue;
    const std::vector<std::string> dw = plain_words_lowercase(dictated);
    const std::vector<std::string> cw = plain_words_lowercase(cur);
    std::vector<std::int64_t> added;
    for (const std::string& c : candidates) added.push_back(count_of(cw, c) - count_of(dw, c));
    std::int64_t lost = count_of(dw, m) - count_of(cw, m);
    for (std::size_t ci = 0; ci < candidates.size(); ++ci) {
      std::int64_t left = std::min(added[ci], lost);
      if (left <= 0) continue;
      lost -= left;
      std::string next;
      std::size_t copied = 0;
      for (const ByteSpan& s : plain_word_spans(cur)) {
        if (left == 0) break;
        if (uni::to_lower(std::string_view(cur).substr(s.start, s.end - s.start)) != candidates[ci]) continue;
        next += checked_slice(cur, copied, s.start);
        next += term;
        copied = s.end;
        --left;
      }
      next += checked_slice(cur, copied, cur.size());
      cur = std::move(next);
    }
  }
  return cur;
}

namespace {

// A rebuilt sentence is judged with its two neighbours rather than with the whole text, so that
// the salvage costs time in step with the text: what a sentence pass decides for a sentence rests
// on the words around it, and the change budget, the one rule of the whole text, is kept here.
class SalvageWindow {
 public:
  SalvageWindow(const SalvageContext& ctx, const TermIndex& terms, const HearingBackedPairs& pairs)
      : ctx_(ctx), terms_(terms), pairs_(pairs) {}

  struct Judged {
    bool all_kept = false;
    std::uint64_t changes = 0;
    std::string text;
  };

  // The pass on the sentences around k, in the wording of `list`.
  Judged judge(const std::vector<std::string>& list, std::size_t k) const {
    const std::size_t from = k > 0 ? k - 1 : 0;
    const std::size_t to = std::min(k + 2, list.size());
    std::string dictated;
    std::string answer;
    for (std::size_t l = from; l < to; ++l) {
      dictated += sentence_texts(ctx_.alignment, l).dictated;
      answer += list[l];
    }
    SentencePassResult r = sentence_guard_pass_without_budget(dictated, answer, terms_, pairs_);
    return {all_kept(r), r.changes_kept, std::move(r.text)};
  }

 private:
  const SalvageContext& ctx_;
  const TermIndex& terms_;
  const HearingBackedPairs& pairs_;
};

}  // namespace

SalvageResult sentence_salvage_pass(std::string_view dictated, std::string_view answer, const TermIndex& terms,
                                    const HearingBackedPairs& hearing_backed_pairs) {
  const SentencePassResult first = sentence_guard_pass(dictated, answer, terms, hearing_backed_pairs);
  std::string current = first.text;
  std::uint64_t salvaged = 0;

  auto salvage = [&] {
    if (first.sentences_total == 0 || first.sentences_total == first.sentences_kept) return;
    std::optional<SalvageContext> ctx = build_salvage_context(dictated, answer, terms, hearing_backed_pairs);
    if (!ctx || ctx->alignment.sentences.size() != first.sentences_total) return;
    std::vector<std::string> list;
    for (std::size_t l = 0; l < ctx->alignment.sentences.size(); ++l) {
      SentenceSlices s = sentence_texts(ctx->alignment, l);
      list.emplace_back(checked_at(first.kept, l) == 1 ? s.answer : s.dictated);
    }
    // The first pass's text must come back from its own sentences, or a rebuild could not be
    // judged against it.
    const SentencePassResult again = sentence_guard_pass(dictated, join_list(list), terms, hearing_backed_pairs);
    if (!all_kept(again) || again.text != first.text) return;
    const std::uint64_t budget = change_budget(ctx->alignment.dictated_words.size());
    std::uint64_t used = again.changes_kept;
    const SalvageWindow window(*ctx, terms, hearing_backed_pairs);
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (checked_at(first.kept, k) != 0) continue;
      check_guard_deadline();
      const SalvageWindow::Judged before = window.judge(list, k);
      for (bool strict : {false, true}) {
        std::optional<std::string> rebuilt = rebuild_sentence(*ctx, k, strict);
        if (!rebuilt || *rebuilt == sentence_texts(ctx->alignment, k).dictated) continue;
        // A sentence that cannot be rebuilt from the dictation and accepted edits alone stays as dictated.
        if (!rebuild_is_faithful(*ctx, k, strict, *rebuilt)) continue;
        std::string dictated_wording = std::exchange(list[k], std::move(*rebuilt));
        const SalvageWindow::Judged judged = window.judge(list, k);
        const std::uint64_t total = used - std::min(used, before.changes) + judged.changes;
        if (!judged.all_kept || !before.all_kept || total > budget || judged.text == before.text) {
          list[k] = std::move(dictated_wording);
          continue;
        }
        used = total;
        ++salvaged;
        break;
      }
    }
    if (salvaged == 0) return;
    // The whole text once more, which the windows stood for.
    SentencePassResult judged = sentence_guard_pass(dictated, join_list(list), terms, hearing_backed_pairs);
    if (!all_kept(judged)) {
      salvaged = 0;
      return;
    }
    current = std::move(judged.text);
  };
  salvage();

  SalvageResult result;
  result.text = restore_terms(terms, dictated, current);
  result.kept = first.kept;
  result.reasons = first.reasons;
  result.sentences_total = first.sentences_total;
  result.sentences_kept = first.sentences_kept;
  result.salvaged = salvaged;
  return result;
}

}  // namespace kvisl::helhet
