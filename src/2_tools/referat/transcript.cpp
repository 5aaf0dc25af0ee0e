/*
 * Reads and writes tagged transcript lines, and builds timed segments from raw transcription text.
 * parse_transcript_line is the one reader of the format; the whole-text and line-by-line readers
 * both go through it. In the other direction, minutes_source_text repairs the text, splits it into
 * sentences, packs these into blocks and gives each block a start time, which segment_line writes
 * into the tag. That tag must keep matching line_pattern, or written transcripts could not be read
 * back.
 */
#include "2_tools/referat/transcript.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "builtin_pattern.hpp"
#include "base/regex.hpp"
#include "base/unicode.hpp"
#include "vocabulary.hpp"

namespace kvisl::referat {

namespace {

// Group 1 is the segment id and group 2 the text. What stands between the id and the first "]" is
// skipped, so a tag without a time is accepted too: "[S0012] Hei" gives "S0012" and "Hei".
const base::Regex& line_pattern() {
  static const base::Regex re = base::Regex::must(R"(^\[(S\d+)[^\]]*\]\s*(.*)$)");
  return re;
}

// White space must follow the mark, so "3.5" is not cut, and in "Hmm... Ja" only the last full
// stop matches.
const base::Regex& sentence_end_pattern() {
  static const base::Regex re = base::Regex::must(R"([.!?…]\s+)");
  return re;
}

// The second word needs a capital and then a small letter, so "og. NRK" is left as it stands.
const base::Regex& stray_stop_pattern() {
  static const base::Regex re = base::Regex::must(R"(\b((?i:å|og|men|at|som|fordi))\. (\p{Lu}\p{Ll}[\p{L}-]*))");
  return re;
}

// Words that take their lower-case form after a stray full stop even if the vocabulary lacks them.
constexpr std::array<std::string_view, 33> kCommonWords = {
    "ha", "er",  "en",  "ei", "et",  "i",   "på",  "å",   "du", "de", "vi",   "han", "hun", "det", "den", "var", "ble",
    "kan", "må", "vil", "så", "om", "av", "til", "for", "med", "ut", "opp", "nå",  "da",  "jo",  "ikke", "meg"};

// A time in seconds as the tag shows it. A time that is not finite counts as 0, and one beyond
// 10^9 s is held there, so the conversion to whole numbers stays defined.
double tag_seconds(double t) {
  if (!std::isfinite(t) || t < 0.0) return 0.0;
  return std::min(t, 1e9);
}

double finite_or_zero(double x) { return std::isfinite(x) ? x : 0.0; }

// The sentence trimmed, each run of white space made one space.
std::string collapse_white_space(std::string_view sentence) {
  sentence = base::unicode::trim(sentence);
  std::string out;
  out.reserve(sentence.size());
  bool in_space = false;
  std::size_t pos = 0;
  while (pos < sentence.size()) {
    const std::size_t at = pos;
    const char32_t c = base::unicode::next_char(sentence, pos);
    if (base::unicode::is_white_space(c)) {
      in_space = true;
      continue;
    }
    if (in_space) out += ' ';
    in_space = false;
    out.append(sentence.substr(at, pos - at));
  }
  return out;
}

std::vector<std::string> split_into_sentences(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  const auto take = [&](std::string_view piece) {
    std::string s = collapse_white_space(piece);
    if (!s.empty()) out.push_back(std::move(s));
  };
  for (const base::Match& m : sentence_end_pattern().find_iter(text)) {
    // The mark stays with its sentence. It may take several bytes, as "…" does in UTF-8, so it is
    // stepped over as a character.
    std::size_t mark_end = m.start;
    base::unicode::next_char(text, mark_end);
    take(text.substr(start, mark_end - start));
    start = m.end;
  }
  take(text.substr(start));
  return out;
}

}  // namespace

std::optional<TranscriptSegment> parse_transcript_line(std::string_view line) {
  const std::string_view trimmed = base::unicode::trim(line);
  auto caps = line_pattern().captures(trimmed);
  if (!caps) return std::nullopt;
  TranscriptSegment seg;
  seg.sid = std::string(caps->get(1)->text);
  seg.line = std::string(trimmed);
  if (auto text = caps->get(2)) seg.text = std::string(text->text);
  return seg;
}

std::vector<TranscriptSegment> parse_transcript_lines(std::string_view text) {
  std::vector<TranscriptSegment> out;
  std::size_t start = 0;
  // start may equal text.size(), for an empty text or after a final newline; that empty line is no
  // segment. The last line sets start one past the size, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (auto seg = parse_transcript_line(text.substr(start, end - start))) out.push_back(std::move(*seg));
    start = end + 1;
  }
  return out;
}

std::optional<TranscriptSegment> next_transcript_line(const LineSource& next_line) {
  while (auto line = next_line()) {
    if (auto seg = parse_transcript_line(*line)) return seg;
  }
  return std::nullopt;
}

std::string join_segment_texts(const std::vector<TranscriptSegment>& segments) {
  if (segments.empty()) return "\n";
  std::string out;
  for (const auto& s : segments) {
    out += s.line;
    out += '\n';
  }
  return out;
}

// Minutes are not folded into hours and the fraction of a second is cut off: 3725.9 s becomes
// "62:05". Numbers above 9999 get more digits.
std::string segment_line(std::size_t number, double time_s, std::string_view text) {
  const double t = tag_seconds(time_s);
  const auto minutes = static_cast<std::uint64_t>(std::floor(t / 60.0));
  const auto seconds = static_cast<std::uint64_t>(std::fmod(t, 60.0));
  char tag[64];
  std::snprintf(tag, sizeof tag, "[S%04zu ~%02llu:%02llu] ", number, static_cast<unsigned long long>(minutes),
                static_cast<unsigned long long>(seconds));
  std::string line = tag;
  line += text;
  return line;
}

std::vector<TranscriptSegment> minutes_source_text(std::string_view text, const std::vector<TimedPiece>& pieces,
                                                   double duration_s) {
  // One estimated start time per word, spread evenly over its piece.
  std::vector<double> word_times;
  for (const TimedPiece& p : pieces) {
    if (p.words == 0) continue;
    const double start = finite_or_zero(p.start_s);
    const double d = std::max(finite_or_zero(p.end_s) - start, 0.0);
    const double s = std::max(start, 0.0);
    const auto n = static_cast<double>(p.words);
    // A piece from 10 to 14 s with 4 words gives 10, 11, 12 and 13 s.
    for (std::uint64_t i = 0; i < p.words; ++i) word_times.push_back(static_cast<double>(i) * d / n + s);
  }
  duration_s = finite_or_zero(duration_s);

  // The repair comes before the split, since a stray full stop as in "og. Vi" would otherwise end
  // a sentence there.
  const std::string repaired = fix_transcript_words(text);
  const std::vector<std::string> sentences = split_into_sentences(repaired);
  const std::size_t total = base::unicode::count_words(repaired);

  struct Block {
    std::string text;
    std::size_t words = 0;
  };
  std::vector<Block> blocks;
  Block open;
  bool has_open = false;
  for (const std::string& sentence : sentences) {
    if (has_open) open.text += ' ';
    open.text += sentence;
    open.words += base::unicode::count_words(sentence);
    has_open = true;
    // A sentence is never divided, so a block can run past 35: sentences of 20, 10 and 12 words
    // make one block of 42.
    if (open.words >= 35) {
      blocks.push_back(std::move(open));
      // Moving leaves the word count as it was, so it must be reset for the next block.
      open = Block{};
      has_open = false;
    }
  }
  if (has_open) blocks.push_back(std::move(open));

  std::vector<TranscriptSegment> out;
  out.reserve(blocks.size());
  std::size_t earlier = 0;  // words of the blocks before this one
  const std::size_t n = word_times.size();
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    double time = 0.0;
    if (n > 0) {
      std::size_t index = earlier;
      // The pieces and the repaired text may count words differently, and the position is then
      // scaled: 40 words in of 100, with 90 times, gives index 36. The 128-bit product cannot
      // overflow.
      if (total != 0 && total != n)
        index = static_cast<std::size_t>(static_cast<unsigned __int128>(earlier) * n / total);
      time = word_times[std::min(index, n - 1)];
    } else if (total > 0) {
      // Without word times, the share of words already passed gives the share of the duration: 40
      // of 100 words in 300 s gives 120 s.
      time = std::max(static_cast<double>(earlier) * duration_s / static_cast<double>(total), 0.0);
    }
    TranscriptSegment seg;
    char sid[32];
    // The same format and number as in segment_line, so that sid agrees with the tag in line.
    std::snprintf(sid, sizeof sid, "S%04zu", k + 1);
    seg.sid = sid;
    seg.line = segment_line(k + 1, time, blocks[k].text);
    seg.text = std::move(blocks[k].text);
    earlier += blocks[k].words;
    out.push_back(std::move(seg));
  }
  return out;
}

std::string fix_transcript_words(std::string_view text) {
  return stray_stop_pattern().replace_all_with(text, [](const base::Captures& caps) {
    const std::string_view conjunction = caps.get(1)->text;
    const std::string_view word = caps.get(2)->text;
    const std::string lower = base::unicode::to_lower(word);
    std::string out(conjunction);
    out += ' ';
    // A name wins over both word lists and keeps its capital, as does a word found in none of
    // them; the full stop goes in either case.
    const bool name = kvisl_text::PROPER_NAMES.get().count(lower) > 0;
    const bool common = std::find(kCommonWords.begin(), kCommonWords.end(), lower) != kCommonWords.end();
    if (!name && (common || kvisl_text::is_vocabulary_word(lower))) {
      out += lower;
    } else {
      out += word;
    }
    return out;
  });
}

std::string line_tag(std::string_view line) {
  const std::size_t tilde = line.find('~');
  if (tilde == std::string_view::npos) return {};
  const std::size_t close = line.find(']', tilde + 1);
  if (close == std::string_view::npos) return {};
  return std::string(line.substr(tilde + 1, close - tilde - 1));
}

std::string context_window(const std::vector<TranscriptSegment>& segments, std::optional<std::size_t> index,
                           std::size_t before) {
  if (!index || segments.empty()) return {};
  const std::size_t i = *index;
  // Guards the unsigned subtraction: with before 2, index 1 starts at 0 and index 5 at 3.
  const std::size_t from = i > before ? i - before : 0;
  const std::size_t to = std::min(i + 1, segments.size() - 1);
  std::string out;
  for (std::size_t k = from; k <= to; ++k) {
    if (k > from) out += ' ';
    out += segments[k].text;
  }
  return out;
}

}  // namespace kvisl::referat
