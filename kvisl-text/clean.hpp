#pragma once
// The clutter of spontaneous speech taken out of a dictation: hesitation sounds ("eh", "ehm",
// "øh", "hmm", "mm") with the commas around them repaired, and the transcript cleanup (openers,
// hedges and tag phrases, value corrections, restarts, repeated words and phrases, split
// compounds).
#include <span>
#include <string>
#include <string_view>

#include "builtin_pattern.hpp"
#include "restart.hpp"

namespace kvisl_text {

// The text without its hesitation sounds; a text without any comes back as it is, and a text
// that was nothing else comes back empty.
std::string clean_small_words(std::string_view text);

// The cheap test before clean_small_words: whether some maximal run of letters and digits of 1 to
// 6 bytes is wholly a hesitation sound, "em" or "m" ("5 m" holds one).
bool has_filler_word(std::string_view text);

// Whether the text holds at least one Unicode letter or number.
bool is_letter_or_digit_char(std::string_view text);

// Openers ("Altså", "Ok da"), hedges and tag phrases ("liksom", "typ", "vet du"), the speaker's
// own corrections ("mandag, nei vent, tirsdag", "tirs-- onsdag"), restarts, repeated words and
// phrases, split compounds and two Danish-looking forms. Adds every correction it resolves to the
// tally; a text where nothing applies comes back unchanged.
std::string clean_transcript(std::string_view text, CleanupTally& tally);

// Pattern pieces of the value corrections, put into the patterns verbatim.
inline constexpr std::string_view CORRECTION_TIME_SUFFIX =
    R"((?: (?:klokka|klokken|kl\.)(?: (?:halv|kvart over|kvart på) )?(?: ?[\p{L}\p{N}.]+){1,2})?)";
inline constexpr std::string_view CORRECTION_NUMBER_WORDS = "en|ett|to|tre|fire|fem|seks|sju|syv|åtte|ni|ti|elleve|tolv";
inline constexpr std::string_view CORRECTION_UNIT_WORDS =
    "kroner|kr|prosent|meter|kilometer|km|kilo|kg|liter|grader|cm|mm|minutter|sekunder|timer|dager|stykker|mill|g|m|l|"
    "dl|ml|%";
inline constexpr std::string_view CORRECTION_PHRASES =
    "(?:nei,? vent, jeg mener|nei,? vent|nei,? forresten|nei, unnskyld|eller nei|eller rettere sagt|rettere sagt|mener "
    "jeg|jeg mener|unnskyld|sorry|beklager|korreksjon|nei)";
inline constexpr std::string_view NAME_CORRECTION_PHRASES =
    "(?:nei vent, jeg mener|nei vent|nei forresten|eller rettere sagt|rettere sagt|jeg mener|unnskyld)";

// The weekday names, bokmål and the nynorsk forms that differ, as one alternation: longest first,
// equal lengths in byte order.
std::string weekday_alternation();
// The month names as one alternation, ordered as the weekdays are.
std::string month_alternation();
// The five value-correction patterns, in the order weekday, date, time, number, name. Group 1 is
// the corrected value, group 2 an optional comma after it.
extern const BuiltinSlot<std::vector<base::Regex>> VALUE_CORRECTION_PATTERNS;
// The text the value-correction pattern of one kind is compiled from (0 weekday to 4 name).
std::string value_correction_pattern_text(std::size_t kind);

// The repetition steps of the cleanup, each a text in and a text out.
// "denne saken" gives "saken" (not before " her").
std::string drop_demonstrative_before_noun(std::string_view text);
// "jeg, jeg tror" gives "jeg tror", "vi skal, vi skal gå" gives "vi skal gå".
std::string collapse_comma_repeats(std::string_view text);
// "jeg må, jeg skal gå" gives "jeg skal gå".
std::string collapse_modal_restart(std::string_view text);
// "jeg jeg jeg tror" gives "jeg tror"; "det det er" stays.
std::string collapse_repeated_words(std::string_view text);
// "et fo forslaget" gives "et forslaget", "De dere kan" gives "Dere kan".
std::string drop_word_fragments(std::string_view text);

// A phrase of two to four words said twice at once, a conjunction on both sides of a full stop
// and a sentence restarted after a dangling function word, each kept once.
std::string collapse_repeated_phrases(std::string_view text);
// Split compounds written together or with a hyphen: "pdf en" gives "pdf-en", "e post" gives
// "e-post", "prosjekt leder" gives "prosjektleder".
std::string join_compound_forms(std::string_view text);

}  // namespace kvisl_text
