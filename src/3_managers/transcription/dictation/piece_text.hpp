#pragma once
// The text rules of dictation decoding that need no engine: word counts, the windows of a raw
// transcript, the collapse of a runaway repetition, the agreement of a re-decoded text with the
// punctuation partner's words, the lone-letter drop, and the seam check that removes words a
// piece repeats from the piece before it.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vimse {

// The words split at white space, each trimmed of characters that are neither letters nor digits
// and lower-cased; words that become empty are left out.
std::vector<std::string> lower_words(std::string_view text);

// The decoding windows of a raw transcript: a timestamp token ("<|1.50|>") that is the first, or
// smaller than the one before it, opens a window. Without timestamps a non-empty text is one.
std::uint64_t count_windows(std::string_view raw_text);

// Removes the extra copies of a four-word group that follows itself at least twice more, as long
// as at least 12 words remain. A changed text has its words joined by single spaces; an
// unchanged one comes back as it was.
struct Collapsed {
  std::string text;
  bool changed = false;
};
Collapsed collapse_runaway_repeats(std::string text);

// Comparing a re-decoded piece text with the current one against a reference text of the same
// audio, word by word, on the words of lower_words.

// Insertions, deletions and substitutions of whole words, each costing 1.
std::uint64_t word_edit_distance(const std::vector<std::string>& a, const std::vector<std::string>& b);

using TokenCounts = std::map<std::string, std::uint64_t>;
TokenCounts count_tokens(const std::vector<std::string>& tokens);

// Whether the candidate should replace the current text: it has more words, lies closer to the
// reference and (unless `keep_confirmed_words` is off) keeps every word of the current text that
// the reference confirms. The three-text form turns the last rule off when KVISL_T20 is "0".
bool prefer_candidate_text(std::string_view candidate, std::string_view current, std::string_view reference,
                           bool keep_confirmed_words);
bool prefer_candidate_text(std::string_view candidate, std::string_view current, std::string_view reference);

// The re-decoded text without those of its first 0 to 10 words whose removal brings it closest to
// the reference (the fewest on a tie), when prefer_candidate_text takes it over the current text.
std::optional<std::string> trim_to_reference(std::string_view redecoded, std::string_view current,
                                             std::string_view reference, bool keep_confirmed_words);
std::optional<std::string> trim_to_reference(std::string_view redecoded, std::string_view current,
                                             std::string_view reference);

// Hands a piece run's result on, passing a failure to `record` first.
template <class Result, class Record>
Result note_run_error(Result result, Record&& record) {
  if (!result) record(result.error());
  return result;
}

// A piece heard as one lone letter (not "i" or "å") in under a second of speech, which the
// partner does not contradict with more or longer words.
bool is_lone_letter(std::string_view text, const std::optional<std::string>& partner, std::uint64_t speech_samples);

// One piece as the seam check sees it.
struct SeamPiece {
  std::string text;
  std::optional<std::string> partner;
  std::uint64_t speech_samples = 0;
};

// Removes, from each piece, words that repeat the end of the piece before it and a doubled run of
// four or more words, unless the partner heard the repetition too or the piece's speech leaves
// room for the words. Changed pieces get their kept words joined by single spaces. Returns the
// number of words removed per piece (white-space words) and the total of repeated words taken out.
struct SeamOutcome {
  std::vector<std::uint64_t> removed_words;
  std::uint64_t total = 0;
};
SeamOutcome seam_check(std::vector<SeamPiece>& pieces);

}  // namespace vimse
