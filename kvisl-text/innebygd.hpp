#pragma once
// The built-in vocabulary of names that speech recognition gets wrong in case or spacing
// (programs, services and brands, regions and countries, Norwegian places, first names and the
// proper names), its look-ups, and the stages that use it: writing spoken names in their listed
// spelling, finding the names a text holds so that later stages leave them alone, and repairing
// names whose spelling starts with a lower-case letter.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "builtin_pattern.hpp"
#include "pipeline.hpp"
#include "base/regex.hpp"

namespace kvisl_text {

using WordSet = std::unordered_set<std::string>;

// Set by the list an entry comes from.
enum class BuiltinKind : std::uint8_t {
  Place = 0,      // regions, countries, municipalities, towns and the proper names
  FirstName = 1,
  Product = 2,    // programs, services and brands
};

// When a listed spelling applies.
struct BuiltinRule {
  // Always ("a"); Context ("k", "k:words"): only after one of `context` or in a compound or by
  // coordination; NotAsVerb ("v"): except after a word that makes it a verb ("å google").
  enum class Kind : std::uint8_t { Always, Context, NotAsVerb };
  Kind kind = Kind::Always;
  std::vector<std::string> context;  // lower case; Context only

  friend bool operator==(const BuiltinRule&, const BuiltinRule&) = default;
};

struct BuiltinEntry {
  std::string written;  // case as listed
  BuiltinRule rule;
  BuiltinKind kind = BuiltinKind::Place;

  friend bool operator==(const BuiltinEntry&, const BuiltinEntry&) = default;
};

struct PhraseEntry {
  std::vector<std::string> words;  // lower case, at least one
  BuiltinEntry entry;
};

struct BuiltinVocabulary {
  std::unordered_map<std::string, BuiltinEntry> single_words;
  // By first word; each list longest first, equal lengths in the order they were added.
  std::unordered_map<std::string, std::vector<PhraseEntry>> phrases;
};

// The 12 default context words of a "k" product row and the 13 of every other list.
std::span<const std::string_view> product_context_words();
std::span<const std::string_view> place_context_words();
// The 22 words after which a NotAsVerb entry is taken for a verb.
std::span<const std::string_view> verb_cue_words();

// A word of the vocabulary: letters and digits, joined by ' ’ + or - to further runs
// ("McDonald's", "7-Eleven").
extern const PatternSlot BUILTIN_WORD;

// The shared vocabulary, built on first use from the embedded lists.
const BuiltinVocabulary& load_builtin_vocabulary();
// Adds one key: a single word unless already there (the first entry wins), otherwise a phrase
// under its first word unless the same words are there already.
void add_builtin_key(BuiltinVocabulary& vocabulary, std::string_view key, const BuiltinEntry& entry);
// Parses one list ("word\tflag[\tother, forms]" lines) and adds its keys; malformed lines are
// skipped.
void parse_builtin_list(BuiltinVocabulary& vocabulary, std::string_view list, BuiltinKind kind);

// Whether the word at bytes start..end is glued to other material: a letter, digit or one of
// # $ . / @ _ \ before it, or a letter, digit, / @ _ \ or a dot and a letter or digit after it.
bool touches_technical_context(std::string_view text, std::size_t start, std::size_t end);

using WordSpans = std::span<const base::Match>;
// Whether an entry with `rule` may be applied to word `index`; `compound` is set by a caller that
// recognised a hyphen compound ("teams-møte").
bool builtin_rule_allows(std::string_view text, WordSpans words, std::size_t index, const BuiltinRule& rule,
                         BuiltinKind kind, bool compound);
// The previous word, lower-cased, when exactly one space separates it from word `index`.
std::optional<std::string> previous_word_lower(std::string_view text, WordSpans words, std::size_t index);
bool is_og_or_eller(std::string_view text, WordSpans words, std::size_t index);
bool gap_is_single_space(std::string_view text, WordSpans words, std::size_t i, std::size_t j);
// Word `index`, lower-cased, is a single-word key of this kind whose rule is Always or which the
// text writes with a capital initial.
bool is_listed_name_of_kind(std::string_view text, WordSpans words, std::size_t index, BuiltinKind kind);
// Exact membership of an already lower-cased word in the ordinary-word set.
bool in_vocabulary_set(std::string_view word);
// The 29 short function words; case-sensitive.
bool is_function_word(std::string_view word);

// Writes spoken names in their listed spelling where the entry's rule admits it ("på teams" gives
// "på Teams", "git hub" gives "GitHub", "oslos" gives "Oslos"). Words in `known_words` (the user's
// own terms) are left alone. With `keep_lowercase_brands`, a brand written in lower case stays.
std::string apply_builtin_vocabulary(std::string_view text, const WordSet& known_words, bool keep_lowercase_brands);
// The application kind for assistants and terminals keeps brands in lower case.
inline bool keep_lowercase_brands(const PipelineOptions& options) { return options.kind_code == 0; }
// The word (lower-cased by the caller) is a single-word key whose rule is Always.
bool is_plain_builtin_word(std::string_view word);
// The word (lower-cased by the caller) is a single-word key of any rule (a listed name, place or
// product, whether or not it is also a common word) or a first name that is also a common word,
// which the first-name list leaves out («Liv», «Dag») or the name test lists («Siv», «Sol»).
bool is_builtin_name(std::string_view word);
// The word (lower-cased by the caller) is a name of the built-in first-name list.
bool is_builtin_first_name(std::string_view word);
// The word (lower-cased by the caller) is a name that is a common word as well, which the
// normaliser writes as a name only on a second sign: a place or product that asks for a context
// word («sola», «stranda») or a first name of the words' own list («helga», «vekta»), the common
// first names aside («maria», «emma»).
bool is_builtin_name_and_word(std::string_view word);

// What the built-in vocabulary steps read of a normaliser run; the caller fills it and keeps the
// sets alive for the run. A null set reads as empty.
struct NormaliserState {
  bool builtin_vocabulary = false;         // the built-in vocabulary switch
  const WordSet* protected_words = nullptr;  // never changed by the moderate-bokmål stage
  const WordSet* excluded_words = nullptr;   // left out of the built-in vocabulary
};

// The protected words for the moderate-bokmål stage: the state's own set, or a copy of it with the
// names found in the text.
class ProtectedWords {
 public:
  static ProtectedWords borrow(const WordSet& words) {
    ProtectedWords p;
    p.borrowed_ = &words;
    return p;
  }
  static ProtectedWords own(WordSet words) {
    ProtectedWords p;
    p.owned_ = std::move(words);
    return p;
  }
  const WordSet& get() const { return owned_ ? *owned_ : *borrowed_; }
  bool is_borrowed() const { return !owned_; }

 private:
  ProtectedWords() = default;
  const WordSet* borrowed_ = nullptr;
  std::optional<WordSet> owned_;
};

// The state's protected words plus the built-in names the text holds: capitalised listed words,
// and the words of listed phrases written exactly as listed. The text is not changed.
ProtectedWords apply_builtin_vocabulary_words(const NormaliserState& state, std::string_view text);
// Writes capitalised built-in names whose listed spelling starts with a lower-case letter as
// listed ("IPhone" gives "iPhone"), unless the word is in `excluded` or glued to other material.
std::string capitalize_builtin_names(std::string_view text, const WordSet& excluded);

}  // namespace kvisl_text
