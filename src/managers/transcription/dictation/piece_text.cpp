/*
 * Applies text rules to decoded speech, partly on raw white-space tokens and partly on trimmed,
 * lower-cased words. lower_words feeds agreement, whose count of shared words drives
 * prefer_redecoded_text; strip_lead_in_words picks its cut by the same count and then asks that
 * function for the verdict. seam_check edits the caller's pieces in place: it tokenises all of
 * them, compares a piece with what was kept of the one before, and writes the texts back last.
 * Tokens are views into their source text, so that text must stay unchanged while they are in use.
 */
#include "managers/transcription/dictation/piece_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "merge.hpp"
#include "unicode.hpp"
#include "word_split.hpp"

namespace vimse {
namespace {

constexpr double kSampleRate = 16000.0;
constexpr std::size_t kGroup = 4;
// Three groups of four: with fewer tokens no group can stand three times in a row.
constexpr std::size_t kRunawayMinTokens = 12;
constexpr std::size_t kMaxLeadWords = 10;
constexpr std::uint64_t kMinRepeat = 4;
// The speaking rate assumed when the other pieces are too short to measure one.
constexpr double kDefaultWordsPerSecond = 2.6;
// With less speech than this in the other pieces, seam_check uses the default rate instead of
// measuring one.
constexpr double kMinRateBasisMs = 1500;

std::string join_words(const std::vector<std::string_view>& words, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

// Words the two sequences share in order (longest common subsequence).
std::size_t agreement(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // One row is enough: until it is overwritten, row[j + 1] holds the value for the previous word
  // of a, and diagonal holds that of its left neighbour. The extra leading zero keeps back() valid
  // when b is empty.
  std::vector<std::size_t> row(b.size() + 1, 0);
  for (const auto& x : a) {
    std::size_t diagonal = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::size_t above = row[j + 1];
      row[j + 1] = x == b[j] ? diagonal + 1 : std::max(row[j + 1], row[j]);
      diagonal = above;
    }
  }
  return row.back();
}

std::optional<double> timestamp_value(std::string_view inside) {
  if (inside.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(inside.data(), inside.data() + inside.size(), value);
  // The number must fill the whole token, so "1.50" passes and "x" does not. from_chars also reads
  // "inf" and "nan", which have no place in the comparisons of count_windows.
  if (ec != std::errc() || end != inside.data() + inside.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::uint64_t count_words(std::string_view text) { return kvisl_text::split_words(text).size(); }

std::vector<std::string> lower_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view word : kvisl_text::split_words(text)) {
    // Trim at both ends by character, so a mark made of several bytes goes whole.
    std::size_t first = word.size();
    // One byte past the last letter or digit. For "«Hei»," first becomes 2 and last 5, as « takes
    // two bytes in UTF-8.
    std::size_t last = 0;
    std::size_t pos = 0;
    while (pos < word.size()) {
      const std::size_t at = pos;
      if (base::unicode::is_alphanumeric(base::unicode::next_char(word, pos))) {
        if (first == word.size()) first = at;
        last = pos;
      }
    }
    // first was never moved, so the token holds marks only, such as a lone dash.
    if (first == word.size()) continue;
    out.push_back(base::unicode::to_lower(word.substr(first, last - first)));
  }
  return out;
}

std::uint64_t count_windows(std::string_view raw_text) {
  std::uint64_t windows = 0;
  std::optional<double> previous;
  std::size_t pos = 0;
  while ((pos = raw_text.find("<|", pos)) != std::string_view::npos) {
    const std::size_t close = raw_text.find("|>", pos + 2);
    if (close == std::string_view::npos) break;
    if (auto value = timestamp_value(raw_text.substr(pos + 2, close - pos - 2))) {
      // An equal time stays in its window, only a step back opens one: 0.00, 29.00, 0.00, 4.00,
      // 0.50, 1.00 gives three.
      if (!previous || *value < *previous) ++windows;
      previous = value;
      pos = close + 2;
    } else {
      // Steps past the opening mark only, so the inner token of "<|x <|1.00|>" is still found.
      pos += 2;
    }
  }
  if (previous) return windows;
  return base::unicode::trim(raw_text).empty() ? 0 : 1;
}

Collapsed collapse_runaway_repeats(std::string text) {
  std::vector<std::string_view> tokens = kvisl_text::split_words(text);
  bool changed = false;
  auto same_group = [&](std::size_t a, std::size_t b) {
    return std::equal(tokens.begin() + static_cast<std::ptrdiff_t>(a),
                      tokens.begin() + static_cast<std::ptrdiff_t>(a + kGroup),
                      tokens.begin() + static_cast<std::ptrdiff_t>(b));
  };
  // A round that finds a run removes at least eight tokens, so the loop ends. The scan restarts at
  // the front because a cut brings words together that may form a new run.
  while (tokens.size() >= kRunawayMinTokens) {
    bool found = false;
    for (std::size_t i = 0; i + 3 * kGroup <= tokens.size(); ++i) {
      std::size_t copies = 1;
      while (i + (copies + 1) * kGroup <= tokens.size() && same_group(i, i + copies * kGroup)) ++copies;
      if (copies < 3) continue;
      // Keeps the first copy: with i at 2 and four copies, tokens 2 to 5 stay and 6 to 17 go.
      tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i + kGroup),
                   tokens.begin() + static_cast<std::ptrdiff_t>(i + copies * kGroup));
      found = changed = true;
      break;
    }
    if (!found) break;
  }
  if (!changed) return {std::move(text), false};
  return {join_words(tokens), true};
}

bool prefer_redecoded_text(std::string_view redecoded, std::string_view first, std::string_view partner,
                           bool strict) {
  if (count_words(redecoded) <= count_words(first)) return false;
  const auto partner_words = lower_words(partner);
  const auto new_words = lower_words(redecoded);
  const auto old_words = lower_words(first);
  const std::size_t new_agree = agreement(new_words, partner_words);
  const std::size_t old_agree = agreement(old_words, partner_words);
  if (new_agree <= old_agree) return false;
  if (!strict) return true;
  // Words the partner did not hear are more likely noise than speech the first decode missed.
  const std::size_t added = new_words.size() > old_words.size() ? new_words.size() - old_words.size() : 0;
  // A gain of 1 for four added words fails (2 < 4), a gain of 4 for four passes (8 >= 4).
  return 2 * (new_agree - old_agree) >= added;
}

std::optional<std::string> strip_lead_in_words(std::string_view text, std::string_view first,
                                               std::string_view partner, bool strict) {
  const std::vector<std::string_view> words = kvisl_text::split_words(text);
  const auto partner_words = lower_words(partner);
  std::size_t best_drop = 0;
  long best_score = 0;
  // Dropping all words is allowed: the empty rest scores 0, and prefer_redecoded_text turns it
  // down if it wins.
  for (std::size_t drop = 0; drop <= std::min(kMaxLeadWords, words.size()); ++drop) {
    const auto rest = lower_words(join_words(words, drop));
    // Matched words count for, unmatched against: lead-in words the partner never heard lose.
    const auto matched = static_cast<long>(agreement(rest, partner_words));
    const long score = 2 * matched - static_cast<long>(rest.size());
    // A tie keeps the smaller drop. With four unheard words before eight the partner heard, drop 0
    // scores 16 - 12 = 4, drop 4 scores 16 - 8 = 8 and drop 5 scores 14 - 7 = 7.
    if (drop == 0 || score > best_score) {
      best_score = score;
      best_drop = drop;
    }
  }
  std::string rest = join_words(words, best_drop);
  if (!prefer_redecoded_text(rest, first, partner, strict)) return std::nullopt;
  return rest;
}

bool is_lone_letter(std::string_view text, const std::optional<std::string>& partner, std::uint64_t speech_samples) {
  const auto words = lower_words(text);
  // Exactly 16000 samples make a full second, which keeps the letter.
  if (words.size() != 1 || static_cast<double>(speech_samples) / kSampleRate >= 1.0) return false;
  const std::string& word = words.front();
  if (base::unicode::char_count(word) != 1 || word == "i" || word == "å") return false;
  if (!partner) return true;
  const auto heard = lower_words(*partner);
  // A partner text without words is no contradiction, nor is a single character, even a different
  // one.
  return heard.empty() || (heard.size() == 1 && base::unicode::char_count(heard.front()) == 1);
}

namespace {

struct SeamToken {
  std::string_view text;
  std::string key;  // empty for a filler or a keyless token, which is no word
};

// Makes one token per white-space word, keyless ones included; seam_check relies on that when it
// sets token counts against count_words.
std::vector<SeamToken> seam_tokens(std::string_view text) {
  std::vector<SeamToken> tokens;
  for (std::string_view t : kvisl_text::split_words(text)) {
    std::string key = kvisl_text::is_hesitation_word(t) ? std::string() : kvisl_text::merge_word_key(t);
    tokens.push_back({t, std::move(key)});
  }
  return tokens;
}

// Indices of the tokens that are words.
std::vector<std::size_t> word_positions(const std::vector<SeamToken>& tokens) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (!tokens[i].key.empty()) at.push_back(i);
  return at;
}

std::vector<std::string_view> token_texts(const std::vector<SeamToken>& tokens, std::size_t from, std::size_t to) {
  std::vector<std::string_view> out;
  for (std::size_t i = from; i < to; ++i) out.push_back(tokens[i].text);
  return out;
}

}  // namespace

// Goes through the pieces in order, since a cut in one changes the tail the next is compared with.
// In a piece the repeated start is handled first, then one doubled run in what is left.
SeamOutcome seam_check(std::vector<SeamPiece>& pieces) {
  SeamOutcome outcome;
  outcome.removed_words.assign(pieces.size(), 0);
  std::vector<std::vector<SeamToken>> tokens;
  std::vector<double> speech_ms;
  double total_words = 0;
  double total_ms = 0;
  for (const auto& p : pieces) {
    tokens.push_back(seam_tokens(p.text));
    total_words += static_cast<double>(word_positions(tokens.back()).size());
    speech_ms.push_back(std::floor(static_cast<double>(p.speech_samples) / kSampleRate * 1000.0));
    total_ms += speech_ms.back();
  }
  total_ms = std::min(total_ms, 4294967295.0);

  std::vector<std::string> previous_keys;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    auto& toks = tokens[p];
    const double t = speech_ms[p];
    // Whether the piece's speech leaves too little time for its words with the repeat in them.
    auto too_many_words = [&](std::uint64_t repeat) {
      const double w = static_cast<double>(word_positions(toks).size());
      const double other_ms = total_ms - t;
      const double rate = other_ms < kMinRateBasisMs ? kDefaultWordsPerSecond : (total_words - w) / (other_ms / 1000.0);
      // The limit lies halfway between the word counts with and without the repeat. Six words with
      // a repeat of 4, where the other pieces hold 8 words in 3 s: one second has room for 2.67,
      // and 2.67 <= 4 is too many words; three seconds have room for 8, so they stay.
      return t * rate / 1000.0 <= w - 0.5 * static_cast<double>(repeat);
    };

    if (p > 0) {
      const auto at = word_positions(toks);
      // Tries the longest overlap first: the last k keys of the previous piece against the first k
      // words of this one.
      std::size_t k = std::min(previous_keys.size(), at.size());
      for (; k > 0; --k) {
        bool same = true;
        for (std::size_t j = 0; j < k && same; ++j) same = previous_keys[previous_keys.size() - k + j] == toks[at[j]].key;
        if (same) break;
      }
      if (k >= kMinRepeat) {
        bool heard = false;
        // The partner is consulted only when both sides of the seam have one; otherwise the speech
        // time alone decides.
        if (pieces[p - 1].partner && pieces[p].partner) {
          const std::string_view texts[] = {*pieces[p - 1].partner, *pieces[p].partner};
          heard = kvisl_text::remove_seam_repeat(texts, token_texts(toks, 0, at[k - 1] + 1));
        }
        if (!heard && too_many_words(k)) {
          // Cuts from the very first token, so fillers before or among the repeated words go too.
          // "ehm" ahead of four repeated words removes five tokens, while total grows by 4.
          toks.erase(toks.begin(), toks.begin() + static_cast<std::ptrdiff_t>(at[k - 1] + 1));
          outcome.total += k;
        }
      }
    }

    // Positions are taken anew because the cut above shifts them.
    const auto at = word_positions(toks);
    if (at.size() > 7) {
      std::optional<std::pair<std::size_t, std::size_t>> hit;  // half length, start
      // Longest half first; stopping at kMinRepeat also keeps the unsigned len from wrapping.
      // Twelve words that begin with a doubled run of five miss at 6 and hit at 5 with start 0.
      for (std::size_t len = at.size() / 2; len >= kMinRepeat && !hit; --len) {
        for (std::size_t i = 0; i + 2 * len <= at.size() && !hit; ++i) {
          bool same = true;
          for (std::size_t j = 0; j < len && same; ++j) same = toks[at[i + j]].key == toks[at[i + len + j]].key;
          if (same) hit = std::pair{len, i};
        }
      }
      if (hit) {
        const auto [len, i] = *hit;
        bool heard = false;
        if (pieces[p].partner) {
          const std::string_view texts[] = {*pieces[p].partner};
          heard = kvisl_text::remove_seam_repeat(texts, token_texts(toks, at[i], at[i + len]));
        }
        if (!heard && too_many_words(len)) {
          // Removes the second copy with the fillers inside it; a filler between the two copies
          // stays.
          toks.erase(toks.begin() + static_cast<std::ptrdiff_t>(at[i + len]),
                     toks.begin() + static_cast<std::ptrdiff_t>(at[i + 2 * len - 1] + 1));
          outcome.total += len;
        }
      }
    }

    // Holds the keys of the kept words only, so the next piece is not matched against words just
    // removed.
    previous_keys.clear();
    for (const auto& tok : toks)
      if (!tok.key.empty()) previous_keys.push_back(tok.key);
  }

  // Without a removal no text is rebuilt, so the original spacing survives.
  if (outcome.total == 0) return outcome;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const std::uint64_t before = count_words(pieces[p].text);
    if (tokens[p].size() == before) continue;
    outcome.removed_words[p] = before - tokens[p].size();
    // join_words builds a new string before the assignment replaces the text that the tokens still
    // point into.
    pieces[p].text = join_words(token_texts(tokens[p], 0, tokens[p].size()));
  }
  return outcome;
}

}  // namespace vimse
