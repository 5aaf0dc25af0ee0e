/*
 * Turns a dictated text and a model's answer into one word alignment, and scores how alike words
 * sound in Norwegian. The alignment runs in a fixed order: clean and tokenize both texts,
 * lowercase the words, fill a banded cost table from the end, walk it from the start into a script
 * of steps, then derive the word maps, sentence pairs and edit groups from that script. Words and
 * gaps are parallel lists, so one index serves both throughout. The sound side reduces spelling to
 * a plain letter form, rewrites that into a sound key, and measures a weighted edit distance
 * between keys.
 */
#include "2_tools/polish/helhet/base.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "2_tools/polish/helhet/guard_fault.hpp"
#include "2_tools/polish/punct/hesitation.hpp"
#include "2_tools/polish/compare/compare.hpp"
#include "abbreviations.hpp"
#include "base/unicode.hpp"

namespace kvisl::helhet {
namespace {

namespace uni = base::unicode;

// One element per character, so the rules and distances that index into the result count letters
// such as "å" or "ʃ" as one, although they take two bytes in UTF-8.
std::u32string to_chars(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(uni::next_char(text, pos));
  return out;
}

std::string to_utf8(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) uni::append_utf8(out, c);
  return out;
}

// Left to right without overlap; the replacement is never searched again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  // The search moves on by the length of the sought text, so that text must not be empty or the
  // loop would never end.
  while (true) {
    std::size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  s = std::move(out);
}

// An empty result means "no folding", which is unambiguous because no letter folds to nothing. A
// written "ç" becomes "s" here, so a "ç" in a sound key can only come from the word-start rules.
std::string_view fold_letter(char32_t c) {
  switch (c) {
    case U'ß': return "ss";
    case U'à': case U'á': case U'â': return "a";
    case U'ä': return "æ";
    case U'ç': return "s";
    case U'è': case U'é': case U'ê': case U'ë': return "e";
    case U'ì': case U'í': case U'î': case U'ï': return "i";
    case U'ñ': return "n";
    case U'ò': case U'ó': case U'ô': return "o";
    case U'ö': return "ø";
    case U'ù': case U'ú': case U'û': return "u";
    case U'ü': return "y";
    default: return {};
  }
}

// Finished keys for exact matches, looked up once and never chained: "det" gives "de" and stops
// there, while "de" gives "di", so the two words keep different keys.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kWholeWordKeys{{
    {"jeg", "jæi"}, {"meg", "mæi"}, {"deg", "dæi"}, {"seg", "sæi"}, {"det", "de"}, {"og", "å"}, {"de", "di"},
}};

// The soft-consonant test: the letters after the start begin with i, y, "ei" or "øy".
bool soft_after(std::string_view rest) {
  // "ski" passes on its "i" and "skøyte" on its "øy", while "skole" fails and keeps its hard "sk".
  return rest.starts_with("i") || rest.starts_with("y") || rest.starts_with("ei") || rest.starts_with("øy");
}

// At most one rule applies and the first match wins, so longer spellings must stand before shorter
// ones: "skjorte" becomes "ʃorte" through "skj" before the "sk" rule is tried.
void apply_word_start(std::string& s) {
  // This replaces the string that the view below points into, so each caller returns at once and
  // the view is not read afterwards.
  auto swap_start = [&](std::size_t len, std::string_view to) { s = std::string(to) + s.substr(len); };
  std::string_view v = s;
  if (v.size() >= 3 && (v.starts_with("skj") || v.starts_with("sch"))) return swap_start(3, "ʃ");
  if (v.starts_with("sj") || v.starts_with("sh")) return swap_start(2, "ʃ");
  if (v.starts_with("kj") || v.starts_with("tj")) return swap_start(2, "ç");
  if (v.starts_with("hv")) return swap_start(2, "v");
  if (v.starts_with("hj") || v.starts_with("gj") || v.starts_with("lj")) return swap_start(2, "j");
  if (v.starts_with("sk") && soft_after(v.substr(2))) return swap_start(2, "ʃ");
  if (v.starts_with("k") && soft_after(v.substr(1))) return swap_start(1, "ç");
  if (v.starts_with("g") && soft_after(v.substr(1))) return swap_start(1, "j");
}

// The sound groups; ç sits in two of them.
int sound_groups(char32_t c) {
  switch (c) {
    case U'b': case U'p': return 1 << 0;
    case U'd': case U't': return 1 << 1;
    case U'g': case U'k': return 1 << 2;
    case U'v': case U'f': return 1 << 3;
    case U'ʃ': case U's': return 1 << 4;
    case U'ç': return (1 << 4) | (1 << 5);
    case U'j': return 1 << 5;
    case U'm': case U'n': case U'ŋ': return 1 << 6;
    default: return 0;
  }
}

// A missing or extra "e" or "h" counts half, since these letters change the sound of a word least
// in this measure.
double gap_cost(char32_t c) { return (c == U'e' || c == U'h') ? 0.5 : 1.0; }

// Symmetric, and never above 1. Two different vowels cost 0.5, as do two consonants that share a
// group bit, such as "t" and "d"; "l" against "r" costs 1. Letters without a group have no bits,
// so they match only themselves.
double substitution_cost(char32_t x, char32_t y) {
  if (x == y) return 0.0;
  if (is_vowel(x) && is_vowel(y)) return 0.5;
  if ((sound_groups(x) & sound_groups(y)) != 0) return 0.5;
  return 1.0;
}

// At least one key must be non-empty, since the longer length is the divisor. The callers turn
// empty keys away first.
double key_closeness(std::string_view ka, std::string_view kb) {
  double longer = static_cast<double>(std::max(uni::char_count(ka), uni::char_count(kb)));
  return std::max(0.0, 1.0 - sound_distance(ka, kb) / longer);
}

}  // namespace

bool is_vowel(char32_t c) {
  switch (c) {
    case U'a': case U'e': case U'i': case U'o': case U'u': case U'y': case U'æ': case U'ø': case U'å': return true;
    default: return false;
  }
}

// The result holds only a-z, 0-9, æ, ø and å; everything else is dropped, so "E-post" becomes
// "epost" and a word of other signs becomes empty. The sound symbols added later therefore cannot
// be mistaken for spelled letters.
std::string comparison_form(std::string_view word) {
  std::string lower = uni::to_lower(word);
  std::string out;
  std::size_t pos = 0;
  while (pos < lower.size()) {
    char32_t c = uni::next_char(lower, pos);
    if (std::string_view folded = fold_letter(c); !folded.empty()) {
      out.append(folded);
    } else if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'æ' || c == U'ø' || c == U'å') {
      uni::append_utf8(out, c);
    }
  }
  return out;
}

// The rules run in a fixed order, each on the output of the one before: whole words, word start,
// letter groups, "c", vowels and nasals, endings, and doubled letters last. An empty comparison
// form gives an empty key, which the callers treat as "cannot be compared".
std::string sound_key(std::string_view word) {
  std::string s = comparison_form(word);
  if (s.empty()) return s;
  for (const auto& [whole, key] : kWholeWordKeys) {
    if (s == whole) return std::string(key);
  }
  replace_all(s, "aa", "å");
  apply_word_start(s);
  // Longer groups come before the shorter ones inside them. With "sj" ahead of "tsj" a stray "t"
  // would be left, and "q" ahead of "qu" would leave a "u" in place of the "v".
  for (const auto& [from, to] : std::array<std::pair<std::string_view, std::string_view>, 13>{{
           {"tsj", "ʃ"}, {"skj", "ʃ"}, {"sch", "ʃ"}, {"sj", "ʃ"}, {"ch", "ʃ"}, {"ph", "f"}, {"th", "t"},
           {"ck", "k"}, {"qu", "kv"}, {"q", "k"}, {"x", "ks"}, {"z", "s"}, {"w", "v"}}}) {
    replace_all(s, from, to);
  }
  {
    // Any "c" still here stands outside "ch", "sch" and "ck", which were replaced above. It
    // becomes "s" before e, i or y and "k" elsewhere, also at the end: "scene" gives "ssene",
    // later collapsed to "sene", and "cola" gives "kola".
    std::u32string chars = to_chars(s);
    std::u32string out = chars;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (chars[i] != U'c') continue;
      char32_t next = i + 1 < chars.size() ? chars[i + 1] : 0;
      out[i] = (next == U'e' || next == U'i' || next == U'y') ? U's' : U'k';
    }
    s = to_utf8(out);
  }
  for (const auto& [from, to] : std::array<std::pair<std::string_view, std::string_view>, 4>{
           {{"ng", "ŋ"}, {"nk", "ŋk"}, {"ei", "æi"}, {"au", "æu"}}}) {
    replace_all(s, from, to);
  }
  std::u32string chars = to_chars(s);
  {
    std::u32string out = chars;
    for (std::size_t i = 0; i + 1 < chars.size(); ++i) {
      if (chars[i] == U'e' && chars[i + 1] == U'r') out[i] = U'æ';
    }
    chars = std::move(out);
  }
  // Gives "veg" the key "væi", the same as "vei" got from the "ei" rule above.
  if (chars.ends_with(U"eg")) chars.replace(chars.size() - 2, 2, U"æi");
  // A final "d" after l, n, r or a vowel is dropped: "land" gives "lan" and "god" gives "go".
  if (chars.size() >= 2 && chars.back() == U'd') {
    char32_t before = chars[chars.size() - 2];
    if (std::u32string_view(U"lnraeiouyæøå").find(before) != std::u32string_view::npos) chars.pop_back();
  }
  // "huset" becomes "huse", while the word "et" itself is too short and keeps its "t".
  if (chars.size() > 2 && chars.ends_with(U"et")) chars.pop_back();
  // Doubled letters must survive until the ending rules have run. Collapsed earlier, "egg" would
  // end in "eg" and become "æi", and "sett" would lose its "t" altogether.
  return collapse_repeats(to_utf8(chars));
}

std::string collapse_repeats(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = uni::next_char(text, pos);
    if (out.empty() || out.back() != c) out.push_back(c);
  }
  return to_utf8(out);
}

// Edit distance with the sound weights, kept in two rows: row[j] is the cost of turning the part
// of the first key read so far into the first j characters of the second. "tak" against "dag"
// costs 0.5 for t/d and 0.5 for k/g, 1.0 in all. If one side is empty, the result is the sum of
// the other's gap costs.
double sound_distance(std::string_view a, std::string_view b) {
  std::u32string s1 = to_chars(a);
  std::u32string s2 = to_chars(b);
  std::vector<double> row(s2.size() + 1, 0.0);
  for (std::size_t j = 1; j <= s2.size(); ++j) row[j] = row[j - 1] + gap_cost(s2[j - 1]);
  std::vector<double> next(s2.size() + 1, 0.0);
  for (char32_t x : s1) {
    next[0] = row[0] + gap_cost(x);
    for (std::size_t j = 1; j <= s2.size(); ++j) {
      char32_t y = s2[j - 1];
      next[j] = std::min({row[j] + gap_cost(x), next[j - 1] + gap_cost(y), row[j - 1] + substitution_cost(x, y)});
    }
    // The finished row becomes the previous one; the old values left in the other are overwritten
    // in the next round. For the same reason the answer is read from row, not next, after the
    // loop.
    std::swap(row, next);
  }
  return row.back();
}

// One minus the plain edit distance over the longer length, counted in characters: "bil" and "bol"
// give 1 - 1/3. Two empty texts are equal and give 1, but one empty text gives 0.
double levenshtein_ratio(std::string_view a, std::string_view b) {
  if (a == b) return 1.0;
  std::u32string s1 = to_chars(a);
  std::u32string s2 = to_chars(b);
  if (s1.empty() || s2.empty()) return 0.0;
  std::vector<std::size_t> row(s2.size() + 1);
  for (std::size_t j = 0; j <= s2.size(); ++j) row[j] = j;
  std::vector<std::size_t> next(s2.size() + 1);
  for (std::size_t i = 1; i <= s1.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= s2.size(); ++j) {
      std::size_t swap_cost = s1[i - 1] == s2[j - 1] ? 0 : 1;
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + swap_cost});
    }
    std::swap(row, next);
  }
  double longer = static_cast<double>(std::max(s1.size(), s2.size()));
  return 1.0 - static_cast<double>(row.back()) / longer;
}

// The better of the spelling score and the sound score, so either kind of likeness is enough.
// Words with an empty comparison form score 0, even against themselves.
double word_similarity(std::string_view a, std::string_view b) {
  std::string x = comparison_form(a);
  std::string y = comparison_form(b);
  if (x.empty() || y.empty()) return 0.0;
  if (x == y) return 1.0;
  double spelled = levenshtein_ratio(x, y);
  std::string ka = sound_key(a);
  std::string kb = sound_key(b);
  double sounded = (!ka.empty() && !kb.empty()) ? key_closeness(ka, kb) : 0.0;
  return std::max(spelled, sounded);
}

// Short keys get an absolute limit because one letter moves their ratio too much: up to 0.5 for
// one or two characters and 1.0 for three, so "tak" and "dag" just pass. From four characters on
// the ratio decides, and there a close spelling can also carry the pair.
bool sounds_close(std::string_view a, std::string_view b) {
  std::string ka = sound_key(a);
  std::string kb = sound_key(b);
  if (ka.empty() || kb.empty()) return false;
  std::size_t longer = std::max(uni::char_count(ka), uni::char_count(kb));
  if (longer >= 4) return word_similarity(a, b) >= 0.6;
  return sound_distance(ka, kb) <= (longer == 3 ? 1.0 : 0.5);
}

// Keys are joined without a separator and collapsed once more across the joins, so word division
// does not count: "i dag" and "idag" both give "idag".
std::string phrase_sound_key(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& w : words) joined += sound_key(w);
  return collapse_repeats(joined);
}

double phrase_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::string ka = phrase_sound_key(a);
  std::string kb = phrase_sound_key(b);
  if (ka.empty() || kb.empty()) return 0.0;
  return key_closeness(ka, kb);
}

// Counts whole characters, not bytes, and compares them exactly, case included: "hår" and "hånd"
// share 2.
std::size_t common_prefix_chars(std::string_view a, std::string_view b) {
  std::size_t pa = 0;
  std::size_t pb = 0;
  std::size_t count = 0;
  while (pa < a.size() && pb < b.size()) {
    if (uni::next_char(a, pa) != uni::next_char(b, pb)) break;
    ++count;
  }
  return count;
}

// ---- Words and their alignment ----

namespace {

// Stands for "no path". It is far above any real cost, yet leaves room in 32 bits.
constexpr std::uint32_t kUnreachable = 1'000'000'000;

// Lowercase only and matched exactly, so callers must lowercase first. "en" and "ett" are absent
// and count as ordinary words.
constexpr std::string_view kNumberWords[] = {
    "null",   "to",     "tre",      "fire",    "fem",       "seks",     "sju",        "syv",
    "åtte",   "ni",     "ti",       "elleve",  "tolv",      "tretten",  "fjorten",    "femten",
    "seksten", "sytten", "atten",   "nitten",  "tjue",      "tjueen",   "tretti",     "førti",
    "femti",  "seksti", "sytti",    "åtti",    "nitti",     "hundre",   "hundrede",   "tusen",
    "million", "millioner", "milliard", "milliarder", "halv", "halvannen",
};

// Whole words written without a vowel; the abbreviations are the text library's list.
constexpr std::string_view kVowellessWords = "tv pc ps hr";

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_filler(std::string_view lower) {
  return is_hesitation_sound(lower) || lower == "liksom" || lower == "altså";
}

std::size_t count_of(std::string_view text, std::string_view mark) {
  std::size_t count = 0;
  for (std::size_t pos = text.find(mark); pos != std::string_view::npos; pos = text.find(mark, pos + mark.size())) {
    ++count;
  }
  return count;
}

// A wrapping pair is removed only when each mark occurs once. The straight quote is one mark for
// both ends, so for it that means twice in all.
std::string_view unwrap(std::string_view text, std::string_view open, std::string_view close) {
  // A single character is left alone: a lone straight quote would match as both opening and
  // closing mark, and the slice would end before it began. With the count test below, «a» og «b»
  // also stays as it is, since its outer marks are not a pair.
  if (uni::char_count(text) <= 1 || !text.starts_with(open) || !text.ends_with(close)) return text;
  if (open == close) {
    if (count_of(text, open) != 2) return text;
  } else if (count_of(text, open) != 1 || count_of(text, close) != 1) {
    return text;
  }
  return uni::trim(checked_slice(text, open.size(), text.size() - close.size()));
}

bool has_sentence_end(std::string_view gap) {
  return gap.find_first_of("\n!.?") != std::string_view::npos;
}

// One digit, hyphen or other sign makes it false; an empty word counts as true. Non-ASCII letters
// are looked up from U+00AA up.
bool is_letter_word(std::string_view w) {
  std::size_t pos = 0;
  while (pos < w.size()) {
    char32_t c = uni::next_char(w, pos);
    bool ascii_letter = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    if (!ascii_letter && !(c >= 0xAA && uni::is_alphabetic(c))) return false;
  }
  return true;
}

}  // namespace

// Walks back from word i over at most three earlier words, as long as only a full stop, or one and
// a space, stands between. The longest match wins: for "f.eks" at "eks" it tests "eks." and then
// "f.eks.". The result lacks its final full stop, and is empty when nothing matched; the gap after
// word i is not looked at.
std::string abbreviation_ending_at(const std::vector<std::string>& words, const std::vector<std::string>& gaps,
                                   std::size_t i) {
  std::string joined = checked_at(words, i);
  std::string longest;
  for (std::size_t from = i, k = 0; k <= 3; ++k) {
    if (kvisl_text::is_abbreviation(joined + ".")) longest = joined;
    if (from == 0) break;
    const std::string& gap = checked_at(gaps, from - 1);
    if (gap != "." && gap != ". ") break;
    --from;
    joined = checked_at(words, from) + "." + joined;
  }
  return longest;
}

bool is_abbreviation_at(const std::vector<std::string>& words, const std::vector<std::string>& gaps, std::size_t i) {
  // The abbreviation may start up to three words before and end up to three words after.
  for (std::size_t from = i >= 3 ? i - 3 : 0; from <= i; ++from) {
    std::string joined;
    for (std::size_t to = from; to < words.size() && to <= i + 3; ++to) {
      if (to > from) {
        // Joined by a bare full stop, or one and a space (*f. eks.*).
        const std::string& gap = checked_at(gaps, to - 1);
        if (gap != "." && gap != ". ") break;
        joined += '.';
      }
      joined += checked_at(words, to);
      // A span that has not reached word i yet says nothing about that word, so it is extended
      // without being tested.
      if (to < i) continue;
      if (kvisl_text::is_abbreviation(checked_at(gaps, to).starts_with('.') ? joined + "." : joined)) return true;
    }
  }
  return false;
}

// Tells a broken-off piece of a word from a real short word. The lowercased list serves the
// comparisons, while the original token is needed to see capitals. Exemptions come first: a word
// after a number ("5 kg"), one followed by a full stop, and capitals such as "TV" are never
// fragments. What remains is a fragment if it is a stray single letter, or two to four letters
// without a vowel, such as "str".
bool is_fragment(const std::vector<std::string>& lower, const std::vector<WordToken>& words,
                 const std::vector<std::string>& gaps, std::size_t i) {
  const std::string& w = checked_at(lower, i);
  const std::string& s = checked_at(words, i).text;
  if (!is_letter_word(w)) return false;
  if (word_in_list(kVowellessWords, w) || is_abbreviation_at(lower, gaps, i)) return false;
  if (checked_at(gaps, i).starts_with('.') || (i > 0 && is_number_like(checked_at(lower, i - 1)))) return false;
  std::size_t chars = uni::char_count(w);
  if (uni::char_count(s) > 1 && is_all_caps(s)) return false;
  // Sizes are in bytes here, so this branch takes only ASCII letters; "å", "æ" and "ø" reach the
  // one-character test below, where only "å" is a word.
  if (w.size() == 1) {
    if (w == "f" && i + 1 < lower.size() && lower[i + 1] == "eks") return false;
    return !(w == "e" || w == "i" || w == "o");
  }
  if (chars == 1) return w != "å";
  if (chars > 4) return false;
  std::size_t pos = 0;
  while (pos < w.size()) {
    if (std::u32string_view(U"aeiouyæøå").find(uni::next_char(w, pos)) != std::u32string_view::npos) return false;
  }
  return true;
}

namespace {

// Half the width of the band of the cost table, in words on either side of the diagonal. An
// answer that drops or adds more than this many words in one stretch is aligned worse (more
// replacements), which only makes the guards refuse more.
constexpr std::uint64_t kBandWords = 64;

// The weighted edit distance table, filled from the end; cell (i, j) is the cheapest cost of
// turning dictated words i.. into answer words j... Only a band around the straight line from
// (0, 0) to (n, m) is kept: cells outside it count as unreachable, so the table grows with the
// text rather than with its square.
class CostTable {
 public:
  // Row i holds the columns lo_[i] to hi_[i], stored one row after another from offsets_[i]. With
  // 100 dictated and 250 model words the half width is 64 + 3 = 67, so row 50 is centred on 125
  // and covers 58 to 192. Both corners, (0, 0) and (n, m), lie inside the band. Without dictated
  // words the single row covers every column.
  CostTable(const std::vector<std::string>& dictated, const std::vector<std::string>& model)
      : n_(dictated.size()), m_(model.size()), lo_(n_ + 1), hi_(n_ + 1), offsets_(n_ + 1) {
    const std::uint64_t n = n_;
    const std::uint64_t m = m_;
    // The slope is added so that each row's band overlaps the next one's.
    const std::uint64_t half = kBandWords + (n > 0 ? (m + n - 1) / n : m);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i <= n_; ++i) {
      const std::uint64_t centre = n > 0 ? i * m / n : m;
      lo_[i] = centre > half ? centre - half : 0;
      hi_[i] = std::min(m, centre + half);
      offsets_[i] = total;
      total += hi_[i] - lo_[i] + 1;
      // Checked while the sizes are added up, before the cells are allocated, so an oversized
      // table is refused without taking its memory.
      if (total > kMaxAlignmentCells) {
        throw GuardFault("alignment table of more than " + std::to_string(kMaxAlignmentCells) + " cells");
      }
    }
    cells_.assign(total, kUnreachable);
    cell(n_, m_) = 0;
    // Each cell needs the row below it and the cell to its right, hence both loops run downwards
    // from the corner with cost 0.
    for (std::size_t i = n_ + 1; i-- > 0;) {
      check_guard_deadline();
      std::uint32_t drop = i < n_ ? drop_cost(checked_at(dictated, i)) : 0;
      for (std::size_t j = hi_[i] + 1; j-- > lo_[i];) {
        if (i == n_ && j == m_) continue;
        std::uint64_t best;
        // On the last row only insertions are left, and in the last column only drops. Handling
        // these edges apart keeps the reads below inside the table, where at() would otherwise
        // throw.
        if (i == n_) {
          best = std::uint64_t{at(n_, j + 1)} + 1;
        } else if (j == m_) {
          best = std::uint64_t{at(i + 1, m_)} + drop;
        } else {
          std::uint32_t swap = checked_at(dictated, i) == checked_at(model, j) ? 0 : 1;
          best = std::min({std::uint64_t{at(i + 1, j + 1)} + swap, std::uint64_t{at(i + 1, j)} + drop,
                           std::uint64_t{at(i, j + 1)} + 1});
        }
        // Sums are made in 64 bits and cut back, so a step from an unreachable cell stays exactly
        // unreachable instead of creeping upwards.
        cell(i, j) = static_cast<std::uint32_t>(std::min<std::uint64_t>(best, kUnreachable));
      }
    }
  }

  // A position outside the table is an error, but one inside it and outside the band is a normal
  // answer: unreachable.
  std::uint32_t at(std::size_t i, std::size_t j) const {
    if (i > n_ || j > m_) throw GuardFault("alignment cell outside the table");
    if (j < lo_[i] || j > hi_[i]) return kUnreachable;
    return cells_[offsets_[i] + (j - lo_[i])];
  }

 private:
  // Dropping a filler is free, which makes the table prefer removing "liksom" to replacing it.
  static std::uint32_t drop_cost(std::string_view lower) { return is_filler(lower) ? 0 : 1; }

  std::uint32_t& cell(std::size_t i, std::size_t j) { return checked_at(cells_, offsets_[i] + (j - lo_[i])); }

  std::size_t n_;
  std::size_t m_;
  std::vector<std::uint64_t> lo_;
  std::vector<std::uint64_t> hi_;
  std::vector<std::uint64_t> offsets_;
  std::vector<std::uint32_t> cells_;
};

// Follows a cheapest path from (0, 0), taking the first step whose cost explains the current cell.
// The test order settles ties: keep, drop a filler, replace, delete, insert. "jeg liksom gikk"
// against "jeg går" gives Keep, DropFiller, Replace at a total cost of 1. Every step advances at
// least one side, so the walk ends.
std::vector<AlignOp> walk_script(const std::vector<std::string>& dictated, const std::vector<std::string>& model) {
  CostTable d(dictated, model);
  const std::size_t n = dictated.size();
  const std::size_t m = model.size();
  std::vector<AlignOp> script;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n || j < m) {
    AlignKind kind;
    bool both = i < n && j < m;
    bool same = both && checked_at(dictated, i) == checked_at(model, j);
    std::uint64_t here = d.at(i, j);
    if (same && here == d.at(i + 1, j + 1)) {
      kind = AlignKind::Keep;
    } else if (i < n && is_filler(checked_at(dictated, i)) && here == d.at(i + 1, j)) {
      kind = AlignKind::DropFiller;
    } else if (both && !same && here == std::uint64_t{d.at(i + 1, j + 1)} + 1) {
      kind = AlignKind::Replace;
    } else if (i < n && here == std::uint64_t{d.at(i + 1, j)} + 1) {
      kind = AlignKind::Delete;
    } else if (j < m) {
      kind = AlignKind::Insert;
    } else {
      throw GuardFault("alignment walk found no step");
    }
    // Both positions are stored for every kind, but for a dropped word the model position is only
    // where the walk stood, and for an insertion the dictated one is. Neither is a matched word
    // then.
    script.push_back({i, kind, j});
    if (kind == AlignKind::Keep || kind == AlignKind::Replace) {
      ++i;
      ++j;
    } else if (kind == AlignKind::Insert) {
      ++j;
    } else {
      ++i;
    }
  }
  return script;
}

// Cuts both texts where a sentence end is certain in both. The pairs cover all words in order
// without holes: with 6 dictated and 5 model words and one cut after dictated word 2 and model
// word 1, they are 0-3 with 0-2, and 3-6 with 2-5. Where the words around a sentence end were
// changed, no cut is made and the pair spans several sentences.
std::vector<SentencePair> pair_sentences(const WordAlignment& a) {
  const std::size_t n = a.dictated_words.size();
  const std::size_t m = a.model_words.size();
  std::vector<std::uint64_t> dictated_starts{0};
  std::vector<std::uint64_t> model_starts{0};
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const auto& here = checked_at(a.dictated_to_model, i);
    const auto& next = checked_at(a.dictated_to_model, i + 1);
    // Both neighbours must be kept and adjacent in the answer too; otherwise the two gaps compared
    // below would not be the same place.
    if (!here || !next || *next != *here + 1) continue;
    if (has_sentence_end(checked_at(a.dictated_gaps, i)) && has_sentence_end(checked_at(a.model_gaps, *here))) {
      dictated_starts.push_back(i + 1);
      model_starts.push_back(*here + 1);
    }
  }
  dictated_starts.push_back(n);
  model_starts.push_back(m);
  std::vector<SentencePair> pairs;
  for (std::size_t k = 0; k + 1 < dictated_starts.size(); ++k) {
    pairs.push_back({dictated_starts[k], dictated_starts[k + 1], model_starts[k], model_starts[k + 1]});
  }
  return pairs;
}

bool only_dictated(const EditGroup& g) { return !g.dictated.empty() && g.model.empty(); }

// Collects each run of replacements, deletions and insertions into one group; a kept word or a
// dropped filler ends the run. A filler first gets a group of its own, and the second pass joins
// it with neighbouring pure deletions.
std::vector<EditGroup> group_edits(const std::vector<AlignOp>& script) {
  std::vector<EditGroup> emitted;
  std::uint64_t anchor = 0;
  EditGroup open;
  bool open_used = false;
  auto close = [&] {
    if (!open_used) return;
    open.anchor = anchor;
    emitted.push_back(std::move(open));
    open = EditGroup{};
    open_used = false;
  };
  for (std::size_t step = 0; step < script.size(); ++step) {
    const AlignOp& op = script[step];
    switch (op.kind) {
      case AlignKind::Keep:
        close();
        anchor = op.dictated;
        break;
      case AlignKind::DropFiller:
        close();
        emitted.push_back({{op.dictated}, {}, op.dictated, step});
        break;
      case AlignKind::Replace:
      case AlignKind::Delete:
      case AlignKind::Insert:
        if (!open_used) {
          open.first_step = step;
          open_used = true;
        }
        if (op.kind != AlignKind::Insert) {
          open.dictated.push_back(op.dictated);
          // A group that starts with a dictated word is anchored on that word. One that starts
          // with an insertion keeps the anchor from before, normally the last kept word, or 0 at
          // the start of the text.
          if (open.dictated.size() == 1 && open.model.empty()) anchor = op.dictated;
        }
        if (op.kind != AlignKind::Delete) open.model.push_back(op.model);
        break;
    }
  }
  close();  // the end marker
  std::vector<EditGroup> merged;
  for (EditGroup& g : emitted) {
    // Only groups without model words and with consecutive indices are joined: deleting 3,
    // dropping filler 4 and deleting 5 become one group 3, 4, 5, with the anchor and first step of
    // the first.
    if (only_dictated(g) && !merged.empty() && only_dictated(merged.back()) &&
        merged.back().dictated.back() + 1 == g.dictated.front()) {
      merged.back().dictated.insert(merged.back().dictated.end(), g.dictated.begin(), g.dictated.end());
    } else {
      merged.push_back(std::move(g));
    }
  }
  return merged;
}

std::vector<std::string> lowercase_all(const std::vector<WordToken>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const WordToken& w : words) out.push_back(uni::to_lower(w.text));
  return out;
}

}  // namespace

// Punctuation tokens are left out, so they turn up in the gaps between the words instead. The
// offsets are those of the given text.
std::vector<WordToken> word_tokens(std::string_view text) {
  std::vector<WordToken> words;
  for (const Token& t : tokenize_for_compare(text)) {
    std::string_view piece = checked_slice(text, t.start, t.end);
    if (punctuation_class(piece)) continue;
    words.push_back({std::string(piece), t.start, t.end});
  }
  return words;
}

// Gap k runs from the end of word k to the next word, or to the end of the text for the last, so
// "Hei, du!" has the gaps ", " and "!". Anything before the first word is in no gap. The words
// must come from this same text.
std::vector<std::string> word_gaps(std::string_view text, const std::vector<WordToken>& words) {
  std::vector<std::string> gaps;
  gaps.reserve(words.size());
  for (std::size_t k = 0; k < words.size(); ++k) {
    std::size_t to = k + 1 < words.size() ? words[k + 1].start : text.size();
    gaps.emplace_back(checked_slice(text, words[k].end, to));
  }
  return gaps;
}

// One lowercase letter rules it out, and at least one capital is required; other characters are
// ignored. "A4" is true, "42" false.
bool is_all_caps(std::string_view text) {
  bool upper = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = uni::next_char(text, pos);
    if ((c >= U'a' && c <= U'z') || (c >= 0xAA && uni::is_lowercase(c))) return false;
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && uni::is_uppercase(c))) upper = true;
  }
  return upper;
}

// A single digit anywhere is enough, so "3D" counts. The signs ¼, ½ and ¾ do not count by
// themselves.
bool is_number_like(std::string_view word) {
  std::size_t pos = 0;
  while (pos < word.size()) {
    char32_t c = uni::next_char(word, pos);
    if (c >= U'0' && c <= U'9') return true;
    if (c > 0xB1 && c != U'¼' && c != U'½' && c != U'¾' && uni::is_numeric(c)) return true;
  }
  return std::find(std::begin(kNumberWords), std::end(kNumberWords), word) != std::end(kNumberWords);
}

// Each wrapper is removed at most once and in this order, the tags before the quotes, because
// quotes inside the tags are not at the ends until the tags are gone. An opening or closing tag is
// also removed when it stands alone.
std::string clean_answer(std::string_view answer) {
  std::string_view s = uni::trim(answer);
  if (s.size() > 6 && s.starts_with("<tekst>")) s = uni::trim_start(s.substr(7));
  if (s.size() > 7 && s.ends_with("</tekst>")) s = uni::trim_end(s.substr(0, s.size() - 8));
  s = unwrap(s, "«", "»");
  s = unwrap(s, "\"", "\"");
  s = unwrap(s, "“", "”");
  return std::string(s);
}

// Binary search for the last sentence that starts at or before the position, so the list must be
// sorted by dictated start. With starts 0 and 3, position 4 gives 1. A position past the end gives
// the last sentence, and an empty list gives 0.
std::size_t sentence_at(const std::vector<SentencePair>& sentences, std::uint64_t position) {
  auto after = std::partition_point(sentences.begin(), sentences.end(),
                                    [&](const SentencePair& p) { return p.dictated_from <= position; });
  return after == sentences.begin() ? 0 : static_cast<std::size_t>(after - sentences.begin()) - 1;
}

// Returns nothing when either text has no words. Token offsets refer to the trimmed and cleaned
// copies stored in the result, not to the arguments. Words are aligned in lowercase, so a change
// of case alone counts as kept.
std::optional<WordAlignment> build_word_alignment(std::string_view dictated, std::string_view answer) {
  WordAlignment a;
  a.answer = clean_answer(answer);
  a.dictated = std::string(uni::trim(dictated));
  a.dictated_words = word_tokens(a.dictated);
  a.model_words = word_tokens(a.answer);
  if (a.dictated_words.empty() || a.model_words.empty()) return std::nullopt;
  a.dictated_lower = lowercase_all(a.dictated_words);
  a.model_lower = lowercase_all(a.model_words);
  a.dictated_gaps = word_gaps(a.dictated, a.dictated_words);
  a.model_gaps = word_gaps(a.answer, a.model_words);
  a.script = walk_script(a.dictated_lower, a.model_lower);

  // Only kept words are mapped to each other. A replaced word stays unmapped on both sides, just
  // like a deleted or inserted one.
  a.dictated_to_model.assign(a.dictated_words.size(), std::nullopt);
  a.model_to_dictated.assign(a.model_words.size(), std::nullopt);
  for (const AlignOp& op : a.script) {
    if (op.kind != AlignKind::Keep) continue;
    checked_at(a.dictated_to_model, op.dictated) = op.model;
    checked_at(a.model_to_dictated, op.model) = op.dictated;
    a.context.kept_pairs.emplace_back(op.dictated, op.model);
  }
  for (std::size_t i = 0; i < a.dictated_words.size(); ++i) {
    if (is_fragment(a.dictated_lower, a.dictated_words, a.dictated_gaps, i)) a.context.fragment_words.insert(i);
  }
  // Reads the word map and both gap lists, so it has to come after they are filled.
  a.sentences = pair_sentences(a);
  a.groups = group_edits(a.script);
  a.context.dictated_lower = a.dictated_lower;
  a.context.dictated_gaps = a.dictated_gaps;
  a.context.model_gaps = a.model_gaps;
  return a;
}

// Matches whole entries only, case included: "p" is not found in "pc ps". An empty word is never
// found.
bool word_in_list(std::string_view list, std::string_view word) {
  std::size_t pos = 0;
  while (pos < list.size()) {
    while (pos < list.size() && is_ascii_space(list[pos])) ++pos;
    std::size_t end = pos;
    while (end < list.size() && !is_ascii_space(list[end])) ++end;
    if (end > pos && list.substr(pos, end - pos) == word) return true;
    pos = end;
  }
  return false;
}

}  // namespace kvisl::helhet
