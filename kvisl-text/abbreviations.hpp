#pragma once
// The common bokmål abbreviations, one list for every stage that asks whether a word is one: the
// sentence flow, the typo pass's capitals, the number passes, the grammar's sentence ends, the chat
// style's full stops and the whole-text guards.
#include <optional>
#include <span>
#include <string_view>

namespace kvisl_text {

// Where the abbreviation stands in a sentence: a unit after its number (*3 dl*), before a number
// (*kl. 9*, *ca. 300*), a numbering word before the number it numbers (*pkt 3*, *nr 5*), before a
// word (*f.eks. tape*), or closing a list (*osv.*).
enum class AbbreviationPlace : unsigned char { AfterNumber, BeforeNumber, Numbering, BeforeWord, AtEnd };

struct Abbreviation {
  std::string_view written;  // as it is written, with its dot where it has one
  AbbreviationPlace stands;
};

// Every written form: an abbreviation written both with and without its dot is listed twice.
std::span<const Abbreviation> common_abbreviations();

// Whether the word, in any letter case, is a listed abbreviation: without a final dot any listed
// form ("kl", "Osv", "f.eks"), with one only a form written with its dot ("kl.", "dl.", not "km.").
// A piece of a dotted one is none ("f" of "f.eks.", "bl" of "bl.a.").
bool is_abbreviation(std::string_view word);
// Where the listed abbreviation stands, read as `is_abbreviation` reads the word; none when it is no
// abbreviation.
std::optional<AbbreviationPlace> abbreviation_place(std::string_view word);
// Whether the word, in any letter case, with its dot or without, is an abbreviation that numbers
// what follows (*nr*, *pkt*, *kap*): the number after it is a label and stays in digits.
bool is_numbering_abbreviation(std::string_view word);

// Whether a sentence ends at the full stop right after a listed abbreviation, the one rule every
// stage reads. A form that stands before a number or a word (*kl. 9*, *pkt. 7*, *f.eks. det*)
// never ends one. A unit after its number (*10 stk.*) and a form that closes a list (*osv.*,
// *m.m.*) end it where a capital follows (the speaker's sentence start), a line breaks or the text
// ends; before a word in lower case or a number the sentence goes on.
enum class AbbreviationStop : unsigned char { NoAbbreviation, GoesOn, Ends };
// `word` is the abbreviation with its dot («stk.», «F.eks.»), `after` the text after the dot.
AbbreviationStop abbreviation_stop(std::string_view word, std::string_view after);
// Whether the form that stands there may end a sentence at all (a unit, a list's close).
bool may_end_sentence(AbbreviationPlace place);
// Whether the word, in any letter case, is listed without a dot («kr», «stk», «kl»): a full stop
// after it may go and leave the abbreviation as it is written.
bool written_without_dot(std::string_view word);

// The abbreviation that ends `text` just before a final dot ("... kl" of "... kl." with the dot
// cut), or empty: letters and inner dots back to the last white space or mark.
std::string_view abbreviation_before_dot(std::string_view text);

}  // namespace kvisl_text
