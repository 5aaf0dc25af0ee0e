/*
 * Picks the passages that best fit a question, in three stages. `SokPassageSet` cuts the meetings
 * into lines and describes each passage as a range of them; `TermCounts` counts the question's
 * tokens once per line, using the shared `Tokenizer`; `rank_meeting_passages` adds up those
 * counts, scores the passages and fills the result within its limits. Question, titles and texts
 * must go through the same tokenizer, or their stems would not meet. The pieces are views into the
 * meetings, which must stay alive and unchanged during a ranking. Text is assumed to be valid
 * UTF-8; window limits are in bytes, the total limit in characters.
 */
#include "4_product/mote/chat/passages.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "base/unicode.hpp"

namespace kvisl::mote::chat {

namespace {

// Compared with the whole lowercased word before stemming.
constexpr std::array<std::string_view, 155> kStopWords = {
    "og",      "i",       "jeg",     "det",     "at",      "en",      "et",     "ei",      "den",     "til",
    "er",      "som",     "på",      "de",      "med",     "han",     "av",     "ikke",    "ikkje",   "der",
    "så",      "var",     "meg",     "seg",     "men",     "ett",     "har",    "om",      "vi",      "min",
    "mitt",    "mine",    "ha",      "hadde",   "hun",     "nå",      "over",   "da",      "ved",     "fra",
    "du",      "ut",      "sin",     "sitt",    "sine",    "dem",     "oss",    "opp",     "man",     "kan",
    "hans",    "hennes",  "hvor",    "eller",   "hva",     "skal",    "selv",   "her",     "alle",    "vil",
    "bli",     "ble",     "blitt",   "kunne",   "inn",     "når",     "være",   "vært",    "kom",     "noen",
    "noe",     "ville",   "dere",    "deres",   "kun",     "ja",      "nei",    "etter",   "ned",     "skulle",
    "denne",   "dette",   "disse",   "for",     "deg",     "si",      "mot",    "å",       "hvorfor", "uten",
    "hvordan", "ingen",   "din",     "ditt",    "dine",    "blir",    "samme",  "hvilken", "hvilke",  "hvilket",
    "sånn",    "slik",    "mellom",  "vår",     "vårt",    "våre",    "hver",   "hvem",    "hvis",    "både",
    "bare",    "enn",     "fordi",   "før",     "mange",   "også",    "begge",  "siden",   "the",     "sa",
    "sagt",    "si",      "sier",    "gjør",    "gjorde",  "gjort",   "få",     "fikk",    "får",     "går",
    "gikk",    "litt",    "mye",     "veldig",  "liksom",  "altså",   "jo",     "vel",     "nok",     "egentlig",
    "ok",      "okei",    "mm",      "eh",      "ehm",     "hm",      "møte",   "møtet",   "møtene",  "møter",
    "snakket", "snakke",  "snakker", "nevnt",   "nevnte"};

// Tried in this order; each needs three characters left before it. All ASCII.
constexpr std::array<std::string_view, 27> kSuffixes = {
    "hetenes", "hetene", "hetens", "heten", "heter", "endes", "ende", "edes", "enes", "erte", "ede", "ane", "ene", "ens",
    "ers",     "ets",    "het",    "ert",   "en",    "ar",    "er",   "as",   "es",   "et",   "te",  "a",   "e"};

// Looked up as whole words without stemming, so each form needs its own entry; an entry may hold
// several words.
constexpr std::array<std::string_view, 8> kRecencyWords = {"sist",   "siste", "nylig",     "forrige",
                                                          "igår",   "i går", "denne uka", "denne uken"};

// Both headers are sent with the passage and counted in its score: "Notater" is stemmed to
// "notat", so a question with "notatene" matches every notes passage.
constexpr std::string_view kMinutesHeader = "Referat, ";
constexpr std::string_view kNotesHeader = "Notater:\n";
// BM25's usual constants: `kK1` limits what repeats of a term add, `kB` sets how strongly a
// passage's length counts.
constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
// The most a title can add: when every question token is found in it, the score is multiplied by
// 1.8.
constexpr double kTitleBoost = 0.8;
constexpr double kRecentWeight = 1.5;
constexpr double kUsualWeight = 0.25;
constexpr double kDayMs = 86'400'000.0;
// The age at which the recency bonus has dropped to 1/e, about 37 percent; not a half-life.
constexpr double kDecayDays = 45.0;
// A share of the best score, not an absolute one, since BM25 scores have no fixed scale.
constexpr double kCutOff = 0.18;
constexpr std::size_t kFallbackMeetings = 3;

const std::unordered_set<std::string_view>& stop_words() {
  static const std::unordered_set<std::string_view> set(kStopWords.begin(), kStopWords.end());
  return set;
}

double kind_weight(BitKilde kind) {
  switch (kind) {
    case BitKilde::FraReferat:
      return 1.35;
    case BitKilde::FraNotater:
      return 1.2;
    case BitKilde::FraTranskript:
      return 1.0;
  }
  return 1.0;
}

// A final "s" after one of these is taken as part of the word: "status" keeps it, "prosjekts"
// becomes "prosjekt".
bool protects_final_s(char32_t c) {
  return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u' || c == U'y' || c == U'æ' || c == U'ø' ||
         c == U'å' || c == U's';
}

// The character that ends at byte `end` of a valid UTF-8 text.
char32_t char_before(std::string_view text, std::size_t end) {
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. `end` must be at least
  // 1.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return base::unicode::next_char(text, start);
}

// One cut at most: the first suffix that leaves three characters, else a final "s" after a
// consonant in a word of five characters or more.
std::string_view stem_word(std::string_view word, std::size_t chars) {
  // The suffixes are ASCII, so their byte size is also their length in characters and can be
  // compared with `chars`. "budsjettene", "budsjettet" and "budsjetter" all become "budsjett".
  // Order matters: "husene" must meet "ene" before "e" to become "hus".
  for (std::string_view suffix : kSuffixes)
    if (chars >= suffix.size() + 3 && word.ends_with(suffix)) return word.substr(0, word.size() - suffix.size());
  if (chars > 4 && word.back() == 's' && !protects_final_s(char_before(word, word.size() - 1)))
    return word.substr(0, word.size() - 1);
  return word;
}

// Splits lowercased text at every character that is neither a letter nor a number; `piece` gets
// each non-empty run with its length in characters.
template <class F>
void for_each_word(std::string_view lower, F&& piece) {
  // `start` and `pos` are byte offsets, `chars` counts characters; `chars` at zero means that no
  // word is open.
  std::size_t start = 0, chars = 0, pos = 0;
  while (pos < lower.size()) {
    // Kept because reading the character moves `pos` past it, while the word ends before it.
    const std::size_t at = pos;
    const auto b = static_cast<unsigned char>(lower[pos]);
    bool word_char;
    if (b < 0x80) {
      ++pos;
      word_char = (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z');
    } else {
      word_char = base::unicode::is_alphanumeric(base::unicode::next_char(lower, pos));
    }
    if (word_char) {
      if (chars == 0) start = at;
      ++chars;
    } else if (chars) {
      piece(lower.substr(start, at - start), chars);
      chars = 0;
    }
  }
  // A word that runs to the end of the text has no separator to close it.
  if (chars) piece(lower.substr(start), chars);
}

// The tokens of texts one after another, the lowercasing buffer kept between them.
class Tokenizer {
 public:
  // The token is a view into `lower_` and is valid only until the next call, so a caller that
  // keeps it must copy it. The callback must not use the same tokenizer.
  template <class F>
  void each(std::string_view text, F&& token) {
    lower_ = base::unicode::to_lower(text);
    const auto& stops = stop_words();
    for_each_word(lower_, [&](std::string_view word, std::size_t chars) {
      // "e-post" yields "e" and "post", and the "e" is dropped here. The byte size is tested as
      // well, because a single character such as "å" takes two bytes.
      if (chars == 1 && !(word.size() == 1 && word[0] >= '0' && word[0] <= '9')) return;
      if (stops.contains(word)) return;
      token(stem_word(word, chars));
    });
  }

 private:
  std::string lower_;
};

// Half open: `end` is one past the last line.
struct LineRange {
  std::size_t begin = 0, end = 0;
};

std::vector<LineRange> window_ranges(const std::vector<std::string_view>& lines, std::size_t begin, std::size_t end,
                                 std::size_t byte_limit, std::size_t overlap) {
  std::vector<LineRange> out;
  std::size_t start = begin;
  while (start < end) {
    std::size_t bytes = lines[start].size(), count = 1, next = start + 1;
    // `count` stands for the newlines: joining one more line to `count` lines needs exactly that
    // many.
    while (next < end && bytes + count + lines[next].size() <= byte_limit) {
      bytes += lines[next].size();
      ++count;
      ++next;
    }
    out.push_back({start, next});
    // Without this stop, an overlap would add a last window made only of lines already covered.
    if (next == end) break;
    // The `min` keeps the step back from going before `begin`.
    std::size_t again = next - std::min(overlap, next - begin);
    // Guarantees progress: a window of one line with an overlap of 1 would otherwise start at the
    // same line forever.
    if (again <= start) again = start + 1;
    start = again;
  }
  return out;
}

std::string join_lines(const std::vector<std::string_view>& lines, LineRange range) {
  std::string out;
  for (std::size_t i = range.begin; i < range.end; ++i) {
    if (i > range.begin) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string_view strip_heading_marks(std::string_view line) {
  while (line.starts_with("## ")) line.remove_prefix(3);
  return line;
}

// A passage: its kind and place, a heading (an index into the texts) and its lines.
struct SokPassage {
  std::size_t mote = 0;
  BitKilde kilde = BitKilde::FraTranskript;
  // Set on the first window of a meeting's first minutes section, the one the recency fallback
  // offers.
  bool forst = false;
  std::size_t heading = std::numeric_limits<std::size_t>::max();
  LineRange lines;
};

// Equals the default of `heading`. It must never be used as an index; `heading` is read only for
// passages from the minutes.
constexpr std::size_t kNoHeading = std::numeric_limits<std::size_t>::max();

// Every passage of the meetings, over one list of text pieces (lines and headings) whose tokens are
// counted once each: windows that overlap share their lines' counts.
struct SokPassageSet {
  // Views into the meetings' own strings. An index here is also the row of that piece's counts in
  // the ranking.
  std::vector<std::string_view> texts;
  std::vector<SokPassage> passages;

  // Appends each meeting's minutes, notes and transcript in that order, so every passage is one
  // unbroken range of `texts`.
  void cut(const std::vector<SokMote>& meetings) {
    for (std::size_t m = 0; m < meetings.size(); ++m) {
      const SokMote& meeting = meetings[m];
      std::size_t section = 0;
      std::size_t first = texts.size();
      const auto close_section = [&] {
        // Several blank lines in a row close nothing and do not advance the section number.
        if (texts.size() == first) return;
        // A section's first line serves as its heading, with or without marks. It stays out of the
        // windows and is repeated for each of them, so a long section keeps its context in every
        // passage; a heading alone gives no passage.
        const std::size_t heading = first;
        if (texts.size() > first + 1) {
          const auto windows = window_ranges(texts, first + 1, texts.size(), kMinutesWindowBytes, 0);
          for (std::size_t w = 0; w < windows.size(); ++w)
            passages.push_back({m, BitKilde::FraReferat, section == 0 && w == 0, heading, windows[w]});
        }
        ++section;
        first = texts.size();
      };
      for (const std::string& line : meeting.referat) {
        if (base::unicode::trim(line).empty()) {
          close_section();
        } else {
          texts.push_back(strip_heading_marks(line));
        }
      }
      // Closes a last section that no blank line ended.
      close_section();

      const std::size_t notes = texts.size();
      std::string_view rest = meeting.notater;
      for (;;) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = base::unicode::trim(rest.substr(0, end));
        if (!line.empty()) texts.push_back(line);
        // The last line has no newline after it; it has been taken above before the loop ends.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
      for (LineRange r : window_ranges(texts, notes, texts.size(), kMinutesWindowBytes, 0))
        passages.push_back({m, BitKilde::FraNotater, false, kNoHeading, r});

      const std::size_t transcript = texts.size();
      for (const std::string& line : meeting.transkript) texts.push_back(line);
      // One shared line keeps a remark at a window's end together with what follows it, provided
      // both fit the limit.
      for (LineRange r : window_ranges(texts, transcript, texts.size(), kTranscriptWindowBytes, 1))
        passages.push_back({m, BitKilde::FraTranskript, false, kNoHeading, r});
    }
  }

  // The prefix is added after the cut, so a text can be longer than its window limit. A minutes
  // passage reads "Referat, Beslutninger:" and then its lines.
  std::string text_of(const SokPassage& p) const {
    std::string body = join_lines(texts, p.lines);
    if (p.kilde == BitKilde::FraReferat) {
      std::string out(kMinutesHeader);
      out += texts[p.heading];
      out += ":\n";
      return out + body;
    }
    if (p.kilde == BitKilde::FraNotater) return std::string(kNotesHeader) + body;
    return body;
  }
};

// How often each question token occurs in a text, and the text's token count.
class TermCounts {
 public:
  // Keeps a reference only: the terms must outlive the counter and must not change while rows are
  // counted.
  explicit TermCounts(const std::vector<std::string>& terms) : terms_(terms) {}
  std::size_t width() const { return terms_.size(); }

  // Appends one row: the count of tokens, then one count per term.
  void count(Tokenizer& tokenizer, std::string_view text, std::vector<std::uint32_t>& rows) const {
    // An offset, not a pointer, because the resize may move the rows. With two terms a row is
    // {tokens, count of term 0, count of term 1}.
    const std::size_t at = rows.size();
    rows.resize(at + 1 + terms_.size(), 0);
    tokenizer.each(text, [&](std::string_view token) {
      ++rows[at];
      for (std::size_t t = 0; t < terms_.size(); ++t)
        if (terms_[t] == token) ++rows[at + 1 + t];
    });
  }

 private:
  const std::vector<std::string>& terms_;
};

bool names_recency(std::string_view question) {
  const std::string lower = base::unicode::to_lower(question);
  // Words are joined by single spaces with one at each end, so a padded search finds whole words
  // only: "Hva skjedde i går?" becomes " hva skjedde i går " and contains " i går ", while
  // "sisten" does not match "siste".
  std::string words = " ";
  for_each_word(lower, [&](std::string_view word, std::size_t) {
    words += word;
    words += ' ';
  });
  for (std::string_view recent : kRecencyWords) {
    std::string padded = " ";
    padded += recent;
    padded += ' ';
    if (words.find(padded) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> search_tokens(std::string_view text) {
  std::vector<std::string> out;
  Tokenizer tokenizer;
  // Copied, since the views end with the tokenizer's buffer.
  tokenizer.each(text, [&](std::string_view token) { out.emplace_back(token); });
  return out;
}

std::vector<std::string> window_lines(const std::vector<std::string>& lines, std::size_t byte_limit,
                                      std::size_t overlap) {
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  std::vector<std::string> out;
  for (LineRange r : window_ranges(views, 0, views.size(), byte_limit, overlap)) out.push_back(join_lines(views, r));
  return out;
}

void team_section_lines(std::vector<std::string>& lines, std::string_view heading,
                        const std::vector<mcp::TeamPunkt>& points) {
  if (points.empty()) return;
  lines.push_back("## " + std::string(heading));
  for (const mcp::TeamPunkt& point : points) {
    std::string line = "- " + point.tekst;
    // The brackets appear when either part is known, the comma only when both are: "- Send tilbud
    // (salg, fredag)" or "- Send tilbud (fredag)".
    if (!point.hvem.empty() || !point.frist.empty()) {
      line += " (";
      line += point.hvem;
      if (!point.hvem.empty() && !point.frist.empty()) line += ", ";
      line += point.frist;
      line += ')';
    }
    lines.push_back(std::move(line));
  }
  // The cutting relies on this line: without it the next heading would count as a point of this
  // section.
  lines.emplace_back();
}

std::vector<SokTreff> rank_meeting_passages(const std::vector<SokMote>& meetings, std::string_view question,
                                            std::int64_t now_ms) {
  SokPassageSet set;
  set.cut(meetings);
  // Also keeps the average length below from dividing by zero passages.
  if (set.passages.empty()) return {};

  Tokenizer tokenizer;
  const std::vector<std::string> asked = search_tokens(question);
  // Distinct terms for BM25, so a repeated question word is not scored twice; `asked` keeps the
  // repeats for the title boost.
  std::vector<std::string> terms;
  for (const std::string& t : asked)
    if (std::find(terms.begin(), terms.end(), t) == terms.end()) terms.push_back(t);
  const TermCounts counter(terms);
  const std::size_t row = 1 + terms.size();

  // The counts of every text piece once, then of the two headers.
  std::vector<std::uint32_t> rows;
  rows.reserve((set.texts.size() + 2) * row);
  // Must run in the order of `texts`, with the two headers after it, because `add` finds a piece's
  // row by its index.
  for (std::string_view text : set.texts) counter.count(tokenizer, text, rows);
  const std::size_t minutes_header = set.texts.size(), notes_header = minutes_header + 1;
  counter.count(tokenizer, kMinutesHeader, rows);
  counter.count(tokenizer, kNotesHeader, rows);

  // Each passage's counts: its header's and heading's, then its lines'.
  const std::size_t n = set.passages.size();
  // One flat table with a row per passage, laid out like the rows of the pieces.
  std::vector<std::uint32_t> sums(n * row, 0);
  const auto add = [&](std::size_t p, std::size_t piece) {
    for (std::size_t k = 0; k < row; ++k) sums[p * row + k] += rows[piece * row + k];
  };
  double total_length = 0.0;
  std::vector<std::uint32_t> df(terms.size(), 0);
  for (std::size_t p = 0; p < n; ++p) {
    const SokPassage& passage = set.passages[p];
    // Header and heading count towards matches and length, so a section headed "Budsjett" matches
    // that word in each of its windows.
    if (passage.kilde == BitKilde::FraReferat) {
      add(p, minutes_header);
      add(p, passage.heading);
    } else if (passage.kilde == BitKilde::FraNotater) {
      add(p, notes_header);
    }
    for (std::size_t i = passage.lines.begin; i < passage.lines.end; ++i) add(p, i);
    total_length += sums[p * row];
    for (std::size_t t = 0; t < terms.size(); ++t)
      if (sums[p * row + 1 + t] > 0) ++df[t];
  }
  // At least 1, since passages made only of stop words have no tokens and the length ratio divides
  // by this.
  const double avgdl = std::max(total_length / static_cast<double>(n), 1.0);
  // The rarer the term, the higher its weight: among 10 passages, one found in 1 gets about 1.99,
  // one found in all 10 about 0.05. The 1 added inside the logarithm keeps it above zero.
  std::vector<double> idf(terms.size());
  for (std::size_t t = 0; t < terms.size(); ++t)
    idf[t] = std::log((static_cast<double>(n) - df[t] + 0.5) / (df[t] + 0.5) + 1.0);

  // The meetings' multipliers: the title boost and the age.
  const bool recent = names_recency(question);
  const double w = recent ? kRecentWeight : kUsualWeight;
  std::vector<double> meeting_factor(meetings.size(), 1.0);
  for (std::size_t m = 0; m < meetings.size(); ++m) {
    double boost = 1.0;
    // A question of stop words alone has no tokens to divide by.
    if (!asked.empty()) {
      std::vector<std::string> title = search_tokens(meetings[m].tittel);
      for (const std::string& name : meetings[m].navn)
        for (std::string& t : search_tokens(name)) title.push_back(std::move(t));
      std::size_t matched = 0;
      for (const std::string& t : asked)
        if (std::find(title.begin(), title.end(), t) != title.end()) ++matched;
      // One of two question tokens found in the title or names gives 1.4.
      boost = 1.0 + kTitleBoost * static_cast<double>(matched) / static_cast<double>(asked.size());
    }
    const std::int64_t age_ms = now_ms - meetings[m].startet;
    // A start in the future counts as age 0 and cannot raise the factor further.
    const double age = age_ms < 1 ? 0.0 : static_cast<double>(age_ms);
    // A meeting starting now gets 1.25, or 2.5 when the question names recency; after 45 days
    // these are about 1.09 and 1.55.
    meeting_factor[m] = boost * (1.0 + w * std::exp(-age / kDayMs / kDecayDays));
  }

  struct Candidate {
    std::size_t passage;
    double score;
  };
  std::vector<Candidate> candidates;
  for (std::size_t p = 0; p < n; ++p) {
    const double dl = sums[p * row];
    double bm25 = 0.0;
    for (std::size_t t = 0; t < terms.size(); ++t) {
      const double tf = sums[p * row + 1 + t];
      if (tf == 0) continue;
      // In a passage of average length one occurrence adds the term's weight once, three
      // occurrences add only about 1.57 times as much; longer passages get less.
      bm25 += idf[t] * tf * (kK1 + 1.0) / (tf + kK1 * (1.0 - kB + kB * dl / avgdl));
    }
    // Passages without any question term are left out, whatever their meeting's factor.
    if (!(bm25 > 0)) continue;
    const SokPassage& passage = set.passages[p];
    candidates.push_back({p, bm25 * kind_weight(passage.kilde) * meeting_factor[passage.mote]});
  }
  // Stable, so equal scores keep the order of the cutting and the result is repeatable.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

  std::vector<SokTreff> out;
  std::vector<bool> taken(n, false);
  std::vector<std::size_t> per_meeting(meetings.size(), 0);
  std::size_t characters = 0;
  // The one way into the result, for ranked hits and fallback alike, so all limits hold for both.
  const auto offer = [&](std::size_t p, double score) {
    const SokPassage& passage = set.passages[p];
    if (taken[p] || per_meeting[passage.mote] >= kMostPerMeeting || out.size() >= kMostHits) return;
    std::string text = set.text_of(passage);
    const std::size_t chars = base::unicode::char_count(text);
    // Skips only this passage; a shorter one further down may still fit.
    if (characters + chars > kMostCharacters) return;
    taken[p] = true;
    ++per_meeting[passage.mote];
    characters += chars;
    out.push_back({std::move(text), passage.mote, score, passage.kilde});
  };
  if (!candidates.empty()) {
    const double floor = kCutOff * candidates.front().score;
    for (const Candidate& c : candidates) {
      // The scores only fall from here on: with a best score of 10, the list ends at the first one
      // below 1.8.
      if (c.score < floor) break;
      offer(c.passage, c.score);
    }
  }

  // Also covers a question without any match, for instance one made of stop words.
  if ((recent || out.size() <= 2) && !meetings.empty()) {
    std::vector<std::size_t> newest(meetings.size());
    for (std::size_t m = 0; m < meetings.size(); ++m) newest[m] = m;
    std::stable_sort(newest.begin(), newest.end(),
                     [&](std::size_t a, std::size_t b) { return meetings[a].startet > meetings[b].startet; });
    newest.resize(std::min(newest.size(), kFallbackMeetings));
    for (std::size_t m : newest) {
      for (std::size_t p = 0; p < n; ++p) {
        // A meeting without such a passage adds nothing, and one already chosen by rank is refused
        // by `offer`, so no text appears twice.
        if (set.passages[p].mote == m && set.passages[p].forst) {
          offer(p, 0.0);
          break;
        }
      }
    }
  }
  return out;
}

}  // namespace kvisl::mote::chat
