// The whole guard's answer is the dictation or the dictation with edits the verdicts accepted, word
// for word and mark for mark, on generated dictations and generated model answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "2_tools/polish/compare/compare.hpp"
#include "2_tools/polish/helhet/base.hpp"
#include "2_tools/polish/helhet/mod.hpp"
#include "2_tools/polish/helhet/salvage_context.hpp"
#include "2_tools/polish/helhet/span_words.hpp"
#include "2_tools/polish/punct/hesitation.hpp"
#include "base/unicode.hpp"
#include "abbreviations.hpp"

namespace kvisl::helhet {
namespace {

namespace uni = base::unicode;

// ---- The oracle: may this output come from this dictation and answer? ----

// Words as written and single marks, as the comparison tokenizer cuts them. The full stop that
// the conjunction repair takes out («og. Så») is left out everywhere.
std::vector<std::string> tokens_of(std::string_view text) {
  static const std::set<std::string> conjunctions{"og", "at", "men", "som", "enn", "hvis", "når", "mens", "fordi"};
  std::vector<std::string> out;
  for (const Token& t : tokenize_for_compare(text)) {
    std::string tok(text.substr(t.start, t.end - t.start));
    if (tok == "." && !out.empty() && conjunctions.contains(uni::to_lower(out.back()))) continue;
    out.push_back(std::move(tok));
  }
  return out;
}

// Two tokens alike: letter for letter, but for the first letter's case, which the capitals check
// below judges on its own.
bool same_token(const std::string& a, const std::string& b) { return a == b || decapitalise_word(a) == decapitalise_word(b); }

// Where a text stands after each of its words: whether a sentence ends there, and whether the
// gap opens with an abbreviation's dot.
struct Stops {
  std::vector<bool> end;
  std::vector<bool> abbreviation_dot;
};

Stops stops_of(std::string_view text, const std::vector<WordToken>& words, const std::vector<std::string>& gaps) {
  std::vector<std::string> lower;
  for (const WordToken& w : words) lower.push_back(uni::to_lower(w.text));
  Stops s;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& gap = gaps[k];
    const bool dot = gap.starts_with('.') && is_abbreviation_at(lower, gaps, k);
    bool end = gap.find_first_of("!?\n") != std::string::npos;
    if (!end && gap.find('.') != std::string::npos) {
      const std::string word = abbreviation_ending_at(lower, gaps, k);
      end = !dot || (!word.empty() && kvisl_text::abbreviation_stop(word + ".", text.substr(words[k].end + 1)) ==
                                          kvisl_text::AbbreviationStop::Ends);
    }
    s.end.push_back(end);
    s.abbreviation_dot.push_back(dot);
  }
  return s;
}

std::vector<std::string> marks_of(std::string_view gap) {
  std::vector<std::string> out;
  for (const Token& t : tokenize_for_compare(gap)) out.emplace_back(gap.substr(t.start, t.end - t.start));
  return out;
}

using Positions = std::set<std::size_t>;
using Options = std::vector<std::vector<std::string>>;

Positions advance(const std::vector<std::string>& out, const Positions& at, const Options& options) {
  Positions next;
  for (std::size_t p : at) {
    for (const std::vector<std::string>& o : options) {
      if (p + o.size() <= out.size() &&
          std::equal(o.begin(), o.end(), out.begin() + static_cast<std::ptrdiff_t>(p), same_token))
        next.insert(p + o.size());
    }
  }
  return next;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::size_t capitals_nobody_wrote(std::string_view dictated, std::string_view answer, std::string_view output);

// Per dictated sentence: the dictated sentence, the model's sentence when every edit in it was
// accepted, or a rebuild: kept words with the dictated marks (or the model's, where they end the
// sentence where the dictation does, keep its abbreviation dots and the model wrote the next word
// beside it), each edit as dictated (less the words a removal may drop) or, when accepted, as the
// model wrote it; and no capital nobody wrote.
bool faithful(std::string_view dictated, std::string_view answer, std::string_view output) {
  if (capitals_nobody_wrote(dictated, answer, output) > 0) return false;
  const std::vector<std::string> out = tokens_of(output);
  std::optional<WordAlignment> built = build_word_alignment(dictated, answer);
  if (!built) return out == tokens_of(dictated);
  WordAlignment& a = *built;
  const std::vector<EditVerdict> verdicts = edit_verdicts(a, {}, {});
  const std::size_t n = a.dictated_words.size();
  const Stops dstops = stops_of(a.dictated, a.dictated_words, a.dictated_gaps);
  const Stops mstops = stops_of(a.answer, a.model_words, a.model_gaps);
  auto dmarks = [&](std::uint64_t i) { return marks_of(a.dictated_gaps[i]); };
  auto mmarks = [&](std::uint64_t j) { return marks_of(a.model_gaps[j]); };
  auto droppable = [&](std::uint64_t i) {
    const std::string& w = a.dictated_lower[i];
    return a.context.fragment_words.contains(i) || is_hesitation_sound(w) || (i > 0 && a.dictated_lower[i - 1] == w) ||
           (i + 1 < n && a.dictated_lower[i + 1] == w);
  };
  // The group that starts at each dictated word, for the gap before an accepted replacement.
  std::vector<std::optional<std::size_t>> group_at(n + 1);
  for (std::size_t g = 0; g < a.groups.size(); ++g)
    if (!a.groups[g].dictated.empty()) group_at[a.groups[g].dictated.front()] = g;

  Positions at{0};
  // What stands before the first word (quotes) is either text's.
  at = advance(out, at,
               {marks_of(a.dictated.substr(0, a.dictated_words[0].start)),
                marks_of(a.answer.substr(0, a.model_words[0].start))});
  for (std::size_t k = 0; k < a.sentences.size(); ++k) {
    const SentencePair& pair = a.sentences[k];
    const SentenceSlices slices = sentence_texts(a, k);
    // The first sentence's slices from its first word: the lead was matched above.
    const std::string_view dictated_slice = k == 0 ? slices.dictated.substr(a.dictated_words[0].start) : slices.dictated;
    const std::string_view answer_slice = k == 0 ? slices.answer.substr(a.model_words[0].start) : slices.answer;
    Positions next;
    // The dictated sentence; the model's when all its edits stand.
    for (std::size_t p : advance(out, at, {tokens_of(dictated_slice)})) next.insert(p);
    bool all_accepted = true;
    std::vector<std::size_t> groups;
    for (std::size_t g = 0; g < a.groups.size(); ++g) {
      const EditGroup& group = a.groups[g];
      const std::uint64_t position = group.dictated.empty() ? std::min<std::uint64_t>(group.anchor, n - 1) : group.dictated.front();
      if (sentence_at(a.sentences, position) != k) continue;
      groups.push_back(g);
      all_accepted = all_accepted && verdicts[g].accepted;
    }
    if (all_accepted)
      for (std::size_t p : advance(out, at, {tokens_of(answer_slice)})) next.insert(p);
    // The rebuild, unit by unit in script order.
    Positions cur = at;
    std::size_t gi = 0;
    for (std::size_t s = 0; s < a.script.size(); ++s) {
      const AlignOp& op = a.script[s];
      if (op.kind == AlignKind::Keep) {
        if (op.dictated < pair.dictated_from || op.dictated >= pair.dictated_to) continue;
        cur = advance(out, cur, {{a.dictated_lower[op.dictated]}});
        Options gaps{dmarks(op.dictated)};
        const std::uint64_t i = op.dictated;
        const std::uint64_t j = op.model;
        const bool beside = j + 1 < a.model_words.size() && a.model_to_dictated[j + 1] == i + 1;
        const bool before_accepted = i + 1 < n && group_at[i + 1] && verdicts[*group_at[i + 1]].accepted &&
                                     !a.groups[*group_at[i + 1]].model.empty() &&
                                     a.groups[*group_at[i + 1]].model.front() == j + 1;
        // The model's marks, where they end the sentence where the dictation does and keep an
        // abbreviation's dot: a change of end mark («.» to «!») or of commas is its own to make.
        const bool same_stops = mstops.end[j] == dstops.end[i] &&
                                (!dstops.abbreviation_dot[i] || a.model_gaps[j].starts_with('.'));
        const bool both_last = i + 1 == n && j + 1 == a.model_words.size();
        if ((beside || before_accepted || both_last) && same_stops) gaps.push_back(mmarks(j));
        cur = advance(out, cur, gaps);
        continue;
      }
      while (gi < groups.size() && a.groups[groups[gi]].first_step < s) ++gi;
      if (gi >= groups.size() || a.groups[groups[gi]].first_step != s) continue;
      const EditGroup& group = a.groups[groups[gi]];
      Positions as_dictated = cur;
      for (std::uint64_t i : group.dictated) {
        Options o{joined({a.dictated_lower[i]}, dmarks(i))};
        if (droppable(i)) {
          o.push_back({});
          o.push_back(dmarks(i));
        }
        as_dictated = advance(out, as_dictated, o);
      }
      Positions as_model;
      if (verdicts[groups[gi]].accepted) {
        as_model = cur;
        for (std::size_t x = 0; x < group.model.size(); ++x) {
          const std::uint64_t j = group.model[x];
          Options o{joined({a.model_lower[j]}, mmarks(j))};
          if (x + 1 == group.model.size() && !group.dictated.empty())
            o.push_back(joined({a.model_lower[j]}, dmarks(group.dictated.back())));
          as_model = advance(out, as_model, o);
        }
        // A pure removal leaves the gap before it or that of the last word it removed.
        if (group.model.empty() && !group.dictated.empty()) as_model = advance(out, cur, {{}, dmarks(group.dictated.back())});
      }
      cur = as_dictated;
      cur.insert(as_model.begin(), as_model.end());
    }
    next.insert(cur.begin(), cur.end());
    at = std::move(next);
    if (at.empty()) return false;
  }
  return at.contains(out.size());
}

// The capitals of the output that nobody wrote: a word whose letters are none the dictation or
// the answer wrote it with, but for a capital that opens an output sentence, and the model's
// capital only where no dot that ends nothing stands before it («vedr. Parkeringen», «f.O.m.»).
std::size_t capitals_nobody_wrote(std::string_view dictated, std::string_view answer, std::string_view output) {
  std::set<std::string> dictated_forms, answer_forms, answer_inner_forms;
  std::set<std::string> opening_forms;  // as written at a sentence start of its text
  for (const bool model : {false, true}) {
    const std::string_view text = model ? answer : dictated;
    const std::vector<WordToken> words = word_tokens(text);
    const std::vector<std::string> gaps = word_gaps(text, words);
    const Stops st = stops_of(text, words, gaps);
    for (std::size_t k = 0; k < words.size(); ++k) {
      (model ? answer_forms : dictated_forms).insert(words[k].text);
      if (k == 0 || st.end[k - 1]) opening_forms.insert(words[k].text);
      else if (model) answer_inner_forms.insert(words[k].text);
    }
  }
  const std::vector<WordToken> words = word_tokens(output);
  const std::vector<std::string> gaps = word_gaps(output, words);
  const Stops st = stops_of(output, words, gaps);
  std::size_t faults = 0;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& o = words[k].text;
    const bool opens = k == 0 || st.end[k - 1];
    const bool after_dot = k > 0 && gaps[k - 1].find('.') != std::string::npos;
    const auto written_so = [&](const std::set<std::string>& forms) {
      return std::any_of(forms.begin(), forms.end(), [&](const std::string& w) {
        return decapitalise_word(w) == decapitalise_word(o);
      });
    };
    bool ok = false;
    if (opens) {
      // A sentence start: a written form with its first letter raised, or as it was written.
      ok = (written_so(dictated_forms) || written_so(answer_forms)) &&
           (starts_uppercase(o) || dictated_forms.contains(o) || answer_forms.contains(o));
    } else if (dictated_forms.contains(o)) {
      ok = true;
    } else if (answer_forms.contains(o)) {
      // The model's spelling inside a sentence («Oslo»), but not a capital after a dot that ends
      // nothing, nor one of a sentence start the model alone wrote.
      ok = !(starts_uppercase(o) && (after_dot || !answer_inner_forms.contains(o)));
    } else {
      // A sentence start's capital taken away where the sentence now goes on.
      ok = std::any_of(opening_forms.begin(), opening_forms.end(),
                       [&](const std::string& w) { return decapitalise_word(w) == o; });
    }
    if (!ok) ++faults;
  }
  return faults;
}

// The marks of the output set against the dictation's, at every word the two share in place: an
// end mark inside a dictated sentence, a dictated sentence end lost, an abbreviation's dot lost.
struct MarkFaults {
  std::size_t inner_end = 0;
  std::size_t lost_end = 0;
  std::size_t lost_dot = 0;
};

MarkFaults mark_faults(std::string_view dictated, std::string_view output) {
  MarkFaults f;
  const std::optional<WordAlignment> built = build_word_alignment(dictated, output);
  if (!built) return f;
  const WordAlignment& a = *built;
  const Stops d = stops_of(a.dictated, a.dictated_words, a.dictated_gaps);
  const Stops o = stops_of(a.answer, a.model_words, a.model_gaps);
  const std::size_t n = a.dictated_words.size();
  const std::size_t m = a.model_words.size();
  for (const AlignOp& op : a.script) {
    if (op.kind != AlignKind::Keep || (op.dictated + 1 == n) != (op.model + 1 == m)) continue;
    const bool last = op.dictated + 1 == n;
    if (!d.end[op.dictated] && o.end[op.model] && !last) ++f.inner_end;
    if (d.end[op.dictated] && !o.end[op.model]) ++f.lost_end;
    if (d.abbreviation_dot[op.dictated] && !a.model_gaps[op.model].starts_with('.')) ++f.lost_dot;
  }
  return f;
}

// ---- The generator ----

constexpr const char* kSubjects[] = {"vi", "jeg", "hun", "de", "Kari", "naboen", "sjefen", "du"};
constexpr const char* kVerbs[] = {"kjøper", "trenger", "sender", "leser", "henter", "bestiller", "tar", "finner"};
constexpr const char* kObjects[] = {"melk", "boller", "avtalen", "rapporten", "nøklene", "tape", "lim", "saks",
                                    "brevet", "billettene", "planen", "kaffen"};
constexpr const char* kTails[] = {"i dag", "i morgen", "før lunsj", "etter møtet", "på kontoret", "hjemme",
                                  "til helgen", "med en gang"};
constexpr const char* kUnits[] = {"km", "kg", "dl", "stk", "kr", "prosent", "minutter", "liter", "meter"};

// One abbreviation in the place it is written: before a number, after one, or before a word.
std::string abbreviation_phrase(const kvisl_text::Abbreviation& abbr, std::mt19937& random) {
  const std::string written(abbr.written);
  const std::string number = std::to_string(std::uniform_int_distribution<int>(2, 99)(random));
  const std::string object = kObjects[random() % std::size(kObjects)];
  switch (abbr.stands) {
    case kvisl_text::AbbreviationPlace::BeforeNumber:
    case kvisl_text::AbbreviationPlace::Numbering: return written + " " + number;
    case kvisl_text::AbbreviationPlace::AfterNumber: return number + " " + written + " " + object;
    case kvisl_text::AbbreviationPlace::BeforeWord: return written + " " + object;
    case kvisl_text::AbbreviationPlace::AtEnd: return object + " " + written;
  }
  return written;
}

std::string capitalised(std::string s) { return s.empty() ? s : capitalise_word(s); }

std::string generated_sentence(std::mt19937& random, std::size_t& next_abbreviation) {
  const auto& list = kvisl_text::common_abbreviations();
  std::string s = std::string(kSubjects[random() % std::size(kSubjects)]) + " " + kVerbs[random() % std::size(kVerbs)];
  const int shape = static_cast<int>(random() % 4);
  if (shape == 0) {
    s += " " + std::to_string(std::uniform_int_distribution<int>(2, 500)(random)) + " " + kUnits[random() % std::size(kUnits)];
  } else {
    s += " " + std::string(kObjects[random() % std::size(kObjects)]);
  }
  // Every abbreviation of the list comes round in turn.
  const kvisl_text::Abbreviation& abbr = list[next_abbreviation++ % list.size()];
  const std::string phrase = abbreviation_phrase(abbr, random);
  const bool at_end = abbr.stands == kvisl_text::AbbreviationPlace::AtEnd;
  if (random() % 2 == 0 && !at_end) s += ",";
  if (!at_end) s += " " + phrase;
  s += std::string(" ") + kTails[random() % std::size(kTails)];
  if (at_end) s += ", " + phrase;
  const int end = static_cast<int>(random() % 6);
  // An abbreviation's own dot ends the sentence too.
  if (at_end && abbr.written.back() == '.') return capitalised(s);
  return capitalised(s) + (end == 0 ? "?" : end == 1 ? "!" : ".");
}

std::string generated_dictation(std::mt19937& random, std::size_t& next_abbreviation) {
  const std::size_t sentences = 1 + random() % 3;
  std::string text;
  for (std::size_t k = 0; k < sentences; ++k) {
    if (k > 0) text += ' ';
    text += generated_sentence(random, next_abbreviation);
  }
  return text;
}

struct Piece {
  std::string word;
  std::string gap;  // what follows the word up to the next
};

std::vector<Piece> pieces_of(std::string_view text) {
  const std::vector<WordToken> words = word_tokens(text);
  const std::vector<std::string> gaps = word_gaps(text, words);
  std::vector<Piece> out;
  for (std::size_t i = 0; i < words.size(); ++i) out.push_back({words[i].text, gaps[i]});
  return out;
}

std::string text_of(const std::vector<Piece>& pieces) {
  std::string out;
  for (const Piece& p : pieces) out += p.word + p.gap;
  return out;
}

// The model's answer: the dictation shuffled, with a word dropped or doubled, or its marks moved.
std::string generated_answer(std::string_view dictated, int kind, std::mt19937& random) {
  std::vector<Piece> pieces = pieces_of(dictated);
  const std::size_t n = pieces.size();
  const auto any = [&] { return static_cast<std::size_t>(random() % n); };
  switch (kind) {
    case 0: {  // words shuffled, marks where they were
      std::vector<std::string> words;
      for (const Piece& p : pieces) words.push_back(p.word);
      std::shuffle(words.begin(), words.end(), random);
      for (std::size_t i = 0; i < n; ++i) pieces[i].word = words[i];
      break;
    }
    case 1: {  // a stretch of words shuffled with their marks
      const std::size_t from = any();
      const std::size_t to = std::min(n, from + 2 + random() % 4);
      std::shuffle(pieces.begin() + static_cast<std::ptrdiff_t>(from), pieces.begin() + static_cast<std::ptrdiff_t>(to), random);
      if (!pieces.empty() && pieces.back().gap.find_first_of(".!?") == std::string::npos) pieces.back().gap += ".";
      break;
    }
    case 2: {  // one or two words dropped
      for (int d = 0; d < 1 + static_cast<int>(random() % 2) && pieces.size() > 1; ++d) {
        const std::size_t at = static_cast<std::size_t>(random() % pieces.size());
        if (at > 0 && at + 1 == pieces.size()) pieces[at - 1].gap = pieces[at].gap;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at));
      }
      break;
    }
    case 3: {  // a word doubled
      const std::size_t at = any();
      Piece twin{pieces[at].word, " "};
      pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), twin);
      break;
    }
    default: {  // marks swapped, moved or added
      constexpr const char* kMarks[] = {", ", ". ", "? ", "! ", " ", ": "};
      for (int m = 0; m < 1 + static_cast<int>(random() % 3); ++m) {
        const std::size_t at = any();
        if (at + 1 == n) {
          pieces[at].gap = std::string(kMarks[1 + random() % 3]).substr(0, 1);
        } else {
          std::swap(pieces[at].gap, pieces[any()].gap);
          if (random() % 2 == 0) pieces[any()].gap = kMarks[random() % std::size(kMarks)];
        }
      }
      if (pieces.back().gap.empty() || pieces.back().gap == " ") pieces.back().gap = ".";
      break;
    }
  }
  return text_of(pieces);
}

TEST(GuardModelText, EveryWordAndMarkIsTheDictationsOrAnAcceptedEdits) {
  std::size_t answers = 0;
  std::size_t neither = 0;
  std::size_t changed = 0;
  std::size_t capitals = 0;
  MarkFaults marks;
  std::string first_fault, first_capital, first_mark;
  for (const unsigned seed : {1u, 7u, 42u, 131u, 577u, 2026u, 4099u, 31337u, 90210u, 123457u, 999331u, 2718281u}) {
    std::mt19937 random(seed);
    std::size_t next_abbreviation = seed;
    for (int d = 0; d < 100; ++d) {
      const std::string dictated = generated_dictation(random, next_abbreviation);
      for (int kind = 0; kind < 5; ++kind, ++answers) {
        const std::string answer = generated_answer(dictated, kind, random);
        const std::optional<GuardResult> r = guard_model_text(dictated, answer, {}, {}, "", false);
        ASSERT_TRUE(r.has_value()) << dictated;
        if (r->text != dictated) ++changed;
        const std::string seen = "seed " + std::to_string(seed) + ": «" + dictated + "» answered «" + answer + "» gave «" + r->text + "»";
        if (const std::size_t c = capitals_nobody_wrote(dictated, answer, r->text); c > 0) {
          capitals += c;
          if (first_capital.empty()) first_capital = seen;
        }
        const MarkFaults f = mark_faults(dictated, r->text);
        if ((f.inner_end || f.lost_end || f.lost_dot) && first_mark.empty()) first_mark = seen;
        marks.inner_end += f.inner_end;
        marks.lost_end += f.lost_end;
        marks.lost_dot += f.lost_dot;
        if (faithful(dictated, answer, r->text)) continue;
        ++neither;
        if (first_fault.empty())
          first_fault = "seed " + std::to_string(seed) + ": «" + dictated + "» answered «" + answer + "» gave «" + r->text + "»";
      }
    }
  }
  EXPECT_GE(answers, 5'000u);
  // The guard does let edits through: a test of nothing but refusals would prove little.
  EXPECT_GT(changed, 0u);
  EXPECT_EQ(neither, 0u) << "of " << answers << " answers; the first: " << first_fault;
  // No hearing backs a mark edit here: each of them is refused.
  EXPECT_EQ(capitals, 0u) << "capitals nobody wrote; the first: " << first_capital;
  EXPECT_EQ(marks.inner_end + marks.lost_end + marks.lost_dot, 0u)
      << marks.inner_end << " end marks inside a dictated sentence, " << marks.lost_end << " sentence ends lost, "
      << marks.lost_dot << " abbreviation dots lost, of " << answers << " answers; the first: " << first_mark;
}

TEST(GuardModelText, TheOracleTellsEditsFromTextNobodyWrote) {
  // The oracle itself, on answers whose outcome is known.
  EXPECT_TRUE(faithful("Vi møtes kl. 9 i dag.", "Vi møtes kl. 9 i dag.", "Vi møtes kl. 9 i dag."));
  EXPECT_TRUE(faithful("Vi møtes kl. 9 i dag.", "Vi møtes, kl. 9 i dag!", "Vi møtes, kl. 9 i dag!"));
  // What stands before the first word counts once.
  EXPECT_TRUE(faithful("- Vi møtes kl. 9 i dag.", "- Vi møtes kl. 9 i dag.", "- Vi møtes kl. 9 i dag."));
  EXPECT_FALSE(faithful("- Vi møtes kl. 9 i dag.", "- Vi møtes kl. 9 i dag.", "- - Vi møtes kl. 9 i dag."));
  EXPECT_FALSE(faithful("Vi møtes før kl. 16.", "16 før vi møtes kl.", "Vi møtes før kl 16."));
  EXPECT_FALSE(faithful("Ingen av oss visste hvor nøklene var.", "Hvor! nøklene? var. Ingen av oss visste?",
                        "Ingen av oss visste? Hvor! Nøklene? Var."));
  EXPECT_FALSE(faithful("Han løper 10 km i dag.", "i dag, løper han 10 km.", "Han løper 10, km i dag."));
  EXPECT_FALSE(faithful("Vi trenger tape, lim, saks osv.", "Vi trenger saks tape, lim osv.",
                        "Vi trenger saks tape, lim, saks osv."));
  // Letters as written: a capital inside an abbreviation or after its dot, or one of a sentence
  // start that no longer is one, was written by nobody; a name's capital by the model.
  EXPECT_FALSE(faithful("Vi stenger f.o.m. uke 12.", "Vi stenger f.o.m. uke 12.", "Vi stenger f.o.m. Uke 12."));
  EXPECT_EQ(capitals_nobody_wrote("Ring meg vedr. parkeringen.", "Ring meg vedr. Parkeringen.",
                                  "Ring meg vedr. Parkeringen."), 1u);
  EXPECT_EQ(capitals_nobody_wrote("Vi stenger f.o.m. uke 12.", "Vi stenger f.o.m. uke 12.", "Vi stenger f.O.m. uke 12."), 1u);
  EXPECT_EQ(capitals_nobody_wrote("Vi visste hvor de var.", "Vi visste? Hvor de var.", "Vi visste Hvor de var."), 1u);
  EXPECT_EQ(capitals_nobody_wrote("Vi møtes i oslo.", "Vi møtes i Oslo.", "Vi møtes i Oslo."), 0u);
  EXPECT_EQ(capitals_nobody_wrote("vi kom. vi gikk.", "vi kom. vi gikk.", "Vi kom. Vi gikk."), 0u);
  // The marks counted against the dictation.
  const MarkFaults f = mark_faults("Vi møtes kl. 9 i dag. Vi kommer.", "Vi møtes kl 9? I dag vi kommer.");
  EXPECT_EQ(f.inner_end, 1u);
  EXPECT_EQ(f.lost_end, 1u);
  EXPECT_EQ(f.lost_dot, 1u);
}

}  // namespace
}  // namespace kvisl::helhet
