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

// One word of a merged piece: the word without its trailing marks, and the marks.
struct MergedWord {
  std::string core;
  std::string marks;
  friend bool operator==(const MergedWord&, const MergedWord&) = default;
};

// Function words whose capital never marks a name.
std::span<const std::string_view> common_words();
// The trailing run of ", . ! : ; ?" taken off the word.
MergedWord split_trailing_marks(std::string_view word);
// A non-empty core with a capital first letter that is not a common word.
bool looks_like_name(std::string_view word);
// A partner word as the result writes it: its first letter lowered at a sentence start or for a
// common word, unless the core has a capital after the first character («NRK»).
MergedWord word_from_partner(std::string_view word, bool sentence_start);
// The words of the words text with the partner's forms, marks and name capitals, lined up by
// gestalt matching on word keys.
std::vector<MergedWord> align_piece_words(std::string_view words_text, std::string_view marks_text);

// One finished text per piece, in order: words from the words text, punctuation and capitals from
// the partner's text, seams and sentence marks repaired across the pieces.
std::vector<std::string> merge_pieces(std::span<const MergePiece> pieces);
// One window's words text merged with its partner's text.
std::string merge_piece_texts(std::string_view words_text, std::string_view marks_text);

}  // namespace kvisl_text
