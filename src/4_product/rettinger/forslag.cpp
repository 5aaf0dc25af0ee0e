/*
 * Compares dictated texts with their corrected versions and turns the differences into ranked
 * dictionary suggestions. The corrected rows of one owner are split into words, each pair of texts
 * is aligned word by word, and the changes that look like names or misheard words are counted
 * across the rows. What the dictionary already covers or the user has dismissed is then dropped,
 * and the rest is sorted and cut to a short list. Dismissals live in a JSON file as keys; the
 * filter and the dismissal must build these keys with the same function, or a dismissed suggestion
 * comes back.
 */
#include "4_product/rettinger/forslag.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>

#include "shell/application.hpp"
#include "base/debug_fmt.hpp"
#include "1_ground/env/portable.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/konto/account.hpp"
#include "3_managers/history/history_manager.hpp"
#include "numbers/reader.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"
#include "vocabulary.hpp"
#include "word_tests.hpp"

namespace kvisl {

namespace {

namespace fs = std::filesystem;
namespace uni = base::unicode;

// Upper bound on the alignment table in row_candidates, which grows with the product of the two
// lengths. At four bytes a cell it is about 1.6 MB: two texts of 631 words fit (632 × 632 =
// 399,424), two of 632 do not.
constexpr std::size_t kMostCells = 400'000;
constexpr std::size_t kMostSuggestions = 12;

// Compared with lower-cased words, so the entries must be lower case. The array size must follow
// the list: a larger one would leave empty entries at the end.
constexpr std::array<std::string_view, 47> kStopWords = {
    "det", "de",  "den", "dem",  "og",  "i",   "på",  "en",  "et",   "ei",  "er",    "som",
    "at",  "til", "med", "for",  "av",  "om",  "så",  "men", "eller", "jeg", "du",   "vi",
    "han", "hun", "dere", "seg", "meg", "deg", "oss", "har", "var",  "kan", "skal",  "vil",
    "må",  "fra", "ved", "the",  "a",   "an",  "of",  "to",  "and",  "is",  "it"};

bool is_stop_word(std::string_view lower) {
  return std::find(kStopWords.begin(), kStopWords.end(), lower) != kStopWords.end();
}

bool is_known_word(std::string_view lower) { return kvisl_text::is_vocabulary_word(lower) || is_stop_word(lower); }

std::vector<char32_t> chars_of(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(uni::next_char(text, pos));
  return out;
}

bool starts_lower(std::string_view text) {
  auto c = chars_of(text);
  return !c.empty() && uni::is_lowercase(c[0]);
}
bool starts_upper(std::string_view text) {
  auto c = chars_of(text);
  return !c.empty() && uni::is_uppercase(c[0]);
}
// The min keeps the start iterator inside an empty vector. «iPhone» gives true, «Oslo» false.
bool upper_after_first(std::string_view text) {
  auto c = chars_of(text);
  return std::any_of(c.begin() + std::min<std::size_t>(1, c.size()), c.end(), [](char32_t x) { return uni::is_uppercase(x); });
}

// Numbers and denials are kept out of suggestions on either side, since a learned swap of one
// could change an amount or reverse a meaning.
bool blocked_word(const CorrectionToken& t) { return is_number_word(t.lower) || is_denial_word(t.lower); }

// One observed change. heard is lower case, written keeps the case of the correction. All four
// fields take part in equality, so the same pair of words is counted apart when it looked like a
// name in one place and not in another.
struct Candidate {
  std::string heard;
  std::string written;
  bool name_like = false;
  bool replacement = false;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

std::string joined(std::span<const CorrectionToken> words, bool lower) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out.push_back(' ');
    out += lower ? w.lower : w.text;
  }
  return out;
}

// For two words that are equal in lower case, so only the case can differ. Accepted are a new
// initial capital inside a sentence («oslo» to «Oslo»), a word turned into capitals («nrk» to
// «NRK») and a new inner capital («iphone» to «iPhone»). A capital at the start of a sentence says
// nothing about the word and does not count by itself.
std::optional<Candidate> case_candidate(const CorrectionToken& a, const CorrectionToken& b) {
  if (a.text == b.text) return std::nullopt;
  if (blocked_word(b) || uni::char_count(b.lower) < 2 || is_stop_word(b.lower)) return std::nullopt;
  const bool accepted = (starts_lower(a.text) && starts_upper(b.text) && !b.sentence_start) ||
                        (is_all_caps(b.text) && !is_all_caps(a.text)) ||
                        (upper_after_first(b.text) && !upper_after_first(a.text));
  if (!accepted) return std::nullopt;
  return Candidate{b.lower, b.text, true, false};
}

// For a changed stretch between unchanged words. An empty side is a pure insertion or deletion and
// gives nothing to map; more than three words on a side is treated as rephrasing.
std::optional<Candidate> replacement_candidate(std::span<const CorrectionToken> p, std::span<const CorrectionToken> q) {
  if (p.empty() || p.size() > 3 || q.empty() || q.size() > 3) return std::nullopt;
  if (std::any_of(p.begin(), p.end(), blocked_word) || std::any_of(q.begin(), q.end(), blocked_word)) return std::nullopt;
  if (p.size() == 1 && q.size() == 1) {
    // Rejects pairs where one word is the other with a negating prefix, in either direction:
    // «mulig» and «umulig» differ by «u», and learning that swap would reverse the meaning.
    for (std::string_view prefix : {"u", "un", "in", "ikke-"}) {
      if (p[0].lower == std::string(prefix) + q[0].lower || q[0].lower == std::string(prefix) + p[0].lower)
        return std::nullopt;
    }
  }
  const std::string heard = joined(p, true);
  // Only a lone heard word is held to this. A phrase may contain stop words, because the whole
  // phrase has to match.
  if (p.size() == 1 && (uni::char_count(heard) < 2 || is_stop_word(heard))) return std::nullopt;
  bool name_like = std::any_of(q.begin(), q.end(), [](const CorrectionToken& w) {
    return is_all_caps(w.text) || upper_after_first(w.text);
  });
  // The plain initial capital is tested on the first written word only, and only away from a
  // sentence start, where the capital could come from the position.
  if (!name_like) name_like = starts_upper(q[0].text) && !q[0].sentence_start;
  const bool unknown = std::any_of(p.begin(), p.end(), [](const CorrectionToken& w) { return !is_known_word(w.lower); }) ||
                       std::any_of(q.begin(), q.end(), [](const CorrectionToken& w) { return !is_known_word(w.lower); });
  // When every word on both sides is known and nothing looks like a name, the user most likely
  // chose another word, which is no mishearing to learn from.
  if (!unknown && !name_like) return std::nullopt;
  std::string written = joined(q, false);
  if (uni::to_lower(written) == heard) return std::nullopt;
  return Candidate{heard, std::move(written), name_like, true};
}

// The candidates of one row, left to right.
std::vector<Candidate> row_candidates(const std::vector<CorrectionToken>& a, const std::vector<CorrectionToken>& b) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  // Checked before the table is allocated; a row over the limit yields no candidates.
  if (n == 0 || m == 0 || (n + 1) * (m + 1) > kMostCells) return {};
  std::vector<std::uint32_t> d((n + 1) * (m + 1));
  // Cell (i, j) holds the fewest word edits that turn the first i words of a into the first j
  // words of b, stored row by row. Words are compared in lower case, so a change of case costs
  // nothing and comes out as Same, which is how it reaches case_candidate.
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return d[i * (m + 1) + j]; };
  for (std::size_t i = 0; i <= n; ++i) at(i, 0) = static_cast<std::uint32_t>(i);
  for (std::size_t j = 0; j <= m; ++j) at(0, j) = static_cast<std::uint32_t>(j);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const std::uint32_t c = a[i - 1].lower == b[j - 1].lower ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j - 1) + c, at(i - 1, j) + 1, at(i, j - 1) + 1});
    }
  enum class Op : std::uint8_t { Same, Pair, Drop, Insert };
  std::vector<Op> ops;
  std::size_t i = n;
  std::size_t j = m;
  // Walks back from the last cell to recover one cheapest path. The diagonal is tried first, so on
  // a tie two words are paired rather than dropped and inserted. The steps come out last to first
  // and are reversed below.
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0) {
      const std::uint32_t c = a[i - 1].lower == b[j - 1].lower ? 0 : 1;
      if (at(i, j) == at(i - 1, j - 1) + c) {
        ops.push_back(c == 0 ? Op::Same : Op::Pair);
        --i, --j;
      } else if (at(i, j) == at(i - 1, j) + 1) {
        ops.push_back(Op::Drop);
        --i;
      } else {
        ops.push_back(Op::Insert);
        --j;
      }
    } else if (j == 0) {
      ops.push_back(Op::Drop);
      --i;
    } else {
      ops.push_back(Op::Insert);
      --j;
    }
  }
  std::reverse(ops.begin(), ops.end());

  struct Segment {
    bool same;
    std::size_t a0, a1, b0, b1;
  };
  std::vector<Segment> segments;
  std::size_t ia = 0;
  std::size_t ib = 0;
  std::size_t same_count = 0;
  // Each unchanged word becomes its own segment, and a run of other steps is merged into one. From
  // «møtte ola nord mann i går» to «møtte Ola Nordmann i går» the steps are Same, Same, Drop,
  // Pair, Same, Same, and the middle segment maps «nord mann» to «Nordmann».
  for (std::size_t k = 0; k < ops.size();) {
    if (ops[k] == Op::Same) {
      segments.push_back({true, ia, ia + 1, ib, ib + 1});
      ++same_count, ++ia, ++ib, ++k;
      continue;
    }
    const std::size_t a0 = ia;
    const std::size_t b0 = ib;
    for (; k < ops.size() && ops[k] != Op::Same; ++k) {
      // Pair moves both positions, Drop only the one in a, Insert only the one in b.
      if (ops[k] != Op::Insert) ++ia;
      if (ops[k] != Op::Drop) ++ib;
    }
    segments.push_back({false, a0, ia, b0, ib});
  }
  // At least half of the dictated words must survive, 5 of 10 for example. Below that the text was
  // rewritten, and the alignment pairs words that have nothing to do with each other.
  if (2 * same_count < n) return {};
  std::vector<Candidate> out;
  for (const Segment& s : segments) {
    auto c = s.same ? case_candidate(a[s.a0], b[s.b0])
                    : replacement_candidate(std::span(a).subspan(s.a0, s.a1 - s.a0),
                                            std::span(b).subspan(s.b0, s.b1 - s.b0));
    if (c) out.push_back(std::move(*c));
  }
  return out;
}

// Must use no field that equality ignores. The shift keeps a pair and its reverse from hashing
// alike.
struct CandidateHash {
  std::size_t operator()(const Candidate& c) const {
    return std::hash<std::string>()(c.heard) ^ (std::hash<std::string>()(c.written) << 1) ^
           (c.name_like ? 0x9e37u : 0) ^ (c.replacement ? 0x7f4au : 0);
  }
};

// Full lower-casing, without the round trip through ICU for the plain ASCII words most texts hold.
std::string lower_of(std::string_view word) {
  // The cast matters where char is signed: bytes of multi-byte characters would be negative there
  // and pass as ASCII.
  if (std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(word);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  return uni::to_lower(word);
}

}  // namespace

// Splits at white space and trims each piece to its first and last letter or digit, so «(e-post),»
// gives «e-post» with the inner hyphen kept. A piece without letters or digits gives no token. The
// flag marks a token that begins the text or follows a piece ending in a sentence mark.
std::vector<CorrectionToken> tokenize_correction_text(std::string_view text) {
  std::vector<CorrectionToken> out;
  bool sentence = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // One raw piece: up to the next white space.
    const std::size_t start = pos;
    std::size_t end = pos;
    char32_t last = 0;
    while (end < text.size()) {
      std::size_t next = end;
      const char32_t c = uni::next_char(text, next);
      if (uni::is_white_space(c)) break;
      last = c;
      end = next;
    }
    // The position stands on white space; step over it, or the loop would never advance.
    if (end == start) {
      uni::next_char(text, pos);
      continue;
    }
    pos = end;
    const std::string_view piece = text.substr(start, end - start);
    // Trim what is neither letter nor digit at both ends.
    std::size_t from = 0;
    std::size_t to = piece.size();
    std::size_t first_kept = std::string_view::npos;
    std::size_t last_end = 0;
    for (std::size_t p = 0; p < piece.size();) {
      const std::size_t here = p;
      const char32_t c = uni::next_char(piece, p);
      if (uni::is_alphanumeric(c)) {
        if (first_kept == std::string_view::npos) first_kept = here;
        // The offset just past this character, so a multi-byte letter such as «å» at the end is
        // kept whole.
        last_end = p;
      }
    }
    bool yielded = false;
    if (first_kept != std::string_view::npos) {
      from = first_kept;
      to = last_end;
      std::string word(piece.substr(from, to - from));
      std::string lower = lower_of(word);
      out.push_back(CorrectionToken{std::move(word), std::move(lower), sentence});
      yielded = true;
    }
    // Looks at the last character before trimming. A piece of bare punctuation such as «–» leaves
    // the flag as it was. An abbreviation like «f.eks.» also sets it, which at worst hides a
    // capital that marked a name.
    if (last == '.' || last == '!' || last == '?' || last == ':') {
      sentence = true;
    } else if (yielded) {
      sentence = false;
    }
  }
  return out;
}

// Expects lower case. Any digit is enough, so «b12» counts as a number. The list adds words to
// those parse_number_word reads, and a reading of kind And is let through.
bool is_number_word(std::string_view lower) {
  if (std::any_of(lower.begin(), lower.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  static constexpr std::array<std::string_view, 12> kWords = {"én",     "ett",    "null",   "halv",    "halve",    "andre",
                                                              "dobbel", "tredje", "dobbelt", "første", "halvanna", "halvannen"};
  if (std::find(kWords.begin(), kWords.end(), lower) != kWords.end()) return true;
  const auto reading = kvisl_text::parse_number_word(lower);
  return reading && reading->kind != kvisl_text::NumberWordValue::Kind::And;
}

bool is_denial_word(std::string_view lower) {
  if (kvisl_text::is_negation_word(lower)) return true;
  // A correction may be English and a suggestion must never learn to swap a yes for a no, so the
  // answer «nei» and the English negations block one too; a missed suggestion costs nothing.
  static constexpr std::array<std::string_view, 9> kAlso = {"no",     "nei",     "not",     "nor",    "none",
                                                            "never",  "nobody",  "nothing", "neither"};
  if (std::find(kAlso.begin(), kAlso.end(), lower) != kAlso.end()) return true;
  // Takes both the straight and the typographic apostrophe, as in «don't» and «don’t»; the
  // tokenizer keeps an apostrophe inside a word.
  return lower.size() >= 3 && (lower.ends_with("n't") || lower.ends_with("n\u2019t"));
}

// Characters that are not letters are skipped, so «TV-2» passes. One letter is too little to tell
// capitals from an ordinary initial, so «A» fails.
bool is_all_caps(std::string_view text) {
  std::size_t letters = 0;
  for (char32_t c : chars_of(text)) {
    if (!uni::is_alphabetic(c)) continue;
    if (!uni::is_uppercase(c)) return false;
    ++letters;
  }
  return letters >= 2;
}

// Gives «nord mann>nordmann» for a replacement and «>oslo» for a case change; a missing heard and
// an empty one give the same key. These strings are stored on disk, so a new format would no
// longer match earlier dismissals.
std::string suggestion_key(std::string_view written, std::optional<std::string_view> heard) {
  return uni::to_lower(uni::trim(heard.value_or(""))) + ">" + uni::to_lower(uni::trim(written));
}

std::vector<DictSuggestion> suggestions_from_corrections(const std::vector<std::pair<std::string, std::string>>& rows,
                                                         const std::vector<KvislDictEntry>& entries,
                                                         const std::set<std::string>& dismissed) {
  // Keeps the candidates in the order first seen, which the hash map does not. That order decides
  // ties further down.
  std::vector<Candidate> order;
  std::unordered_map<Candidate, std::uint32_t, CandidateHash> counts;
  for (const auto& [dictated, corrected] : rows) {
    for (Candidate& c : row_candidates(tokenize_correction_text(dictated), tokenize_correction_text(corrected))) {
      // The map copies the candidate as its key, so moving it into order afterwards is fine.
      // Occurrences are counted, not rows: the same change twice in one row counts as two.
      auto [it, fresh] = counts.try_emplace(c, 0);
      ++it->second;
      if (fresh) order.push_back(std::move(c));
    }
  }
  struct Built {
    DictSuggestion s;
    std::string heard;
  };
  std::vector<Built> built;
  for (const Candidate& c : order) {
    if (!entries.empty()) {
      // A disabled entry covers nothing. A case change is covered only by an entry with exactly
      // that spelling; a replacement is covered by any entry that lists the heard words, whatever
      // it writes for them.
      const bool covered = std::any_of(entries.begin(), entries.end(), [&](const KvislDictEntry& e) {
        if (!e.enabled) return false;
        if (!c.replacement) return uni::trim(e.written) == c.written;
        return std::any_of(e.spoken.begin(), e.spoken.end(),
                           [&](const std::string& s) { return uni::to_lower(uni::trim(s)) == c.heard; });
      });
      if (covered) continue;
    }
    DictSuggestion s;
    s.word = c.written;
    s.times = counts[c];
    s.kind = c.replacement ? KvislDictKind::Erstatt : KvislDictKind::Ord;
    if (c.replacement) s.spoken = {c.heard};
    // case_candidate sets name_like on all it returns, so only replacements can be weak: those
    // seen once, with nothing in the spelling that suggests a name.
    s.strong = s.times >= 2 || c.name_like || is_all_caps(c.written);
    const std::optional<std::string_view> heard =
        c.replacement ? std::optional<std::string_view>(c.heard) : std::nullopt;
    // Must come before the choice of the best spelling below, so that dismissing one spelling lets
    // the next most frequent one for the same heard words take its place.
    if (dismissed.contains(suggestion_key(s.word, heard))) continue;
    built.push_back({std::move(s), c.replacement ? c.heard : std::string()});
  }
  // Heard words can map to one spelling only, so the most frequent wins: with «Nordmann» seen
  // three times and «Normann» once for «nordman», only «Nordmann» stays.
  std::map<std::string, std::uint32_t> best;
  for (const Built& b : built)
    if (b.s.kind == KvislDictKind::Erstatt) best[b.heard] = std::max(best[b.heard], b.s.times);
  std::set<std::string> kept_heard;
  std::vector<DictSuggestion> out;
  for (Built& b : built) {
    if (b.s.kind == KvislDictKind::Erstatt) {
      // The count is tested first, so a less frequent spelling never claims the heard words. Among
      // equal counts the one seen first is kept, which comes from the newest correction when the
      // rows arrive newest first.
      if (b.s.times != best[b.heard] || !kept_heard.insert(b.heard).second) continue;
    }
    out.push_back(std::move(b.s));
  }
  std::stable_sort(out.begin(), out.end(), [](const DictSuggestion& x, const DictSuggestion& y) {
    if (x.strong != y.strong) return x.strong;
    if (x.times != y.times) return x.times > y.times;
    return uni::to_lower(x.word) < uni::to_lower(y.word);
  });
  // Cut only after sorting, so that the weakest and rarest go.
  if (out.size() > kMostSuggestions) out.resize(kMostSuggestions);
  return out;
}

fs::path dismissed_suggestions_path(const fs::path& data_dir) { return data_dir / "ordforslag-avvist.json"; }

namespace {

// Tells a file that does not exist, which is an empty list, from one that cannot be read or
// parsed, which is an error. The link itself is examined, so a dangling symbolic link does not
// pass as a missing file.
base::Result<std::set<std::string>, std::string> read_dismissed_strictly(const fs::path& path) {
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return std::set<std::string>{};
  auto text = base::read_file(path);
  if (!text) return base::err(fmt::format("{}: {}", path.string(), base::io_error_text(text.error())));
  auto keys = base::json::from_str<std::vector<std::string>>(*text);
  if (!keys) return base::err(keys.error().to_string());
  return std::set<std::string>(keys->begin(), keys->end());
}

}  // namespace

// For showing suggestions any failure counts as nothing dismissed, so old suggestions may reappear
// but the list still works.
std::set<std::string> read_dismissed_suggestions(const fs::path& path) {
  auto keys = read_dismissed_strictly(path);
  return keys ? std::move(*keys) : std::set<std::string>{};
}

base::Result<void, std::string> dismiss_suggestion_in(const fs::path& data_dir, std::string_view word,
                                                      std::optional<std::string_view> spoken) {
  const fs::path path = dismissed_suggestions_path(data_dir);
  // A damaged file is kept beside itself and replaced by one that holds only the new key, as the
  // list reads it as empty: it never stops a dismissal.
  auto keys = read_dismissed_strictly(path);
  if (!keys) {
    auto aside = base::keep_before_writing(
        path, [](std::string_view text) { return base::json::from_str<std::vector<std::string>>(text).has_value(); },
        "dismissed suggestions", "vimse_app_lib::kvisl::rettinger");
    // Without the copy the write below would destroy the only version of the old file, so stop
    // here.
    if (!aside) return base::err(base::io_error_text(aside.error()));
    keys = std::set<std::string>{};
  }
  // A set, so dismissing the same suggestion twice stores one key.
  keys->insert(suggestion_key(word, spoken.value_or("")));
  auto written = vimse::write_file_atomically(
      path, base::json::to_string(std::vector<std::string>(keys->begin(), keys->end())));
  if (!written) return base::err(base::io_error_text(written.error()));
  return {};
}

// Returns pairs of dictated and corrected text, newest correction first. The post-processed text
// stands for the dictated one where it exists. An SQLite error midway discards the rows read so
// far.
base::Result<std::vector<std::pair<std::string, std::string>>, std::string> read_corrected_rows(
    const fs::path& db_path, const std::optional<std::string>& owner) {
  auto db = vimse::history::open_history_connection(db_path);
  if (!db) return base::err(db.error().to_string());
  std::vector<std::pair<std::string, std::string>> rows;
  try {
    SQLite::Statement query(**db,
                            "SELECT COALESCE(post_processed_text, transcription_text), corrected_text\n"
                            "             FROM transcription_history\n"
                            "             WHERE corrected_text IS NOT NULL AND corrected_text != '' AND " +
                                ::kvisl::owner_condition("eier", 1) +
                                "\n"
                                "             ORDER BY COALESCE(corrected_at, timestamp) DESC");
    if (owner) {
      query.bind(1, *owner);
    } else {
      // Binds NULL, so the one placeholder is set with or without an owner.
      query.bind(1);
    }
    while (query.executeStep()) {
      if (query.getColumn(0).isNull()) continue;
      rows.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getString());
    }
  } catch (const SQLite::Exception& e) {
    return base::err(std::string(e.what()));
  }
  return rows;
}

// The same owner selects both the history rows and the dictionary, so one account's corrections
// are not checked against another's entries. Missing history is an error, while a missing data
// directory only means that nothing is filtered as dismissed.
base::Result<std::vector<DictSuggestion>, std::string> kvisl_dict_suggestions(shell::App& app) {
  auto history = app.try_state<std::shared_ptr<vimse::history::HistoryManager>>();
  if (!history || !*history) return base::err(std::string("history unavailable"));
  // The owner key the history stores with its rows (the signed-in account's, or a test's).
  const std::optional<std::string> owner = vimse::history::current_account_owner(clock_of(app));
  auto rows = read_corrected_rows((*history)->db_path(), owner);
  if (!rows) return base::err(std::move(rows).error());
  const std::vector<KvislDictEntry> entries = load_owner_dictionary(app, owner);
  auto data_dir = vimse::app_data_dir();
  const std::set<std::string> dismissed =
      data_dir ? read_dismissed_suggestions(dismissed_suggestions_path(*data_dir)) : std::set<std::string>{};
  return suggestions_from_corrections(*rows, entries, dismissed);
}

base::Result<void, std::string> kvisl_dict_suggestion_dismiss(shell::App&, std::string word,
                                                             std::optional<std::string> spoken) {
  auto data_dir = vimse::app_data_dir();
  // An error here, unlike when listing, because the dismissal could not be stored.
  if (!data_dir) return base::err(std::string("no app data"));
  return dismiss_suggestion_in(*data_dir, word, spoken ? std::optional<std::string_view>(*spoken) : std::nullopt);
}

}  // namespace kvisl
