#pragma once
// The compiled form of the active word list and the near matcher that reads it.
//
// Whenever the word list changes, build_near_forms compiles it once into a NearForms record:
// case-insensitive phrase patterns for replacements and snippets, name and word forms for fuzzy
// matching, spoken variants of acronyms and run-together names, sound and spelled forms of brand
// names, and a few word sets. The dictionary stages read only that record, for every dictation,
// and never compile anything themselves.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dict_entry.hpp"
#include "base/regex.hpp"

namespace kvisl_text {

// One compiled phrase of the word list and what it is written as.
struct PhraseRule {
  std::string key;      // lower-cased first word of the phrase: a cheap pre-filter
  std::string written;  // the entry's written text, unchanged
  base::Regex pattern;  // from build_phrase_regex
  bool self_form = false;   // the phrase is an Ord entry's own written form
  bool whole_text = false;  // snippets only: a one-word trigger of a long or multi-line text
  DictKind kind = DictKind::Ord;
};

struct NameForm {
  std::string written;            // trimmed, case kept
  std::vector<char32_t> letters;  // of the lower-cased form
  std::string lower;
  std::string name_key;  // of the lower-cased form
};

struct WordForm {
  std::string written;  // trimmed, case kept
  std::string lower;
};

// A form such as "iPhone" that the engine writes with a capital first letter ("IPhone").
struct CapitalizedForm {
  base::Regex pattern;
  std::string written;
};

// Keys of a written form with a capital letter, taken from how it is spoken (inner acronyms as
// their letter names).
struct SoundForm {
  std::string written;  // trimmed, case kept
  std::string sound_key;
  std::vector<char32_t> consonant_key;  // never fewer than 3 characters
  std::vector<char32_t> vowel_key;
  bool starts_with_vowel = false;
  bool foreign = false;  // the written form does not look Norwegian
};

// Anchored patterns for the lower-cased heard form of a name that ends in capitals ("ChatGPT" heard
// as "chatjipiti"): the lower-case part by its sound, each capital by how its letter name is heard.
struct SpelledForm {
  std::string written;
  base::Regex full;
  base::Regex short_form;  // the first capital's letter group optional
};

struct PronunciationForms {
  std::vector<SoundForm> sound_forms;
  std::vector<SpelledForm> spelled_forms;
};

// A capitalised name ending in "li" that sounds like an ordinary word ending in "lig".
struct LigPair {
  std::string name;  // trimmed, case kept
  std::string word;  // lower-cased name + "g"
};

struct NearForms {
  std::vector<PhraseRule> phrase_rules;   // longest phrase first
  std::vector<PhraseRule> snippet_rules;  // longest pattern first
  std::vector<NameForm> name_forms;
  std::vector<WordForm> word_forms;
  std::vector<std::string> capital_words;
  std::unordered_set<std::string> dictionary_words;
  std::vector<CapitalizedForm> capitalized_forms;
  PronunciationForms pronunciation;
  std::vector<LigPair> lig_pairs;
  std::unordered_set<std::string> known_words;  // filled when the dictionary is seeded
  bool seeded = false;
};

// A stand-in for another firm's dictation product, whose misheard forms the word list knows when
// a user lists it.
inline constexpr std::string_view FLOW_TRIGGER = "Vimse Flow";
inline constexpr std::array<std::string_view, 15> FLOW_MISHEARINGS = {
    "Whisper Flow", "Whisper Floor", "Wisper Flow", "Wisper Floor", "Visper Flow",
    "Visper Floor", "Vispr Flow",    "Vispr Floor", "Vimse Floor",  "Whisper Flo",
    "Wisper Flo",   "Visper Flo",    "Whisperflow", "Wisperflow",   "Visperflow",
};
// The same product as one lower-case word, as the homonym check compares it.
inline constexpr std::array<std::string_view, 5> FLOW_PRODUCT_FORMS = {
    "vimseflow", "vimse", "vimsflow", "vimseflo", "wimseflow",
};

// Compiles the word list. Never fails: an entry or phrase that yields nothing is skipped.
NearForms build_near_forms(std::span<const DictEntry> entries);

// "(?i)\b" + the phrase's words, escaped, joined by "[\s-]+" (+ the inflection endings group when
// `inflect`) + "\b"; nothing for a phrase without words or a pattern that does not compile.
std::optional<base::Regex> build_phrase_regex(std::string_view phrase, bool inflect);

// The second pass of build_near_forms: the sound and spelled forms of the enabled Ord entries,
// appended to `forms`.
void build_pronunciation_forms(std::span<const DictEntry> entries, PronunciationForms& forms);
// The pattern of a lower-case word by its sound ("chat" gives "(?:ch|...|c)[aeæ]t{1,2}").
std::string sound_pattern(std::string_view lower);
// "(?:...)" of the ways a capital's letter name is heard, longest first.
std::string letter_group(char32_t capital);
// A written form as it is spoken, inner acronyms spelled out, spaces and hyphens removed
// ("ChatGPT" gives "chatjipiti", "Nord-Trøndelag" gives "nordtrøndelag").
std::string spoken_form(std::string_view written);

// Brings words the engine wrote in an ordinary or misheard way back to the form the word list
// prescribes: lig pairs, phrases, hyphenated compounds, names and pronunciations, in that order.
// Never fails; a text with nothing to change comes back byte for byte.
std::string near_match_dictionary(std::string_view text, const NearForms& forms);

// One insertion, deletion, substitution or swap of neighbours apart; identical lists are not.
bool is_one_edit_away(std::span<const char32_t> a, std::span<const char32_t> b);
// Whether the word at start..end stays as spoken: it is negated or spelled out, and the text also
// names the candidate (or the candidate without a final "s").
bool context_keeps_word(std::string_view text, std::size_t start, std::size_t end, std::string_view candidate);

enum class SoundMatchMode { Single, Pair };
// The sound form a lower-cased word (or two joined words) is heard as, or nothing.
std::optional<std::string> match_sound_form(std::span<const SoundForm> forms, std::string_view word,
                                            SoundMatchMode mode);

}  // namespace kvisl_text
