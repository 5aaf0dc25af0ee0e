// Marks are judged as words are: a sentence end the model put inside a dictated sentence, one it
// took away, or an abbreviation's dot it dropped is an edit that stands only where the second
// hearing wrote the same; otherwise the dictation's mark stands. Commas and the like stay the
// model's. A kept word keeps the dictation's letters but for the capital of a sentence start.
#include <optional>
#include <string>
#include <vector>

#include "2_tools/polish/helhet/salvage_context.hpp"
#include "abbreviations.hpp"
#include "base/unicode.hpp"

namespace kvisl::helhet {
namespace {

namespace uni = base::unicode;

bool has_any(std::string_view text, std::string_view chars) { return text.find_first_of(chars) != std::string_view::npos; }

// Where a side of the alignment stands after its word `k`: the gap's marks read with the
// abbreviation list's one rule of where a sentence ends.
struct GapReading {
  bool abbreviation_dot = false;  // the gap opens with the dot of the abbreviation the word ends
  bool sentence_end = false;
};

GapReading read_gap(std::string_view text, const std::vector<WordToken>& words, const std::vector<std::string>& lower,
                    const std::vector<std::string>& gaps, std::size_t k) {
  GapReading r;
  const std::string& gap = gaps[k];
  r.abbreviation_dot = gap.starts_with('.') && is_abbreviation_at(lower, gaps, k);
  if (has_any(gap, "!?\n")) {
    r.sentence_end = true;
  } else if (gap.find('.') != std::string::npos) {
    if (!r.abbreviation_dot) {
      r.sentence_end = true;
    } else {
      // A piece of one written apart («t. o.m.») ends nothing.
      const std::string word = abbreviation_ending_at(lower, gaps, k);
      r.sentence_end = !word.empty() && kvisl_text::abbreviation_stop(word + ".", text.substr(words[k].end + 1)) ==
                                            kvisl_text::AbbreviationStop::Ends;
    }
  }
  return r;
}

GapReading read_model_gap(const WordAlignment& a, std::size_t j) {
  return read_gap(a.answer, a.model_words, a.model_lower, a.model_gaps, j);
}

GapReading read_dictated_gap(const WordAlignment& a, std::size_t i) {
  return read_gap(a.dictated, a.dictated_words, a.dictated_lower, a.dictated_gaps, i);
}

// The second hearing's reading after dictated word i, where it heard that word.
std::optional<GapReading> heard_after(const std::optional<WordAlignment>& heard, std::size_t i) {
  if (!heard || i >= heard->dictated_to_model.size() || !heard->dictated_to_model[i]) return std::nullopt;
  const std::size_t h = *heard->dictated_to_model[i];
  if (heard->model_lower[h] != heard->dictated_lower[i]) return std::nullopt;
  return read_model_gap(*heard, h);
}

}  // namespace

std::string judge_marks(std::string_view dictated, std::string_view text, std::string_view hearing) {
  if (clean_answer(text) != text) return std::string(text);
  const std::optional<WordAlignment> built = build_word_alignment(dictated, text);
  if (!built || built->answer != text) return std::string(text);
  const WordAlignment& a = *built;
  const std::size_t n = a.dictated_words.size();
  const std::size_t m = a.model_words.size();
  const std::optional<WordAlignment> heard =
      uni::trim(hearing).empty() ? std::nullopt : build_word_alignment(dictated, hearing);

  std::vector<std::string> gaps = a.model_gaps;
  for (const AlignOp& op : a.script) {
    if (op.kind != AlignKind::Keep) continue;
    const std::size_t i = op.dictated;
    const std::size_t j = op.model;
    const bool last = i + 1 == n && j + 1 == m;
    if ((i + 1 == n) != (j + 1 == m)) continue;
    const GapReading d = read_dictated_gap(a, i);
    const GapReading w = read_model_gap(a, j);
    const std::optional<GapReading> h = heard_after(heard, i);
    bool refused = false;
    if (!d.sentence_end && w.sentence_end && !last) {
      // An end mark inside a dictated sentence.
      refused = !(h && h->sentence_end);
    } else if (d.sentence_end && !w.sentence_end) {
      // A sentence end taken away.
      refused = last || !(h && !h->sentence_end);
    } else if (d.abbreviation_dot && !a.model_gaps[j].starts_with('.')) {
      // An abbreviation's dot dropped.
      refused = !(h && !h->abbreviation_dot);
    }
    if (refused) gaps[j] = a.dictated_gaps[i];
  }

  // A kept word keeps the dictation's letters where the model's capital stands after a dot that
  // ends no sentence («vedr. Parkeringen», «f.O.m.»), or it took a sentence start's capital away.
  std::vector<std::optional<std::size_t>> dictated_of(m);
  for (const AlignOp& op : a.script)
    if (op.kind == AlignKind::Keep) dictated_of[op.model] = op.dictated;
  std::string out(a.answer.substr(0, a.model_words[0].start));
  bool opens = true;
  bool after_dot = false;
  for (std::size_t j = 0; j < m; ++j) {
    std::string word = a.model_words[j].text;
    if (dictated_of[j] && word != a.dictated_words[*dictated_of[j]].text) {
      const std::string& own = a.dictated_words[*dictated_of[j]].text;
      if (decapitalise_word(word) == decapitalise_word(own)) {
        // The model's capital of a sentence it started, where that sentence start was refused.
        const bool raised = starts_uppercase(word);
        const bool model_opened = j == 0 || read_model_gap(a, j - 1).sentence_end;
        if ((raised && !opens && (after_dot || model_opened)) || (!raised && opens)) word = own;
      }
    }
    out += word;
    out += gaps[j];
    // Whether the next word opens a sentence, read from the gap as it now stands.
    after_dot = gaps[j].find('.') != std::string::npos;
    if (has_any(gaps[j], "!?\n")) {
      opens = true;
    } else if (!after_dot) {
      opens = false;
    } else if (!(gaps[j].starts_with('.') && is_abbreviation_at(a.model_lower, gaps, j))) {
      // A dot inside a word that is no listed abbreviation («f.o» of «f.o.m.») ends nothing either.
      opens = !gaps[j].starts_with('.') || gaps[j].size() > 1;
    } else {
      // After an abbreviation that may end a sentence the dictation tells.
      opens = dictated_of[j] && read_dictated_gap(a, *dictated_of[j]).sentence_end;
    }
  }
  return out;
}

}  // namespace kvisl::helhet
