#pragma once
// The steps of the transcript cleanup for languages other than Norwegian: misheard custom words,
// filler words, stuttered word runs and white space. None of them fails; what a step cannot do it
// skips.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vimse::audio_toolkit {

// The word's letters and digits (Unicode), lower-cased: "Chat," gives "chat", "AT&T" gives "att".
std::string match_key(std::string_view word);

// The leading and trailing runs of characters that are not letters or digits ("«Hei!»" gives "«"
// and "!»"). A word without letters or digits is its own prefix and its own suffix.
struct WordPunctuation {
  std::string_view prefix;
  std::string_view suffix;
};
WordPunctuation split_word_punctuation(std::string_view word);

// Replaces runs of up to three words that sound or read like one of the custom words ("chat gpt"
// becomes "ChatGPT"), comparing ASCII keys by edit distance relative to the longer key, made
// closer by equal Soundex codes, and taking a pair only below `threshold`. The replacement keeps
// the first word's leading and the last word's trailing punctuation, and follows the first word's
// capitals. The words come back joined by single spaces.
std::string replace_custom_words(std::string_view text, std::span<const std::string> custom_words, double threshold);

// The filler words to remove: the custom list when there is one (even when empty); otherwise the
// common fillers and those of the language, for the codes "en", "de" and "fr" and any code whose
// part before "-" or "_" is exactly one of them.
std::vector<std::string> filler_words(const std::optional<std::vector<std::string>>& custom,
                                      std::optional<std::string_view> language);

// Removes each filler word in turn, as a whole word in any letter case with one comma or full
// stop directly after it. When a capitalised filler that began a sentence goes, the next word is
// capitalised. Fillers whose pattern cannot be built, and empty ones, are passed over.
std::string remove_filler_words(std::string_view text, std::span<const std::string> fillers);

// Writes runs of three or more equal words (letters only, any letter case) once: "the the the
// cat" gives "the cat"; runs of two stay. The words come back joined by single spaces; a text
// without words comes back as it is.
std::string collapse_stutters(std::string_view text);

// Every run of two or more white-space characters becomes one space; both ends are trimmed.
std::string collapse_whitespace(std::string_view text);

}  // namespace vimse::audio_toolkit
