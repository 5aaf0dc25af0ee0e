#pragma once
// Spoken self-corrections ("klokka tre, nei vent, klokka fire") and words restarted after a search
// phrase ("en skru, hva heter det, skrutrekker"): the corrected attempt is dropped and the last one
// kept. The three correction rules work on one line and count what they resolve in the cleanup's
// tally.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvisl_text {

// The corrections the transcript cleanup resolved in one dictation. Rules only ever add to it.
struct CleanupTally {
  std::uint32_t count = 0;
  bool changed = false;

  void add() {
    ++count;
    changed = true;
  }
  friend bool operator==(const CleanupTally&, const CleanupTally&) = default;
};

// The gap text between byte offsets from and to (from <= to <= size, both on character
// boundaries), without pause markers (U+E000) and with each run of spaces made one space.
std::string splice_text(std::string_view text, std::size_t from, std::size_t to);

// A run of letters and digits, with its byte range and its lower-case form: the unit the
// correction and repetition rules compare.
struct LoweredWord {
  std::size_t start;
  std::size_t end;
  std::string lower;
};
std::vector<LoweredWord> lowered_words(std::string_view text);

// Whether the text holds ".", "!", "?", "…" or a line break.
bool contains_sentence_mark(std::string_view text);

// A correction phrase ("nei vent", "unnskyld", "jeg mener", ...) after which the speaker repeats
// the opening of the earlier attempt: the earlier attempt and the phrase go. At most six
// corrections per line; the line comes back as it was when none applies.
std::string remove_restarted_phrases(std::string_view line, CleanupTally& tally);

// A sentence "A, nei vent, B" whose two parts open with the same two words keeps B alone. The
// line's sentences come back trimmed and joined with single spaces, changed or not.
std::string apply_restated_sentence_corrections(std::string_view line, CleanupTally& tally);

// A sentence "Nei vent, skriv X i stedet for Y" replaces the first whole-word Y of the sentence
// before by X and goes itself. Sentences are re-joined as by the rule above.
std::string apply_instead_of_corrections(std::string_view line, CleanupTally& tally);

// A broken-off word, a search phrase ("hva heter det", "altså", ...) and the whole word after it
// give the whole word alone: "en skru, hva heter det, skrutrekker" gives "en skrutrekker".
std::string apply_restart_corrections(std::string_view text);

// The repetition rules' own set of short function words, kept apart from the 29-word set of the
// built-in vocabulary (innebygd.hpp), which has the same name.
namespace restart {
// Whether the word is exactly one of the 24 short function words ("i", "og", "på", "når", ...);
// case-sensitive, so callers pass lower-case words.
bool is_function_word(std::string_view word);
}  // namespace restart

}  // namespace kvisl_text
