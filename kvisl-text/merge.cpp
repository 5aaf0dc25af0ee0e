/*
 * Merges a words text, which normally decides what words stand, with an optional marks text, which
 * lends punctuation, spelling and capitals. merge_pieces turns each piece into cores and marks,
 * through align_piece_words where a marks text exists, then settles full stops between pieces and
 * hands all words to flow_punctuation as flat lists. Sentence capitals come last, because
 * word_from_partner has lowered those of the marks text and only the final marks show where
 * sentences begin. remove_seam_repeat stands apart from this path and uses the same word keys to
 * detect a phrase that already occurs twice.
 */
#include "merge.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_map>

#include "flow.hpp"
#include "word_forms.hpp"

#include "base/unicode.hpp"
#include "word_split.hpp"

namespace kvisl_text {
namespace {

constexpr std::size_t kPhraseKeys = 4;
constexpr std::uint32_t kSeamPauseMs = 800;

// Entries must be in lower case, since is_common_word lowers only the word it looks up. The count
// in the type must follow the list: with too few words the array would end in empty entries, and
// these equal an empty core.
constexpr std::array<std::string_view, 56> kCommonWords = {
    "og",  "så",  "men", "eller", "som", "at",   "fordi", "for",  "da",    "då",   "når",     "nå",
    "jeg", "eg",  "vi",  "du",    "han", "hun",  "ho",    "de",   "dei",   "det",  "den",     "dette",
    "der", "her", "en",  "ein",   "et",  "eit",  "i",     "på",   "med",   "av",   "om",      "til",
    "er",  "var", "har", "kan",   "skal", "vil", "må",    "ikke", "ikkje", "også", "hva",     "kva",
    "hvordan", "korleis", "hvor", "kor", "hvem", "kven", "hvorfor", "kvifor"};
// Compared with the result of merge_word_key, so entries are in lower case and carry no marks.
constexpr std::array<std::string_view, 11> kSeamOpeners = {"og",  "eg",  "vi",  "ho",  "så",   "men",
                                                           "jeg", "han", "hun", "der", "eller"};

namespace uc = base::unicode;

bool is_common_word(std::string_view core) {
  const std::string lower = uc::to_lower(core);
  return std::find(kCommonWords.begin(), kCommonWords.end(), lower) != kCommonWords.end();
}
// The marks are all ASCII, so a single byte can be tested without hitting the inside of a UTF-8
// letter such as "ø". split_trailing_marks depends on this when it steps back byte by byte.
bool is_mark(char c) { return std::string_view(",.!:;?").find(c) != std::string_view::npos; }
bool has_sentence_mark(std::string_view marks) { return marks.find_first_of(".!?") != std::string_view::npos; }
std::optional<char32_t> merge_first_char(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t pos = 0;
  return uc::next_char(s, pos);
}
bool upper_char(char32_t c) { return (c >= 'A' && c <= 'Z') || uc::is_uppercase(c); }
bool core_starts_upper(std::string_view s) {
  const auto c = merge_first_char(s);
  return c && upper_char(*c);
}
// True for "PDF" and "eBok", false for "Kari" and "I". Such an inner capital belongs to the word
// itself rather than to its place in the sentence, so word_from_partner keeps the case.
bool upper_after_first(std::string_view s) {
  std::size_t pos = 0;
  if (s.empty()) return false;
  uc::next_char(s, pos);
  while (pos < s.size())
    if (upper_char(uc::next_char(s, pos))) return true;
  return false;
}
// Cuts after the first whole character, so "Ærlig" is not split inside its two-byte letter. The
// text must not be empty, which the caller checks.
std::string lower_first(std::string_view s) {
  std::size_t pos = 0;
  uc::next_char(s, pos);
  return uc::to_lower(s.substr(0, pos)) + std::string(s.substr(pos));
}
std::string_view prefix_chars(std::string_view s, std::size_t n) { return uc::truncate_chars(s, n); }

struct Block {
  std::size_t i, j, size;
};

// Recursive longest matching blocks over the keys (no junk, no pruning), sorted and joined.
std::vector<Block> matching_blocks(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::unordered_map<std::string_view, std::vector<std::size_t>> b2j;
  // Positions are stored in rising order, which lets the scan below stop at the first one past the
  // range.
  for (std::size_t j = 0; j < b.size(); ++j) b2j[b[j]].push_back(j);
  struct Range {
    std::size_t alo, ahi, blo, bhi;
  };
  std::vector<Range> stack{{0, a.size(), 0, b.size()}};
  std::vector<Block> blocks;
  while (!stack.empty()) {
    const Range r = stack.back();
    stack.pop_back();
    Block best{r.alo, r.blo, 0};
    // Holds, for each j, the length of the run ending at the previous a word and b[j]. A match at
    // j extends the entry for j - 1; the new row is built apart in next so that it cannot read its
    // own entries.
    std::unordered_map<std::size_t, std::size_t> j2len;
    for (std::size_t i = r.alo; i < r.ahi; ++i) {
      std::unordered_map<std::size_t, std::size_t> next;
      const auto it = b2j.find(a[i]);
      if (it != b2j.end()) {
        for (std::size_t j : it->second) {
          if (j < r.blo) continue;
          if (j >= r.bhi) break;
          std::size_t k = 1;
          if (j > 0) {
            const auto prev = j2len.find(j - 1);
            if (prev != j2len.end()) k = prev->second + 1;
          }
          next[j] = k;
          // The strict comparison keeps the earliest of equally long runs. The start is counted
          // back from the end: a run of 2 ending at i = 3 starts at 2.
          if (k > best.size) best = {i + 1 - k, j + 1 - k, k};
        }
      }
      j2len = std::move(next);
    }
    if (best.size == 0) continue;
    blocks.push_back(best);
    // Searching only before the block in both lists, or after it in both, keeps the blocks from
    // crossing. A side that is empty in either list has nothing to match.
    if (r.alo < best.i && r.blo < best.j) stack.push_back({r.alo, best.i, r.blo, best.j});
    if (best.i + best.size < r.ahi && best.j + best.size < r.bhi)
      stack.push_back({best.i + best.size, r.ahi, best.j + best.size, r.bhi});
  }
  std::sort(blocks.begin(), blocks.end(), [](const Block& x, const Block& y) {
    return std::tie(x.i, x.j, x.size) < std::tie(y.i, y.j, y.size);
  });
  std::vector<Block> joined;
  for (const Block& blk : blocks) {
    if (!joined.empty() && joined.back().i + joined.back().size == blk.i &&
        joined.back().j + joined.back().size == blk.j)
      joined.back().size += blk.size;
    else
      joined.push_back(blk);
  }
  // The empty block at the ends makes the caller handle the words after the last match. "jeg
  // kommer i morgen" against "jeg kommer morgen" gives (0,0,2), (3,2,1) and (4,3,0).
  joined.push_back({a.size(), b.size(), 0});
  return joined;
}

}  // namespace

// The whole word must be a hesitation, with any trailing marks: "Ehm," and "mm" match, while a
// single "m" or "e" does not.
const PatternSlot HESITATION_WORD("HESITATION_WORD",
                                  R"(^(?i:eh+m*|ehm+|øh+m*|æh+m*|uh+m*|mm+|mhm|hm+|em+|ee+)[.,!?:;]*$)");

// Keeps letters, digits and "_" in lower case, so "E-post," and "epost" share the key "epost". A
// word of marks alone gives an empty key.
std::string merge_word_key(std::string_view word) {
  const std::string lower = base::unicode::to_lower(word);
  std::string key;
  key.reserve(lower.size());
  std::size_t pos = 0;
  while (pos < lower.size()) {
    const char32_t c = base::unicode::next_char(lower, pos);
    if (c == U'_' || base::unicode::is_alphanumeric(c)) base::unicode::append_utf8(key, c);
  }
  return key;
}

bool is_hesitation_word(std::string_view word) { return HESITATION_WORD.get().is_match(word); }

// Only reports the repeat and changes nothing. The phrase is the first four words that are no
// hesitations; with fewer than four on either side the answer is false.
bool remove_seam_repeat(std::span<const std::string_view> texts, std::span<const std::string_view> words) {
  std::vector<std::string> phrase;
  for (std::string_view word : words) {
    if (phrase.size() == kPhraseKeys) break;
    if (is_hesitation_word(word)) continue;
    phrase.push_back(merge_word_key(word));
  }
  std::vector<std::string> reference;
  for (std::string_view text : texts) {
    for (std::string_view word : split_words(text)) {
      if (is_hesitation_word(word)) continue;
      std::string key = merge_word_key(word);
      if (!key.empty()) reference.push_back(std::move(key));
    }
  }
  if (phrase.size() < kPhraseKeys || reference.size() < kPhraseKeys) return false;
  int seen = 0;
  // Windows may overlap and may run from one text into the next. With "ja ja ja ja" as the phrase,
  // five "ja" in the reference match at 0 and 1, which is enough.
  for (std::size_t p = 0; p + kPhraseKeys <= reference.size(); ++p) {
    if (std::equal(phrase.begin(), phrase.end(), reference.begin() + static_cast<std::ptrdiff_t>(p)) && ++seen == 2)
      return true;
  }
  return false;
}

std::span<const std::string_view> common_words() { return kCommonWords; }

// "takk!?" gives "takk" and "!?"; a word of marks alone gives an empty core, which callers must
// allow for.
MergedWord split_trailing_marks(std::string_view word) {
  std::size_t end = word.size();
  while (end > 0 && is_mark(word[end - 1])) --end;
  return {std::string(word.substr(0, end)), std::string(word.substr(end))};
}

bool looks_like_name(std::string_view word) {
  const MergedWord w = split_trailing_marks(word);
  return !w.core.empty() && core_starts_upper(w.core) && !is_common_word(w.core);
}

// A capital owed to the sentence start, or set on a common word, is dropped here; merge_pieces
// puts it back if the word still opens a sentence after the merge.
MergedWord word_from_partner(std::string_view word, bool sentence_start) {
  MergedWord w = split_trailing_marks(word);
  const bool lowered = sentence_start || is_common_word(w.core);
  if (lowered && !w.core.empty() && !upper_after_first(w.core)) w.core = lower_first(w.core);
  return w;
}

std::vector<MergedWord> align_piece_words(std::string_view words_text, std::string_view marks_text) {
  std::vector<std::string_view> a;
  for (std::string_view w : split_words(words_text))
    if (!is_hesitation_word(w)) a.push_back(w);
  const std::vector<std::string_view> b = split_words(marks_text);

  // Marks the partner words that open a sentence, where a capital says nothing about a name.
  std::vector<bool> starts(b.size(), false);
  for (std::size_t l = 0; l < b.size(); ++l) {
    if (l == 0) {
      starts[l] = true;
      continue;
    }
    const MergedWord prev = split_trailing_marks(b[l - 1]);
    if (!has_sentence_mark(prev.marks)) continue;
    const std::string before = l >= 2 ? split_trailing_marks(b[l - 2]).core : std::string();
    if (!is_abbreviation_token(before, prev.core)) {
      starts[l] = true;
      continue;
    }
    // After an abbreviation's full stop the next word counts as a sentence start, unless it and
    // the word after it both look like names, as a first name and surname do.
    starts[l] = !(looks_like_name(b[l]) && l + 1 < b.size() && looks_like_name(b[l + 1]));
  }

  std::vector<MergedWord> out;
  // When the words text holds nothing but hesitations, the partner's words are used instead.
  if (a.empty()) {
    for (std::size_t l = 0; l < b.size(); ++l)
      if (!split_trailing_marks(b[l]).core.empty()) out.push_back(word_from_partner(b[l], starts[l]));
    return out;
  }

  std::vector<std::string> ka, kb;
  for (std::string_view w : a) ka.push_back(merge_word_key(w));
  for (std::string_view w : b) kb.push_back(merge_word_key(w));

  std::size_t i = 0, j = 0;
  for (const Block& blk : matching_blocks(ka, kb)) {
    if (i < blk.i && j < blk.j) {
      // Replace: the words text's words, a name's capital, the partner's last marks.
      const std::size_t first_out = out.size();
      for (std::size_t x = i; x < blk.i; ++x) out.push_back(split_trailing_marks(a[x]));
      // Words are paired by position only when both sides have equally many; otherwise no capital
      // can be carried over reliably.
      if (blk.i - i == blk.j - j) {
        for (std::size_t t = 0; t < blk.i - i; ++t) {
          const MergedWord partner = split_trailing_marks(b[j + t]);
          MergedWord& mine = out[first_out + t];
          const bool capital = !partner.core.empty() && core_starts_upper(partner.core);
          // In mid-sentence, "larsen" against "Larssen" becomes "Larsen": the partner has a name's
          // capital and both keys begin with "lar". The spelling of the words text stays.
          const bool name = upper_after_first(partner.core) || (!starts[j + t] && !is_common_word(partner.core));
          const std::string& k1 = ka[i + t];
          const std::string& k2 = kb[j + t];
          const bool similar = uc::char_count(k1) >= 3 && uc::char_count(k2) >= 3 &&
                               prefix_chars(k1, 3) == prefix_chars(k2, 3);
          if (capital && name && similar && !mine.core.empty()) mine.core = capitalize_first_letter(mine.core);
        }
      }
      const MergedWord last = split_trailing_marks(b[blk.j - 1]);
      if (!last.marks.empty()) out.back().marks = last.marks;
    } else if (i < blk.i) {
      for (std::size_t x = i; x < blk.i; ++x) out.push_back(split_trailing_marks(a[x]));
    } else if (j < blk.j) {
      for (std::size_t y = j; y < blk.j; ++y) {
        const MergedWord w = split_trailing_marks(b[y]);
        // Words found only in the marks text are dropped, but a sentence mark among them moves to
        // the last word written, replacing a comma if need be: "takk" before a dropped "da."
        // becomes "takk.". The first such mark wins, as the word then has one.
        const std::size_t mark = w.marks.find_last_of(".!?");
        if (mark == std::string::npos) continue;
        if (!out.empty() && !has_sentence_mark(out.back().marks)) out.back().marks = std::string(1, w.marks[mark]);
      }
    }
    i = blk.i + blk.size;
    j = blk.j + blk.size;
    // Matching words take the partner's spelling and marks, since equal keys can hide a difference
    // such as "e-post" and "epost".
    for (std::size_t y = blk.j; y < j; ++y) out.push_back(word_from_partner(b[y], starts[y]));
  }
  return out;
}

std::vector<std::string> merge_pieces(std::span<const MergePiece> pieces) {
  std::vector<std::vector<MergedWord>> words(pieces.size());
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    if (pieces[p].marks) {
      words[p] = align_piece_words(pieces[p].words, *pieces[p].marks);
    } else {
      for (std::string_view w : split_words(pieces[p].words))
        if (!is_hesitation_word(w)) words[p].push_back(split_trailing_marks(w));
    }
  }
  // Seams are judged between neighbouring pieces that have words, so an empty piece between two
  // others does not hide their seam.
  std::vector<std::size_t> filled;
  for (std::size_t p = 0; p < pieces.size(); ++p)
    if (!words[p].empty()) filled.push_back(p);

  // A full stop at a seam stays only after a long pause or before a word that opens a sentence.
  for (std::size_t f = 1; f < filled.size(); ++f) {
    MergedWord& last = words[filled[f - 1]].back();
    const MergePiece& next = pieces[filled[f]];
    const std::string opener = merge_word_key(words[filled[f]].front().core);
    const bool stays = next.pause_ms >= kSeamPauseMs ||
                       std::find(kSeamOpeners.begin(), kSeamOpeners.end(), opener) != kSeamOpeners.end();
    if (last.marks.find_first_of("!?") != std::string::npos) continue;
    if (last.marks.find('.') != std::string::npos && !stays) last.marks.clear();
  }

  std::vector<std::string> cores, marks;
  std::vector<std::uint32_t> pauses;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    for (std::size_t w = 0; w < words[p].size(); ++w) {
      cores.push_back(words[p][w].core);
      marks.push_back(words[p][w].marks);
      // The pause before a piece belongs to its first word; the other words get 0.
      pauses.push_back(w == 0 ? pieces[p].pause_ms : 0);
    }
  }
  // The marks as they were before the flow, needed below to undo single changes. Both lists are
  // indexed by word position, so the flow must leave one mark entry for each word.
  const std::vector<std::string> kept = marks;
  flow_punctuation(cores, marks, pauses);
  std::vector<std::string> keys;
  keys.reserve(cores.size());
  for (const std::string& core : cores) keys.push_back(flow_word_key(core));

  // Where the flow made an ordinary phrase read as a filler, put the earlier marks back.
  const std::size_t n = cores.size();
  for (std::size_t u = 0; u < n; ++u) {
    // Tries spans of one to four words and acts only on those that read as filler with the new
    // marks but not with the earlier ones.
    for (std::size_t v = u; v < u + 4 && v < n; ++v) {
      if (!is_filler_span(keys, marks, u, v) || is_filler_span(keys, kept, u, v)) continue;
      // Restores the mark that closes the span first, then up to three marks before it, and stops
      // as soon as the span no longer reads as filler, so that as much of the flow's work as
      // possible stays.
      for (std::ptrdiff_t pos : {static_cast<std::ptrdiff_t>(v), static_cast<std::ptrdiff_t>(u) - 1,
                                 static_cast<std::ptrdiff_t>(u) - 2, static_cast<std::ptrdiff_t>(u) - 3}) {
        if (pos < 0) continue;
        marks[static_cast<std::size_t>(pos)] = kept[static_cast<std::size_t>(pos)];
        if (!is_filler_span(keys, marks, u, v)) break;
      }
    }
  }

  std::size_t at = 0;
  // Only the marks go back to the words; the cores handed to the flow were copies.
  for (std::vector<MergedWord>& piece : words)
    for (MergedWord& w : piece) w.marks = std::move(marks[at++]);
  if (!filled.empty()) {
    MergedWord& last = words[filled.back()].back();
    // The last word of the whole text must end a sentence, so a lone comma is replaced: "takk,"
    // becomes "takk.".
    if (!has_sentence_mark(last.marks)) last.marks = ".";
  }

  std::vector<std::string> texts(pieces.size());
  // This state and the previous word carry over from piece to piece, so a sentence that runs
  // across a seam gets no capital there.
  bool capital = true;
  std::string previous;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    std::string& text = texts[p];
    for (const MergedWord& w : words[p]) {
      if (!text.empty()) text += ' ';
      const auto c = merge_first_char(w.core);
      // A word that starts with a digit is left alone but still uses up the sentence start: "3
      // biler" keeps its small "b".
      if (capital && c && ((*c >= 'a' && *c <= 'z') || uc::is_lowercase(*c))) text += capitalize_first_letter(w.core);
      else text += w.core;
      text += w.marks;
      if (w.marks.find_first_of("!?") != std::string::npos) capital = true;
      else if (w.marks.find('.') != std::string::npos) capital = !is_abbreviation_token(previous, w.core);
      else capital = false;
      previous = w.core;
    }
  }
  return texts;
}

// With a single piece there is no seam to settle, but the flow, the closing full stop and the
// sentence capitals still apply.
std::string merge_piece_texts(std::string_view words_text, std::string_view marks_text) {
  const MergePiece piece{words_text, marks_text, 0};
  std::vector<std::string> texts = merge_pieces(std::span<const MergePiece>(&piece, 1));
  return texts.empty() ? std::string() : std::move(texts.back());
}

}  // namespace kvisl_text
