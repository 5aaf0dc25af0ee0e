#pragma once
// The text rules of dictation decoding that need no engine: word counts, the windows of a raw
// transcript, the collapse of a runaway repetition, the agreement of a re-decoded text with the
// punctuation partner's words, the lone-letter drop, and the seam check that removes words a
// piece repeats from the piece before it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vimse {

// The number of white-space separated words.
std::uint64_t count_words(std::string_view text);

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

// Whether a re-decoded text should replace the first: it has more words, its words agree better
// with the partner's, and (with the stricter rules on) at least half of the words it adds are
// backed by a gain in agreement.
bool prefer_redecoded_text(std::string_view redecoded, std::string_view first, std::string_view partner,
                           bool strict);

// The text decoded from a lead-in followed by a piece, without its leading words that belong to
// the lead-in: of 0 to 10 dropped words the count whose rest agrees best with the partner's
// words, and only when prefer_redecoded_text takes that rest over the first text.
std::optional<std::string> strip_lead_in_words(std::string_view text, std::string_view first,
                                               std::string_view partner, bool strict);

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
