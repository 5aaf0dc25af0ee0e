#pragma once
// The normaliser's token-level machinery: match-by-match replacement, the word-boundary test of
// the number rendering, the "én" stage, the letter layout, the style step for the first letter and the exclamation
// marks, and the silence-phrase test the transcription paths use to drop invented texts.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "builtin_pattern.hpp"
#include "pipeline.hpp"

namespace kvisl_text {

// The rule of replace_captures: the replacement of one match, or nothing to leave it in place.
using CaptureRule = std::function<std::optional<std::string>(const base::Captures&)>;

// Every match of the pattern (left to right, without overlap) replaced by what the rule gives for
// its captures; a match the rule declines stays as it is.
std::string replace_captures(const base::Regex& pattern, std::string_view text, const CaptureRule& rule);

// Whether the byte range [start, end) of text is not glued to a word character on either side: a
// letter or digit (ASCII or Unicode), "-" or "_". A range that ends at the end of the text only
// looks left.
bool at_word_boundaries(std::string_view text, std::size_t start, std::size_t end);

// "én" where "en" means one: "en eller to" gives "én eller to", "bare en kopp til." gives
// "bare én kopp til.", "en gang til" before a mark or the end gives "én gang til".
std::string mark_stressed_en(std::string_view text);

// The style step: the formal style writes every "!" as "."; the informal style in a chat
// application (kind code 2) with chat_lowercase set lower-cases the first letter; otherwise the
// text is unchanged.
std::string apply_initial_case(std::string_view text, const PipelineOptions& options);

// "to og en halv million" and its kind: a number word up to twelve, "og en halv" and a million or
// milliard word, case-insensitive (the number rendering's half-scale pattern).
extern const PatternSlot HALF_SCALE_PATTERN;
// A whole text of phrases the speech engine invents during silence, separated by single spaces.
extern const PatternSlot SILENCE_PHRASE_PATTERN;

// The letter layout of a dictated message: the greeting on a line of its own, the body, a closing
// wish ("Ha en fin helg!") and the sign-off with the sender's name on two lines, the blocks
// separated by an empty line. Only the very start and end of the text are looked at; a text none
// of the rules fits comes back as it was.
std::string apply_token_rules(std::string_view text);

// Whether a transcript is nothing but a phrase the speech engine invents during silence
// ("Takk for at du så på videoen.", subtitle credits, "abonner på kanalen", ...), or nothing but
// punctuation. Punctuation, symbols and "_" count as blanks; the phrases may repeat, separated by
// single blanks, in any letter case. A text of blanks only is not one.
bool is_silence_phrase(std::string_view text);

}  // namespace kvisl_text
