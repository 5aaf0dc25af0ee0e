#pragma once
// Numbers written the Norwegian way: number words to digits (decimal comma, digit groups, clock
// times, dates), numbers next to units, amounts, phone and account numbers, and the late pass that
// writes small numbers as words where no larger figure stands in the sentence.
#include <cstdint>
#include <optional>
#include <iterator>
#include <string>
#include <string_view>

#include "builtin_pattern.hpp"
#include "pipeline.hpp"

namespace kvisl_text {

enum class PercentFormat : std::uint8_t { Sign = 0, Word = 1 };
enum class MoneyFormat : std::uint8_t { Kroner = 0, KrAfter = 1, KrBefore = 2 };
enum class TimeFormat : std::uint8_t { Dot = 0, Colon = 1 };
enum class PhoneFormat : std::uint8_t { Pair = 0, ThreeTwoThree = 1 };

// How the number stages of one run write numbers; one record for all of them.
struct NumberRenderOptions {
  char32_t group_separator = U' ';  // U+0020, or the no-break space U+00A0
  bool group_four_digits = false;
  PercentFormat percent = PercentFormat::Sign;
  TimeFormat time = TimeFormat::Dot;
  PhoneFormat phone = PhoneFormat::Pair;
  bool skip_dates = false;
  MoneyFormat money = MoneyFormat::Kroner;  // no number stage reads it

  friend bool operator==(const NumberRenderOptions&, const NumberRenderOptions&) = default;
};

// The record for a run: a plain space between digit groups for assistants and terminals (kind
// code 0), a no-break space everywhere else.
NumberRenderOptions number_render_options(const PipelineOptions& options);

// One spoken unit word and its written abbreviation (empty when it has none).
struct UnitWord {
  std::string_view spoken;
  std::string_view abbreviation;
};
// The 39 unit words: the twelve with an abbreviation first ("kilo" "kg"), then the rest.
inline constexpr UnitWord UNIT_WORDS[] = {
    {"gram", "g"},        {"kilogram", "kg"},    {"kilo", "kg"},       {"milligram", "mg"}, {"liter", "l"},
    {"desiliter", "dl"},  {"centiliter", "cl"},  {"milliliter", "ml"}, {"kilometer", "km"}, {"meter", "m"},
    {"centimeter", "cm"}, {"millimeter", "mm"},  {"kroner", ""},       {"krone", ""},       {"kr", ""},
    {"prosent", ""},      {"grader", ""},        {"km", ""},           {"kg", ""},          {"cm", ""},
    {"mm", ""},           {"g", ""},             {"mg", ""},           {"l", ""},           {"dl", ""},
    {"cl", ""},           {"ml", ""},            {"m", ""},            {"mill", ""},        {"stykker", ""},
    {"kvadratmeter", ""}, {"kvm", ""},           {"tonn", ""},         {"watt", ""},        {"volt", ""},
    {"GB", ""},           {"MB", ""},            {"TB", ""},           {"prosentpoeng", ""},
};
static_assert(std::size(UNIT_WORDS) == 39);

// The value in decimal digits with the separator before every group of three from the right
// (12345 gives "12 345", 0 gives "0").
std::string group_digits(std::uint64_t value, char32_t separator);

// Whether a number after the word is a reference ("side", "versjon", "nr.", "Windows"); ASCII
// letters compare without case.
bool is_numbering_noun(std::string_view word);

// Whether the digits at [start, end) of text belong to a longer token (a code, path, address,
// version) or a decimal number, and must not be regrouped.
bool is_embedded_number(std::string_view text, std::size_t start, std::size_t end);

// Whether the last blank-separated piece of the text is one of the common abbreviations ("f.eks",
// "osv", "org.nr", "stk"), in lower case or with a leading capital, without its dot; never for a
// piece shorter than 2 or longer than 6 bytes.
bool is_known_abbreviation(std::string_view text);

// Number words become digits where the context makes them figures ("to hundre og femti" gives
// "250", "klokka ni tretti" gives "kl. 09.30", "femte mai" gives "5. mai"); numbers up to twelve
// and the article "en" stay words otherwise.
std::string render_number_words(std::string_view text, const NumberRenderOptions& options);

// Digits next to known words in their written forms: clock times, amounts, phone, organisation
// and account numbers, percent, dates, "eks. moms", "org.nr." and unit abbreviations.
std::string render_numbers_with_units(std::string_view text, const NumberRenderOptions& options);

// The numbers 2 to 12 written as words, sentence by sentence, where the sentence holds no larger
// figure and the digits belong to no unit, reference, code, time or decimal.
std::string render_number_units_pass(std::string_view text);

}  // namespace kvisl_text
