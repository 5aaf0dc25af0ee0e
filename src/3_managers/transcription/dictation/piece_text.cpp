#include "3_managers/transcription/dictation/piece_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "merge.hpp"
#include "base/unicode.hpp"
#include "1_ground/env/variables.hpp"
#include "word_split.hpp"

namespace vimse {
namespace {

constexpr double kPieceSampleRate = 16000.0;
constexpr std::size_t kGroup = 4;
constexpr std::size_t kRunawayMinTokens = 12;
constexpr std::size_t kMaxLeadWords = 10;
constexpr std::uint64_t kMinRepeat = 4;
// The speaking rate assumed when the other pieces are too short to measure one.
constexpr double kDefaultWordsPerSecond = 2.6;
constexpr double kMinRateBasisMs = 1500;

std::string join_words(const std::vector<std::string_view>& words, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < words.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}


std::optional<double> timestamp_value(std::string_view inside) {
  if (inside.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(inside.data(), inside.data() + inside.size(), value);
  if (ec != std::errc() || end != inside.data() + inside.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> lower_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view word : kvisl_text::split_words(text)) {
    // Trim at both ends by character, so a mark made of several bytes goes whole.
    std::size_t first = word.size();
    std::size_t last = 0;
    std::size_t pos = 0;
    while (pos < word.size()) {
      const std::size_t at = pos;
      if (base::unicode::is_alphanumeric(base::unicode::next_char(word, pos))) {
        if (first == word.size()) first = at;
        last = pos;
      }
    }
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
      if (!previous || *value < *previous) ++windows;
      previous = value;
      pos = close + 2;
    } else {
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
  while (tokens.size() >= kRunawayMinTokens) {
    bool found = false;
    for (std::size_t i = 0; i + 3 * kGroup <= tokens.size(); ++i) {
      std::size_t copies = 1;
      while (i + (copies + 1) * kGroup <= tokens.size() && same_group(i, i + copies * kGroup)) ++copies;
      if (copies < 3) continue;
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

std::uint64_t word_edit_distance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::uint64_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t diagonal = row[0];
    row[0] = i + 1;
    for (std::size_t j = 0; j < b.size(); ++j) {
      const std::uint64_t above = row[j + 1];
      row[j + 1] = std::min({above + 1, row[j] + 1, diagonal + (a[i] == b[j] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row.back();
}

TokenCounts count_tokens(const std::vector<std::string>& tokens) {
  TokenCounts counts;
  for (const auto& t : tokens) ++counts[t];
  return counts;
}

bool prefer_candidate_text(std::string_view candidate, std::string_view current, std::string_view reference,
                           bool keep_confirmed_words) {
  if (base::unicode::count_words(candidate) <= base::unicode::count_words(current)) return false;
  const auto candidate_tokens = lower_words(candidate);
  const auto current_tokens = lower_words(current);
  const auto reference_tokens = lower_words(reference);
  if (word_edit_distance(candidate_tokens, reference_tokens) >= word_edit_distance(current_tokens, reference_tokens))
    return false;
  if (!keep_confirmed_words) return true;
  // A longer text closer to the reference must still keep every word of the current text that
  // the reference confirms.
  const TokenCounts have = count_tokens(candidate_tokens);
  const TokenCounts was = count_tokens(current_tokens);
  const TokenCounts confirmed = count_tokens(reference_tokens);
  for (const auto& [token, count] : was) {
    const auto in_reference = confirmed.find(token);
    const std::uint64_t wanted = std::min(count, in_reference == confirmed.end() ? 0 : in_reference->second);
    const auto in_candidate = have.find(token);
    if ((in_candidate == have.end() ? 0 : in_candidate->second) < wanted) return false;
  }
  return true;
}

bool prefer_candidate_text(std::string_view candidate, std::string_view current, std::string_view reference) {
  return prefer_candidate_text(candidate, current, reference, env::dictation_switches().t20);
}

std::optional<std::string> trim_to_reference(std::string_view redecoded, std::string_view current,
                                             std::string_view reference, bool keep_confirmed_words) {
  const std::vector<std::string_view> words = kvisl_text::split_words(redecoded);
  const auto reference_tokens = lower_words(reference);
  std::size_t best_cut = 0;
  std::uint64_t best_distance = 0;
  for (std::size_t cut = 0; cut <= std::min(kMaxLeadWords, words.size()); ++cut) {
    const std::uint64_t distance = word_edit_distance(lower_words(join_words(words, cut)), reference_tokens);
    if (cut == 0 || distance < best_distance) {
      best_distance = distance;
      best_cut = cut;
    }
  }
  std::string rest = join_words(words, best_cut);
  if (!prefer_candidate_text(rest, current, reference, keep_confirmed_words)) return std::nullopt;
  return rest;
}

std::optional<std::string> trim_to_reference(std::string_view redecoded, std::string_view current,
                                             std::string_view reference) {
  return trim_to_reference(redecoded, current, reference, env::dictation_switches().t20);
}

bool is_lone_letter(std::string_view text, const std::optional<std::string>& partner, std::uint64_t speech_samples) {
  const auto words = lower_words(text);
  if (words.size() != 1 || static_cast<double>(speech_samples) / kPieceSampleRate >= 1.0) return false;
  const std::string& word = words.front();
  if (base::unicode::char_count(word) != 1 || word == "i" || word == "å") return false;
  if (!partner) return true;
  const auto heard = lower_words(*partner);
  return heard.empty() || (heard.size() == 1 && base::unicode::char_count(heard.front()) == 1);
}

namespace {

struct SeamToken {
  std::string_view text;
  std::string key;  // empty for a filler or a keyless token, which is no word
};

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
    speech_ms.push_back(std::floor(static_cast<double>(p.speech_samples) / kPieceSampleRate * 1000.0));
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
      return t * rate / 1000.0 <= w - 0.5 * static_cast<double>(repeat);
    };

    if (p > 0) {
      const auto at = word_positions(toks);
      std::size_t k = std::min(previous_keys.size(), at.size());
      for (; k > 0; --k) {
        bool same = true;
        for (std::size_t j = 0; j < k && same; ++j) same = previous_keys[previous_keys.size() - k + j] == toks[at[j]].key;
        if (same) break;
      }
      if (k >= kMinRepeat) {
        bool heard = false;
        if (pieces[p - 1].partner && pieces[p].partner) {
          const std::string_view texts[] = {*pieces[p - 1].partner, *pieces[p].partner};
          heard = kvisl_text::remove_seam_repeat(texts, token_texts(toks, 0, at[k - 1] + 1));
        }
        if (!heard && too_many_words(k)) {
          toks.erase(toks.begin(), toks.begin() + static_cast<std::ptrdiff_t>(at[k - 1] + 1));
          outcome.total += k;
        }
      }
    }

    const auto at = word_positions(toks);
    if (at.size() > 7) {
      std::optional<std::pair<std::size_t, std::size_t>> hit;  // half length, start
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
          toks.erase(toks.begin() + static_cast<std::ptrdiff_t>(at[i + len]),
                     toks.begin() + static_cast<std::ptrdiff_t>(at[i + 2 * len - 1] + 1));
          outcome.total += len;
        }
      }
    }

    previous_keys.clear();
    for (const auto& tok : toks)
      if (!tok.key.empty()) previous_keys.push_back(tok.key);
  }

  if (outcome.total == 0) return outcome;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    const std::uint64_t before = base::unicode::count_words(pieces[p].text);
    if (tokens[p].size() == before) continue;
    outcome.removed_words[p] = before - tokens[p].size();
    pieces[p].text = join_words(token_texts(tokens[p], 0, tokens[p].size()));
  }
  return outcome;
}

}  // namespace vimse
