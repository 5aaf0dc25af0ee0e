#pragma once
// Spoken commands: punctuation and layout words, the literal-mention guard that keeps command
// words meant as ordinary words, the line and paragraph breaks at the ends of a dictation, and
// the symbol stage (at signs, addresses, file names, quotations, lists, smileys).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_pattern.hpp"

namespace kvisl_text {

struct PipelineOptions;   // pipeline.hpp
struct SeededDictionary;  // seeded_dictionary.hpp

// An ellipsis ("..." or longer, or "…") with the white space around it and the letter or digit
// after it (group 1, possibly empty).
extern const PatternSlot ELLIPSIS;

// Every ellipsis of one line, with its blanks, replaced by what the next character asks for: ". "
// before an upper-case letter ("tenkte... Kanskje" gives "tenkte. Kanskje"), a space before any
// other letter or a digit, nothing before "!", ",", ".", ":", ";" or "?", "." at the end of the
// line and ". " before anything else. The result is trimmed of white space at both ends.
std::string replace_ellipses(std::string_view line);

// The thirteen spoken marks; each row's name is its trigger word.
inline constexpr const BuiltinSlot<std::vector<SpokenPunctuation>>& SPOKEN_PUNCTUATION_RULES = SPOKEN_PUNCTUATION;

// The spoken marks applied in table order; a row runs only when its trigger occurs in `gate` (the
// lower-cased text as it stood when the calling stage began, not updated between rows).
std::string apply_punctuation_rules(std::string_view text, std::string_view gate);

struct ProtectedText {
  std::string text;
  std::vector<std::string> saved;  // the phrases taken out, as they stood, by placeholder index
};

// Each literal mention ("sette punktum for", "med ordet komma", "en ny linje") replaced by byte
// 0x01, its index in decimal and 0x01. A text that already holds a 0x01 byte is left as it is with
// nothing saved, so that restoring cannot mistake its own bytes for placeholders.
ProtectedText protect_literal_mentions(std::string_view text);
// The saved phrases put back in place of their placeholders; a placeholder that names no saved
// phrase stays. With nothing saved the text comes back as it is.
std::string restore_literal_mentions(std::string_view text, const std::vector<std::string>& saved);
// Each literal mention replaced by one 0x01 byte, for tests that must not see it.
std::string mask_literal_mentions(std::string_view text);

// The breaks a speaker asked for with "ny linje" or "nytt avsnitt" at the very start or end of the
// dictation, read from the raw text and put around the trimmed finished text. Without a command
// there (or with `enabled` false) the finished text comes back as it is.
std::string apply_punctuation_commands(std::string finished, std::string_view raw, bool enabled);

// The symbol stage: at signs and e-mail addresses, mentions, file names and web addresses,
// "prikk prikk prikk", quotations (ASCII marks with `plain_quotes`, « » otherwise), parentheses,
// numbered lists, line commands with a full stop, the spoken marks and smileys (U+1F642 with
// `smileys`, removed otherwise).
std::string apply_spoken_symbols(std::string_view text, bool plain_quotes, bool smileys);

// Whether the text is a stray fragment of two to four connectives only ("og så", "men altså"), not
// ending in "?". A lone connective is not one.
bool is_conjunction_only_text(std::string_view text);

struct PhraseRule;  // near.hpp

// Written forms of the word list that already stand in a text, each replaced by one placeholder
// character U+E100 + its index so that the word-list stages cannot match them again. At most
// kMaxProtectedForms are taken; a text that already holds such a character is left as it is.
inline constexpr std::size_t kMaxProtectedForms = 0xE800 - 0xE100;
struct ProtectedForms {
  std::string text;
  std::vector<std::string> forms;  // the matched texts, by placeholder index
};
ProtectedForms protect_written_forms(std::string_view text, std::span<const PhraseRule> phrase_rules,
                                     std::span<const PhraseRule> snippet_rules);

// The lighter normaliser run for a text the cloud service finished: junk and ellipses, restarts,
// smileys, the user's word list (its written forms that already stand kept as they are), the
// built-in vocabulary and moderate bokmål forms, the greeting join, the characters of the layout
// mode, the first letter, the built-in names, at signs and addresses, and the spoken breaks at
// the edges when the service's source text is given. `dictionary` is the word list's compiled
// snapshot; only read. Never fails on any input; a built-in pattern that does not compile throws
// base::Panic out of the pass, for the caller to catch and type the service's text as it came.
std::string apply_symbol_commands(std::string_view text, std::optional<std::string_view> source,
                                  const SeededDictionary& dictionary, const PipelineOptions& options);

}  // namespace kvisl_text
