#pragma once
// Word forms shared by the normaliser's stages: the one capitalisation function, title case, and
// the phonetic keys by which the near matcher compares names by sound rather than by letter.
// Callers pass lower-cased words to the keys; none of them lower-cases on its own.
#include <string>
#include <string_view>
#include <vector>

namespace kvisl_text {

// The first character in its full upper-case mapping (which may be several characters: "ßtraße"
// gives "SStraße"), the rest unchanged; "" stays "".
std::string capitalize_first_letter(std::string_view text);
// The first character in its full upper-case mapping, the rest in full lower case: "oSLO" gives
// "Oslo", "ßa" gives "SSa"; "" stays "".
std::string title_case_word(std::string_view word);

// A spelling-independent key of a name: "christian" and "kristian" give "kristian", "philip"
// gives "filip", "henrikke" gives "henrik". Only lower-case letters take part in its rules.
std::string name_key(std::string_view word);
// name_key with the Norwegian soft g and silent d: "gerd" gives "jerd", "djerv" gives "jerv".
std::string sound_key(std::string_view word);
// The letters of sound_key that are not vowels, a repeat of the last one kept left out
// ("banan" gives b, n).
std::vector<char32_t> consonant_key(std::string_view word);
// The first vowel of each run of vowels of sound_key, normalised (å, ö, ø to o; ä, æ, è, é to e;
// ü to u; y to i).
std::vector<char32_t> vowel_key(std::string_view word);
// Whether the word starts with one of the lower-case vowels "aeiouyæøåéèöäü".
bool starts_with_vowel(std::string_view word);

}  // namespace kvisl_text
