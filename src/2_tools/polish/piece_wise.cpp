/*
 * Turns a text into small pieces, has the sidecar answer each one, and joins the results back in
 * order. polish_piece_wise splits at whitespace runs that hold a line feed, copies those runs
 * through untouched, and gives each non-blank paragraph to a PieceChain that lives for one call.
 * The chain cuts sentences, groups them by word count and passes each answer through judge_answer,
 * which returns a checked text or the piece as it was. Pieces run strictly in text order, because
 * a request carries earlier pieces with their answers as context. finish moves the outcomes out of
 * the chain, so it must be the last call.
 */
#include "2_tools/polish/piece_wise.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "dict_entry.hpp"
#include "guard.hpp"
#include "2_tools/polish/piece_messages.hpp"
#include "2_tools/polish/punct/punct.hpp"
#include "2_tools/polish/sidecar/chat.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "2_tools/polish/compare/compare.hpp"
#include "2_tools/polish/text/rules.hpp"
#include "2_tools/polish/compare/compare.hpp"
#include "base/unicode.hpp"

namespace kvisl {

namespace {

namespace uni = base::unicode;
using namespace std::chrono_literals;

constexpr std::size_t kContextWords = 1200;
constexpr auto kPieceLockPoll = 5ms;

struct CodePoint {
  char32_t c;
  // Byte offset of the character's first byte, so that callers can scan by character and still cut
  // the original text with substr.
  std::size_t at;
};

std::vector<CodePoint> code_points(std::string_view text) {
  std::vector<CodePoint> out;
  for (std::size_t pos = 0; pos < text.size();) {
    // next_char advances pos, so the offset has to be saved before the call.
    const std::size_t at = pos;
    out.push_back({uni::next_char(text, pos), at});
  }
  return out;
}

bool piece_is_white_space_only(std::string_view text) { return uni::trim(text).empty(); }

// Only A to Z, the digits and the three Norwegian capitals count. A sentence starting with another
// capital, such as É, stays joined to the one before it.
bool opens_sentence(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'Å' || c == U'Æ' || c == U'Ø';
}

std::vector<std::string> piece_lowercased(const std::vector<std::string_view>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (std::string_view w : words) out.push_back(uni::to_lower(w));
  return out;
}

std::size_t line_feeds(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// "«…»" with no other « inside loses its wrapping.
std::string unwrap_guillemets(std::string text) {
  constexpr std::string_view open = "«", close = "»";
  // "«Hei.»" becomes "Hei.", while "«»" is too short and stays. "«A» og «B»" also starts and ends
  // with guillemets, but its two opening marks show that they do not wrap the whole text.
  if (uni::char_count(text) < 3 || !text.starts_with(open) || !text.ends_with(close)) return text;
  std::size_t opens = 0;
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + open.size())) ++opens;
  if (opens != 1) return text;
  return std::string(uni::trim(std::string_view(text).substr(open.size(), text.size() - open.size() - close.size())));
}

// Both sizes are in bytes: a piece of 100 bytes allows an answer of up to 4 * 100 + 256 = 656. The
// slack leaves room for very short pieces.
constexpr std::size_t kAnswerLengthFactor = 4;
constexpr std::size_t kAnswerLengthSlack = 256;

struct Chosen {
  PieceOutcome outcome;
  std::string text;
};

// Takes the answer's punctuation and casing onto the dictated words; none when it cannot be used.
std::optional<std::string> salvage_punctuation(std::string_view piece, std::string_view answer,
                                               const ProtectedWords& protected_set) {
  if (piece_is_white_space_only(piece) || piece_is_white_space_only(answer)) return std::nullopt;
  const WordsAndGaps d = split_words_and_gaps(piece);
  const WordsAndGaps a = split_words_and_gaps(answer);
  if (d.words.empty() || a.words.empty()) return std::nullopt;
  // Matching on lowercased words lets a word that differs only in casing still pair up, so its
  // casing can be taken over.
  const WordMatch match = lcs_match(piece_lowercased(d.words), piece_lowercased(a.words));
  std::string text = transfer_punctuation(d, a, match, protected_set, false);
  // The second transfer is tried only when the first one unbalanced quotes that were balanced in
  // the piece; a piece with unbalanced quotes keeps the first result.
  if (!quotes_balanced(text) && quotes_balanced(piece)) text = transfer_punctuation(d, a, match, protected_set, true);
  // An unchanged text counts as nothing salvaged, so the piece is reported as rules and not as
  // punct.
  if (text == piece) return std::nullopt;
  if (!punct_refusal_labels(piece, text, protected_set).empty()) return std::nullopt;
  return text;
}

// Any kind of change found by classify_changes rules out taking the answer whole; the only way on
// is salvage, when the option allows it. The checks after that apply to accepted and salvaged
// texts alike, and each failure returns the piece itself with the outcome rules.
Chosen judge_answer(const std::string& piece, std::string_view content, const ProtectedWords& protected_set,
                    const std::vector<kvisl_text::DictEntry>& guard_terms, const PieceOptions& options) {
  const Chosen keep{PieceOutcome::rules, piece};
  // Punctuation and small fixes never make a piece this much longer; the comparison below costs
  // the product of the two lengths, so such an answer is refused before it is built.
  if (content.size() > kAnswerLengthFactor * piece.size() + kAnswerLengthSlack) return keep;
  const std::string cleaned = unwrap_guillemets(clean_model_answer(content));
  const std::string rules = apply_text_rules(cleaned);
  const std::vector<ChangeKind> kinds = classify_changes(piece, rules);

  Chosen c{PieceOutcome::accepted, rules};
  if (!kinds.empty()) {
    const bool empty = std::find(kinds.begin(), kinds.end(), ChangeKind::Empty) != kinds.end();
    if (rules.empty() || !options.salvage_punctuation || empty) return keep;
    auto salvaged = salvage_punctuation(piece, rules, protected_set);
    if (!salvaged) return keep;
    c = Chosen{PieceOutcome::punct, std::move(*salvaged)};
  }

  // One or two words give too little to judge by, so only a final period may be added: "ja takk"
  // may become "ja takk." but not "Ja takk.".
  if (base::unicode::count_words(piece) <= 2 && c.text != piece && c.text != piece + ".") return keep;
  // The tokens come back sorted, so this catches a number that is added, lost, changed or
  // repeated, but not two that trade places.
  if (number_tokens(piece) != number_tokens(c.text)) return keep;
  if (number_forms(piece) != number_forms(c.text)) return keep;
  // The guard reads only the dictated text: a piece carries no protected spans.
  if (kvisl_text::change_guard_flags(kvisl_text::GuardedText{piece, {}}, c.text, guard_terms)) return keep;
  if (!compare_nbsp_words(piece, c.text) || line_feeds(piece) != line_feeds(c.text)) return keep;

  // Drops a final period that the dictated piece did not call for: "vi ses i morgen" answered with
  // "vi ses i morgen." loses it again. A piece already ending in one of the enders keeps the
  // answer's period, and an answer ending in "..." is left alone. The outcome stays accepted or
  // punct even if the text then equals the piece.
  if (options.trailing_period_rule) {
    const std::string_view dictated_end = uni::trim_end(piece);
    constexpr std::string_view enders[] = {".", "!", "?", ":", "…", "»", ")"};
    const bool ends_marked =
        std::any_of(std::begin(enders), std::end(enders), [&](std::string_view e) { return dictated_end.ends_with(e); });
    if (!ends_marked && c.text.ends_with('.') && !c.text.ends_with("...")) c.text.pop_back();
  }
  return c;
}

// 30 words give 2.6 * 30 + 40 = 118 tokens. The clamp comes before the cast because converting a
// double outside the integer's range is undefined, and the last line keeps the added 40 from
// wrapping round.
std::uint32_t max_tokens_for(std::size_t words) {
  const double scaled = std::clamp(2.6 * static_cast<double>(words), 0.0, 4294967295.0);
  const auto whole = static_cast<std::uint32_t>(scaled);
  return whole > UINT32_MAX - 40 ? UINT32_MAX : whole + 40;
}

// The newest pairs whose words together stay within the cap, oldest first.
std::vector<ContextPair> recent_context(const std::vector<ContextPair>& all) {
  std::size_t words = 0;
  std::size_t first = all.size();
  while (first > 0) {
    const ContextPair& p = all[first - 1];
    const std::size_t more = base::unicode::count_words(p.dictated) + base::unicode::count_words(p.answer);
    // The walk stops at the first pair that does not fit, so the context has no gaps. With a
    // newest pair of 700 words and one of 600 before it, only the newest is kept, even if a
    // shorter one comes earlier. A newest pair above the cap gives no context at all.
    if (words + more > kContextWords) break;
    words += more;
    --first;
  }
  return std::vector<ContextPair>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
}

// Holds the state of one call. The sidecar, options and clock are kept as references and must
// outlive the chain. The protected words are worked out once from the whole text, so each piece is
// judged against the same set.
class PieceChain {
 public:
  PieceChain(Sidecar& sidecar, const std::string_view text, const std::vector<std::string>& terms,
        const PieceOptions& options, const base::Clock& clock)
      : sidecar_(sidecar), options_(options), clock_(clock), protected_(protected_words(text, terms)) {
    for (const std::string& term : terms) {
      if (uni::trim(term).empty()) continue;
      kvisl_text::DictEntry entry;
      entry.written = term;
      entry.enabled = true;
      guard_terms_.push_back(std::move(entry));
    }
  }

  std::string paragraph(std::string_view paragraph) {
    const std::string_view content = uni::trim(paragraph);
    // The subtraction needs trim to return a view into the same buffer; a trimmed copy would make
    // the offset meaningless.
    const std::size_t lead = static_cast<std::size_t>(content.data() - paragraph.data());
    const std::string_view leading = paragraph.substr(0, lead);
    const std::string_view trailing = paragraph.substr(lead + content.size());
    std::vector<std::string> pieces = group_pieces(split_sentences(content), options_.target_words);
    if (pieces.empty()) pieces.emplace_back(content);
    std::string out(leading);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      // Whitespace between sentences was dropped when they were cut, so two spaces there come back
      // as one. Only the paragraph's outer whitespace is restored exactly.
      if (i > 0) out += ' ';
      out += piece(pieces[i]);
    }
    out += trailing;
    return out;
  }

  PieceWiseResult finish(std::string text) {
    // Counted before outcomes_ is moved from in the next line.
    const std::size_t pieces = outcomes_.size();
    return PieceWiseResult{std::move(text), std::move(outcomes_), pieces};
  }

 private:
  std::string piece(const std::string& p) {
    Chosen chosen = handle(p);
    outcomes_.push_back(chosen.outcome);
    if (chosen.outcome == PieceOutcome::late) late_ = true;
    // Only the shown text gets the carried-over spaces; the context stores the answer without
    // them. The copy must be made before chosen.text is moved into the context. Refused and failed
    // pieces enter the context too, paired with their own text.
    std::string shown = options_.carry_nbsp ? carry_over_nbsp(p, chosen.text) : chosen.text;
    context_.push_back(ContextPair{p, std::move(chosen.text)});
    return shown;
  }

  Chosen handle(const std::string& p) {
    const Chosen late{PieceOutcome::late, p};
    const base::Instant now = clock_.monotonic();
    const std::chrono::nanoseconds left = std::max(options_.deadline - now, std::chrono::nanoseconds::zero());
    // A piece gets its own limit or what is left of the whole budget, whichever is shorter: with a
    // 60 s limit and 1 s left it gets 1 s.
    const std::chrono::nanoseconds limit = std::min(options_.piece_limit, left);
    if (late_ || limit <= std::chrono::nanoseconds::zero()) return late;

    const std::vector<ChatMessage> messages = build_piece_messages(recent_context(context_), p);
    const std::uint32_t max_tokens = max_tokens_for(base::unicode::count_words(p));
    const base::Instant request_deadline = now + limit;
    // Asked anew for each piece. A missing port or a failed request gives error for this piece
    // only, and the next one still tries.
    auto port = sidecar_ready_port(sidecar_);
    if (!port) return Chosen{PieceOutcome::error, p};

    while (true) {
      // Polling with try_lock, instead of blocking, lets the wait end at the request's deadline. A
      // poisoned lock counts as not obtained; it is let go before the sleep.
      if (auto held = sidecar_.request_lock.try_lock(); held && !held->was_poisoned()) {
        // Time spent waiting for the lock comes off the time given to the request.
        const std::chrono::nanoseconds time_left = request_deadline - clock_.monotonic();
        if (time_left <= std::chrono::nanoseconds::zero()) return late;
        auto reply = sidecar_chat(*port, messages, max_tokens, time_left);
        // Released before judging, since the comparison can be slow and does not need the server.
        held.reset();
        if (!reply) return Chosen{PieceOutcome::error, p};
        return judge_answer(p, reply->content, protected_, guard_terms_, options_);
      }
      if (clock_.monotonic() >= request_deadline) return late;
      clock_.sleep_for(kPieceLockPoll);
    }
  }

  Sidecar& sidecar_;
  const PieceOptions& options_;
  const base::Clock& clock_;
  const ProtectedWords protected_;
  std::vector<kvisl_text::DictEntry> guard_terms_;
  std::vector<ContextPair> context_;
  std::vector<PieceOutcome> outcomes_;
  // Never cleared: after one late piece, the rest return late without a request. A lock wait that
  // uses up the piece limit sets it too, even if the overall deadline is further off.
  bool late_ = false;
};

}  // namespace

std::string_view piece_outcome_name(PieceOutcome outcome) {
  switch (outcome) {
    case PieceOutcome::accepted: return "accepted";
    case PieceOutcome::punct: return "punct";
    case PieceOutcome::rules: return "rules";
    case PieceOutcome::error: return "error";
    case PieceOutcome::late: return "late";
  }
  return "";
}


std::vector<std::string> number_tokens(std::string_view text) {
  std::vector<std::string> out;
  // The temporary lives for the whole loop because the range refers to its member, so its words
  // can be moved out.
  for (std::string& w : words_and_marks(text).words)
    if (is_number_token(w)) out.push_back(std::move(w));
  std::sort(out.begin(), out.end());
  return out;
}

// "a\n\nb" gives the paragraphs "a" and "b" with the separator "\n\n". Joined alternately, the two
// lists give back the text byte for byte.
Paragraphs split_paragraphs(std::string_view text) {
  Paragraphs out;
  const std::vector<CodePoint> cps = code_points(text);
  std::size_t start = 0;
  for (std::size_t i = 0; i < cps.size();) {
    if (!uni::is_white_space(cps[i].c)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    bool line_feed = false;
    while (j < cps.size() && uni::is_white_space(cps[j].c)) line_feed |= cps[j++].c == U'\n';
    const std::size_t run_start = cps[i].at;
    const std::size_t run_end = j < cps.size() ? cps[j].at : text.size();
    // The whole run becomes the separator, including spaces around the line feed. A run without
    // one stays inside its paragraph.
    if (line_feed) {
      out.paragraphs.emplace_back(text.substr(start, run_start - start));
      out.separators.emplace_back(text.substr(run_start, run_end - run_start));
      start = run_end;
    }
    i = j;
  }
  // Added even when empty, as after a closing line feed or for an empty text, so there is always
  // one more paragraph than separators.
  out.paragraphs.emplace_back(text.substr(start));
  return out;
}

// Cuts where whitespace directly follows ".", "!" or "?" and a sentence opener comes next. "f.eks.
// banan" stays whole because of the small b, while "kl. 10" is cut because a digit opens a
// sentence. After "Hei.»" there is no cut, since the character before the space is the guillemet.
std::vector<std::string> split_sentences(std::string_view content) {
  std::vector<std::string> out;
  const std::vector<CodePoint> cps = code_points(content);
  const auto push = [&](std::size_t from, std::size_t to) {
    const std::string_view s = content.substr(from, to - from);
    if (!piece_is_white_space_only(s)) out.emplace_back(s);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < cps.size();) {
    const char32_t prev = i > 0 ? cps[i - 1].c : 0;
    if (!uni::is_white_space(cps[i].c) || !(prev == U'.' || prev == U'!' || prev == U'?')) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < cps.size() && uni::is_white_space(cps[j].c)) ++j;
    if (j < cps.size()) {
      const char32_t c = cps[j].c;
      const bool quoted = (c == U'"' || c == U'«') && j + 1 < cps.size() && opens_sentence(cps[j + 1].c);
      if (opens_sentence(c) || quoted) {
        push(start, cps[i].at);
        start = cps[j].at;
      }
    }
    i = j;
  }
  push(start, content.size());
  return out;
}

// With a target of 30, upper is 48 and half is 15. A group of 16 words closes before a sentence of
// 40, as 56 is above 48; a group of 10 takes it in and closes at 50. Sentences are never split, so
// a piece can be longer than upper.
std::vector<std::string> group_pieces(const std::vector<std::string>& sentences, std::uint32_t target_words) {
  const double t = target_words;
  const auto upper = static_cast<std::size_t>(std::llround(1.6 * t));
  const double half = 0.5 * t;
  std::vector<std::string> pieces;
  std::string group;
  std::size_t s = 0;
  const auto close = [&] {
    pieces.push_back(std::move(group));
    // A moved-from string has no promised content, and the loop relies on group being empty here.
    group.clear();
    s = 0;
  };
  for (const std::string& sentence : sentences) {
    const std::size_t words = base::unicode::count_words(sentence);
    if (!group.empty() && s + words > upper && static_cast<double>(s) >= half) close();
    if (!group.empty()) group += ' ';
    group += sentence;
    s += words;
    if (static_cast<double>(s) >= t) close();
  }
  if (!group.empty()) close();
  return pieces;
}

PieceWiseResult polish_piece_wise(Sidecar& sidecar, std::string_view text, const std::vector<std::string>& terms,
                                  const PieceOptions& options, const base::Clock& clock) {
  PieceChain chain(sidecar, text, terms, options, clock);
  const Paragraphs parts = split_paragraphs(text);
  std::string out;
  for (std::size_t i = 0; i < parts.paragraphs.size(); ++i) {
    if (i > 0) out += parts.separators[i - 1];
    const std::string& p = parts.paragraphs[i];
    // Blank paragraphs are copied as they are and leave no outcome, so they do not count as
    // pieces.
    out += piece_is_white_space_only(p) ? p : chain.paragraph(p);
  }
  return chain.finish(std::move(out));
}

}  // namespace kvisl
