#pragma once
// The stages the normaliser's driver performs itself: pause markers, white space, the spoken
// style and editing commands, decades and dates, dialect words, fillers, quotes, dashes,
// abbreviation dots, weekday and month names, the closing full stop, comma-ended lines, the
// sign-off block, plain characters, the first capital and the word list's replacement rules.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "near.hpp"
#include "pipeline.hpp"

namespace kvisl_text {

// The private-use character the driver writes where a long pause fell.
inline constexpr std::string_view PAUSE_MARKER = "\xEE\x80\x80";  // U+E000
inline constexpr std::uint32_t kLongPauseMs = 1200;

// " U+E000 " before the character at each position of a pause of at least 1200 ms.
std::string insert_pause_markers(std::string_view text, std::span<const PauseMark> pauses);
// Every run of white space (no-break spaces included) as one space, trimmed.
std::string fold_white_space(std::string_view text);
// No ". , ! ?" anywhere and a lower-case first letter.
bool is_unpunctuated_lowercase(std::string_view text);

struct StyleCommand {
  std::string text;
  std::optional<PipelineSignal> signal;
};
// "skriv det mer formelt" and its kind taken out of the text (the first one only).
StyleCommand apply_style_command(std::string_view text);
// "stryk det", "start på nytt" and (with `forget_command`) "glem det" applied to the sentences.
std::string apply_editing_commands(std::string_view text, bool forget_command);
// "nittitallet" gives "90-tallet".
std::string render_decade_words(std::string_view text);
// "mandag 17.5" gives "mandag 17. mai".
std::string render_dates(std::string_view text);
// Trøndersk and western forms ("æ", "itj", "trur") in bokmål, when the text shows such markers.
std::string map_dialect_words(std::string_view text);
// Level l1: fillers kept and set off by commas ("jeg eh tror" gives "jeg, eh, tror").
std::string add_filler_commas(std::string_view text);
// Fillers between two words dropped, with a comma before a pronoun that starts a clause.
std::string drop_fillers_between_words(std::string_view text);
// Typographic quotes, or straight ones for assistants and terminals (kind code 0).
std::string fix_quotes(std::string_view text, std::uint8_t kind_code);
std::string fix_dashes(std::string_view text, std::uint8_t kind_code);
// "f eks" gives "f.eks.", "osv" gives "osv.".
std::string fix_abbreviation_dots(std::string_view text);
// Capitalised weekdays, months and common words in lower case inside a sentence.
std::string lowercase_common_names(std::string_view text);
std::string add_closing_full_stop(std::string_view text, bool lowercase_flag, std::uint8_t kind_code);
std::string fix_comma_ended_lines(std::string_view text);
std::string rebuild_sign_off_block(std::string_view text);
// No-break spaces as spaces and "…" as "...".
std::string plain_characters(std::string_view text);
std::string capitalize_first_word(std::string_view text, const PipelineOptions& options);
// The word list's capitalised forms: each match as the written form followed by group 1.
std::string apply_replacement_rules(std::string_view text, std::span<const CapitalizedForm> rules);
// Engine text made safe for the stages: invalid UTF-8 as U+FFFD, and C0 controls other than
// TAB, LF and CR and the pause marker each as one space.
std::string sanitize_raw_text(std::string_view raw);

}  // namespace kvisl_text
