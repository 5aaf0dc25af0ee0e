/*
 * Cleans a transcript in separate text-to-text steps, so a caller picks the steps and their order.
 * The custom-word step reduces stored words and runs of heard words to keys, scores them by edit
 * distance and puts the stored spelling between the heard punctuation. The filler step makes one
 * regex pass per filler, each over the previous result, and moves a lost sentence capital to the
 * next word. It leaves the spaces around a filler behind, which the white-space step can then
 * fold. Positions are byte offsets into UTF-8 that advance by whole characters.
 */
#include "2_tools/audio_toolkit/text/cleanup.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/ascii.hpp"
#include "base/regex.hpp"
#include "sounds_alike.hpp"
#include "base/unicode.hpp"
#include "word_split.hpp"

namespace vimse::audio_toolkit {
namespace {

namespace uni = base::unicode;

constexpr std::string_view kCommonFillers[] = {"uh", "uhm", "umm", "uhh", "uhhh", "ehh", "ehm",
                                               "ahm", "hmm", "hm", "mmm", "хм", "ммм"};
constexpr std::string_view kEnglishFillers[] = {"um", "ah", "eh"};
constexpr std::string_view kGermanFillers[] = {"äh", "ähm"};
constexpr std::string_view kFrenchFillers[] = {"euh"};

// Three words are enough for a spelled-out ampersand: "r and d" joins to "randd", a key of the
// entry "R&D".
constexpr std::size_t kMaxCandidateWords = 3;
constexpr std::size_t kMaxKeyChars = 50;
// Multiplies the score, so a smaller value lets more distant spellings through. With a threshold
// of 0.18, distance 3 over 6 letters scores 0.5 and fails, but passes at 0.15 when the keys sound
// alike.
constexpr double kSoundsAlikeFactor = 0.3;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool all_ascii_alnum(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_ascii_alnum); }
bool all_ascii_alpha(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_ascii_alpha); }

bool is_uppercase_letter(char32_t c) { return uni::is_uppercase(c) && uni::is_alphabetic(c); }

// One comparable form of a custom word; `entry` is its index in the caller's list, so two keys can
// lead to the same stored spelling.
struct CustomKey {
  std::string key;
  std::size_t entry = 0;
};

// "R&D" yields "rd" and then "randd", both with the same index. A key that is empty or holds
// anything but ASCII letters and digits is left out.
std::vector<CustomKey> custom_word_keys(std::span<const std::string> custom_words) {
  std::vector<CustomKey> keys;
  for (std::size_t i = 0; i < custom_words.size(); ++i) {
    const std::string& entry = custom_words[i];
    std::string first = match_key(entry);
    if (all_ascii_alnum(first)) keys.push_back({first, i});
    if (entry.find('&') == std::string::npos) continue;
    std::string spelled;
    for (char c : entry) {
      if (c == '&') spelled += " and ";
      else spelled += c;
    }
    std::string second = match_key(spelled);
    if (all_ascii_alnum(second) && second != first) keys.push_back({std::move(second), i});
  }
  return keys;
}

struct Found {
  std::size_t entry = 0;
  double score = 0;
};

// The custom word closest to `key` below the threshold; on a tie the earlier one.
std::optional<Found> closest_custom_word(std::string_view key, const std::vector<CustomKey>& keys, double threshold) {
  std::optional<Found> best;
  double best_score = std::numeric_limits<double>::max();
  for (const CustomKey& custom : keys) {
    // Both keys have passed all_ascii_alnum, which rejects empty text, so the division below has
    // no zero divisor.
    const std::size_t longer = std::max(key.size(), custom.key.size());
    const std::size_t difference = key.size() > custom.key.size() ? key.size() - custom.key.size()
                                                                  : custom.key.size() - key.size();
    // Skips pairs of too different length before the costlier distance. Lengths 4 and 7 differ by
    // 3, more than max(1.75, 2), and are skipped; 9 and 12 also differ by 3, which does not exceed
    // max(3, 2), and are scored.
    if (static_cast<double>(difference) > std::max(0.25 * static_cast<double>(longer), 2.0)) continue;
    double score = static_cast<double>(base::ascii_edit_distance(key, custom.key)) / static_cast<double>(longer);
    // The discount needs letters only in both keys; one digit in either leaves the plain score.
    if (all_ascii_alpha(key) && all_ascii_alpha(custom.key) && kvisl_text::sounds_alike(key, custom.key))
      score *= kSoundsAlikeFactor;
    if (score < threshold && score < best_score) {
      best_score = score;
      best = Found{custom.entry, score};
    }
  }
  return best;
}

// The custom word written the way the first heard word was: all capitals, a capital first letter
// (its single-character upper-case form, when it has one), or as stored.
std::string cased_like(std::string_view entry, std::string_view first_word) {
  // Tests the heard word with its punctuation: "KVISLA," is not all capitals because of the comma,
  // so the entry "kvisla" gets only a capital first letter.
  bool all_upper = !first_word.empty();
  for (std::size_t pos = 0; all_upper && pos < first_word.size();) {
    all_upper = is_uppercase_letter(uni::next_char(first_word, pos));
  }
  if (all_upper) return uni::to_upper(entry);
  if (first_word.empty() || entry.empty() || !is_uppercase_letter(uni::char_at(first_word, 0))) return std::string(entry);
  std::size_t after = 0;
  uni::next_char(entry, after);
  std::string head = uni::to_upper(entry.substr(0, after));
  // A letter whose capital is more than one character, as "ß" becomes "SS", stays as stored.
  if (uni::char_count(head) != 1) head = std::string(entry.substr(0, after));
  return head + std::string(entry.substr(after));
}

std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Appends a stretch between two matches; a pending capital goes to its first letter or digit.
void append_capitalizing(std::string& out, std::string_view piece, bool& capitalize) {
  if (!capitalize) {
    out += piece;
    return;
  }
  std::size_t pos = 0;
  while (pos < piece.size()) {
    const std::size_t at = pos;
    const char32_t c = uni::next_char(piece, pos);
    // A digit uses up the capital too, so in "3 cats" the word after it stays lower-case. If the
    // piece has neither letter nor digit, `capitalize` stays set for the next piece.
    if (!uni::is_alphanumeric(c)) continue;
    out += piece.substr(0, at);
    out += uni::to_upper(piece.substr(at, pos - at));
    out += piece.substr(pos);
    capitalize = false;
    return;
  }
  out += piece;
}

// Empty or blank output counts as a sentence end, which makes a filler at the very start of the
// text a sentence opener.
bool ends_sentence(std::string_view out) {
  const std::string_view trimmed = uni::trim_end(out);
  return trimmed.empty() || trimmed.ends_with('.') || trimmed.ends_with('!') || trimmed.ends_with('?') ||
         trimmed.ends_with("…");
}

std::string remove_one_filler(std::string_view text, const base::Regex& pattern) {
  std::string out;
  out.reserve(text.size());
  bool capitalize = false;
  std::size_t copied = 0;
  for (const base::Match& m : pattern.find_iter(text)) {
    append_capitalizing(out, text.substr(copied, m.start - copied), capitalize);
    // Runs after the append, since ends_sentence must see the text up to this match. Looking at
    // `out` rather than `text` also keeps the full stop of a removed filler from counting as a
    // sentence end.
    if (!m.empty() && is_uppercase_letter(uni::char_at(m.text, 0)) && ends_sentence(out)) capitalize = true;
    copied = m.end;
  }
  append_capitalizing(out, text.substr(copied), capitalize);
  return out;
}

bool letters_only(std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t pos = 0; pos < word.size();)
    if (!uni::is_alphabetic(uni::next_char(word, pos))) return false;
  return true;
}

}  // namespace

std::string match_key(std::string_view word) {
  std::string kept;
  for (std::size_t pos = 0; pos < word.size();) {
    const std::size_t at = pos;
    if (uni::is_alphanumeric(uni::next_char(word, pos))) kept += word.substr(at, pos - at);
  }
  return uni::to_lower(kept);
}

// Only the first and last letter or digit matter, so inner punctuation belongs to neither part:
// "(a.b)" gives "(" and ")". Both views point into `word` and must not outlive its characters.
WordPunctuation split_word_punctuation(std::string_view word) {
  std::size_t first = std::string_view::npos;
  std::size_t last_end = 0;
  for (std::size_t pos = 0; pos < word.size();) {
    const std::size_t at = pos;
    if (!uni::is_alphanumeric(uni::next_char(word, pos))) continue;
    if (first == std::string_view::npos) first = at;
    last_end = pos;
  }
  if (first == std::string_view::npos) return {word, word};
  return {word.substr(0, first), word.substr(last_end)};
}

std::string replace_custom_words(std::string_view text, std::span<const std::string> custom_words, double threshold) {
  const std::vector<CustomKey> keys = custom_word_keys(custom_words);
  const std::vector<std::string_view> words = kvisl_text::split_words(text);
  std::vector<std::string> out;
  out.reserve(words.size());
  std::size_t i = 0;
  while (i < words.size()) {
    std::optional<std::pair<std::size_t, Found>> chosen;  // (words, match)
    // Tries the longest run first, and a shorter one wins only with a strictly lower score. For
    // the entry "Nordkapp" and the text "nord kapp kommer", three words give 14 letters against 8
    // and are skipped for length, two score 0, and "nord" alone is again too short.
    for (std::size_t n = kMaxCandidateWords; n >= 1; --n) {
      if (i + n > words.size()) continue;
      bool closed_early = false;
      std::string key;
      for (std::size_t k = 0; k < n; ++k) {
        if (k + 1 < n && !split_word_punctuation(words[i + k]).suffix.empty()) closed_early = true;
        key += match_key(words[i + k]);
      }
      // The ASCII check comes first, so the size in bytes is also the number of characters; the
      // limit bounds the work of the edit distance.
      if (closed_early || !all_ascii_alnum(key) || key.size() > kMaxKeyChars) continue;
      const auto found = closest_custom_word(key, keys, threshold);
      if (found && (!chosen || found->score < chosen->second.score)) chosen = std::make_pair(n, *found);
    }
    if (!chosen) {
      out.emplace_back(words[i]);
      ++i;
      continue;
    }
    const auto [n, found] = *chosen;
    const std::string_view first = words[i];
    const std::string_view last = words[i + n - 1];
    out.push_back(std::string(split_word_punctuation(first).prefix) + cased_like(custom_words[found.entry], first) +
                  std::string(split_word_punctuation(last).suffix));
    // Steps past the whole run, so no heard word is used in two replacements.
    i += n;
  }
  return join_words(out);
}

std::vector<std::string> filler_words(const std::optional<std::vector<std::string>>& custom,
                                      std::optional<std::string_view> language) {
  if (custom) return *custom;
  std::vector<std::string> fillers(std::begin(kCommonFillers), std::end(kCommonFillers));
  // Without a separator find_first_of gives npos and the whole code is kept. The comparison is
  // case-sensitive: "de_AT" adds the German fillers, "EN" adds none.
  const std::string_view primary = language ? language->substr(0, language->find_first_of("-_")) : "";
  std::span<const std::string_view> own;
  if (primary == "en") own = kEnglishFillers;
  else if (primary == "de") own = kGermanFillers;
  else if (primary == "fr") own = kFrenchFillers;
  fillers.insert(fillers.end(), own.begin(), own.end());
  return fillers;
}

std::string remove_filler_words(std::string_view text, std::span<const std::string> fillers) {
  std::string current(text);
  for (const std::string& filler : fillers) {
    // An empty filler would match at every word boundary and take the commas and full stops.
    if (filler.empty()) continue;
    auto pattern = base::Regex::compile("(?i)\\b" + base::regex_escape(filler) + "\\b[,.]?");
    if (!pattern) continue;
    // Passing the result on lets a capital travel through several fillers: "Uh, um, hello" becomes
    // " Um, hello" and then "  Hello".
    current = remove_one_filler(current, *pattern);
  }
  return current;
}

std::string collapse_stutters(std::string_view text) {
  const std::vector<std::string_view> words = kvisl_text::split_words(text);
  if (words.empty()) return std::string(text);
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < words.size()) {
    const std::string lower = uni::to_lower(words[i]);
    std::size_t run = 1;
    // A word with punctuation attached keeps a run of 1, so "go go go!" is a run of two and stays.
    if (letters_only(lower)) {
      while (i + run < words.size() && uni::to_lower(words[i + run]) == lower) ++run;
    }
    out.emplace_back(words[i]);
    // A run of two advances by one word, so the second is written on the next turn; a longer run
    // keeps only its first spelling, as "The the THE" gives "The".
    i += run >= 3 ? run : 1;
  }
  return join_words(out);
}

std::string collapse_whitespace(std::string_view text) {
  static const base::Regex runs = base::Regex::must(R"(\s{2,})");
  const std::string collapsed = runs.replace_all(text, " ");
  // Trimming comes last because a run at either end has become one space by then. The copy is
  // needed as the trimmed view points into the local string.
  return std::string(uni::trim(collapsed));
}

}  // namespace vimse::audio_toolkit
