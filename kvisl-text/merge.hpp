#pragma once
// Comparing and merging the transcripts of a dictation's pieces: the word key under which words
// are compared across two transcriptions or across a seam, the hesitation-word test, the test
// whether a repeated phrase was really said twice, and the merge of each piece's words text with
// its punctuation partner's text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_pattern.hpp"

namespace kvisl_text {

// One piece of a dictation, borrowed from the caller: the word model's text, the punctuation
// partner's text of the same audio when there is one, and the pause before the piece.
struct MergePiece {
  std::string_view words;
  std::optional<std::string_view> marks;
  std::uint32_t pause_ms = 0;
};

// The word fully lower-cased, keeping only letters, digits (Unicode Alphabetic and Numeric) and
// "_": "E-post," gives "epost", "ÆRLIG" gives "ærlig", "—" gives "" (no key).
std::string merge_word_key(std::string_view word);

// A whole word (with its trailing marks) that is only a hesitation sound: "Ehm,", "mmm", "Hmm?",
// "øh..." (not "hei", "ehmm-ja" or "um").
extern const PatternSlot HESITATION_WORD;
bool is_hesitation_word(std::string_view word);

// Whether the partner's texts show the phrase of `words` at least twice: the speaker said it
// twice, so a repeat at a seam must stay. The phrase is the keys of the first four words that are
// not hesitations (a keyless word counts, and then matches nothing); the texts' words, taken as
// one sequence across the texts, are keyed the same way with hesitations and keyless words left
// out. Fewer than four keys on either side gives false.
bool remove_seam_repeat(std::span<const std::string_view> texts, std::span<const std::string_view> words);

// One finished text per piece, in order: words from the words text, punctuation and capitals from
// the partner's text, seams and sentence marks repaired across the pieces. Current behaviour:
// each piece's words text comes back unchanged.
std::vector<std::string> merge_pieces(std::span<const MergePiece> pieces);

}  // namespace kvisl_text
