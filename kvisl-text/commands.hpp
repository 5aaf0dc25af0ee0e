#pragma once
// Spoken commands: punctuation and layout words, the literal-mention guard that keeps command
// words meant as ordinary words, the line and paragraph breaks at the ends of a dictation, and
// the symbol stage (at signs, addresses, file names, quotations, lists, smileys).
#include <string>
#include <string_view>
#include <vector>

#include "builtin_pattern.hpp"

namespace kvisl_text {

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

}  // namespace kvisl_text
