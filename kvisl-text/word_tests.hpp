#pragma once
// Word tests that stages use to decide what to do with one word or token: technical tokens that
// word-level stages leave alone, words that open a message, words that can be first names, and the
// first-letter lower-casing that goes with them.
#include <span>
#include <string>
#include <string_view>

namespace kvisl_text {

// Whether the token is technical (an address, a path, an identifier, a web address, a decimal
// number, an option): it holds "/", "=", "@", "\", "_" or "`", or starts with "-", or is at least
// four bytes starting with "http", or holds "." and ends in a letter or digit ("f.eks." does not,
// "3.5" and "kl.14" do). The empty token is not.
bool is_technical_token(std::string_view token);

// Whether the word, in any letter case, typically opens a sentence or a message body: an
// interjection, adverb, question word, pronoun, function word or common verb, or a known word
// ending in "lig".
bool is_message_opener_word(std::string_view word);

// Whether the word, in any letter case, can be a first name: not a pronoun or function word; a
// listed short name or brand; otherwise three characters or more and not a known word.
bool looks_like_first_name(std::string_view word);

// The names that pass looks_like_first_name although they are short or ordinary words: 168 first
// names, then six shop and brand words written like names ("posten", ..., "apple").
std::span<const std::string_view> common_first_names();

// The first character in its lower-case mapping ("İ" gives "i" and a combining dot), the rest
// unchanged; "" stays "".
std::string lowercase_first_letter(std::string_view word);

// Whether the already lower-cased word is exactly one of the 31 short pronouns, answers and
// function words that never name an addressee ("vi", "jeg", "takk", "okei", "tusen", ...).
bool is_opener_short_word(std::string_view lower);
// Whether the already lower-cased word is exactly one of the 67 words that open a message rather
// than address someone ("ja", "hei", "forresten", "hvordan", "kom", ...).
bool is_opener_word(std::string_view lower);

// Whether the string is exactly one of the 29 short function words ("det", "og", "i", ...);
// case-sensitive.
bool is_small_function_word(std::string_view word);

// Whether the already lower-cased word is one of the 40 pronouns, prepositions and possessives
// ("fra", "til", "oss", "dere", "mitt", ...) that after a sign-off word are not the name under it.
bool is_sign_off_stop_word(std::string_view lower);

// Whether the already lower-cased word says no to what its clause says, in bokmål or nynorsk:
// «ikke», «ikkje», «inkje», «ingen», «inga», «intet», «ingenting», «ingensteds», «aldri», «verken»,
// «hverken». «nei» answers a question rather than denies a clause and is not one.
bool is_negation_word(std::string_view lower);
// The word that completes a two-part negation opened by `lower` («eller» after «verken»); empty
// for any other word.
std::string_view negation_partner(std::string_view lower);
// The words of a text (runs of letters and digits), lower-cased, that are negation words.
std::size_t count_negation_words(std::string_view text);
// The same over words already cut and lower-cased.
std::size_t count_negation_words(std::span<const std::string> lower_words);

// Whether the already lower-cased word is one of the ten verbs of thinking and hoping ("tror",
// "synes", "antar", "håper", "tenker" and their past forms) that a clause follows.
bool is_opinion_verb(std::string_view lower);

}  // namespace kvisl_text
