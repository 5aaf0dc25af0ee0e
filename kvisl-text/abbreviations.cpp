/*
 * Recognises abbreviations from one fixed table and judges whether the dot after one also closes a
 * sentence. Lookups by word go through find, which lowers the word and scans the table; the place
 * stored with the entry then drives the sentence decision, together with the text that follows the
 * dot. The one function that scans running text walks backwards from its end to cut out the word
 * standing there. Nothing here changes after start-up, so calls may come in any order.
 */
#include "abbreviations.hpp"

#include <algorithm>
#include <string>

#include "base/unicode.hpp"

namespace kvisl_text {
namespace {

namespace uni = base::unicode;
using P = AbbreviationPlace;

// Entries must be in lower case, since lookups compare them with a lowered word. Where a form
// stands both with and without its dot, as "kr" and "kr.", both carry the same place, so it does
// not matter which of them a scan meets first.
constexpr Abbreviation kAbbreviations[] = {
    // Units and amounts after a number.
    {"dl", P::AfterNumber}, {"dl.", P::AfterNumber}, {"cl", P::AfterNumber}, {"ml", P::AfterNumber},
    {"km", P::AfterNumber}, {"kg", P::AfterNumber}, {"cm", P::AfterNumber}, {"mm", P::AfterNumber},
    {"stk", P::AfterNumber}, {"stk.", P::AfterNumber}, {"kr", P::AfterNumber}, {"kr.", P::AfterNumber},
    {"mill.", P::AfterNumber}, {"mrd.", P::AfterNumber}, {"sek.", P::AfterNumber}, {"mnd.", P::AfterNumber},
    {"pst.", P::AfterNumber},
    // Before a number: the clock and an amount, then the words that number what follows.
    {"kl.", P::BeforeNumber}, {"kl", P::BeforeNumber}, {"nr.", P::Numbering}, {"nr", P::Numbering},
    {"pkt.", P::Numbering}, {"pkt", P::Numbering}, {"kap.", P::Numbering}, {"kap", P::Numbering},
    {"tlf.", P::Numbering}, {"tlf", P::Numbering}, {"ca.", P::BeforeNumber}, {"fig.", P::Numbering},
    {"avd.", P::Numbering}, {"str.", P::Numbering}, {"org.nr.", P::Numbering},
    // Before a word.
    {"f.eks.", P::BeforeWord}, {"eks.", P::BeforeWord}, {"bl.a.", P::BeforeWord}, {"dvs.", P::BeforeWord}, {"jf.", P::BeforeWord},
    {"evt.", P::BeforeWord}, {"ev.", P::BeforeWord}, {"inkl.", P::BeforeWord}, {"ekskl.", P::BeforeWord},
    {"pga.", P::BeforeWord}, {"mht.", P::BeforeWord}, {"iht.", P::BeforeWord}, {"ift.", P::BeforeWord},
    {"ifm.", P::BeforeWord}, {"hhv.", P::BeforeWord}, {"vs.", P::BeforeWord}, {"ref.", P::BeforeWord},
    {"ang.", P::BeforeWord}, {"obs.", P::BeforeWord}, {"t.o.m.", P::BeforeWord}, {"f.o.m.", P::BeforeWord},
    {"st.", P::BeforeWord}, {"adr.", P::BeforeWord}, {"iflg.", P::BeforeWord}, {"vedr.", P::BeforeWord},
    {"pr.", P::BeforeWord}, {"pr", P::BeforeWord}, {"m.a.o.", P::BeforeWord}, {"vha.", P::BeforeWord},
    {"mtp.", P::BeforeWord}, {"ifb.", P::BeforeWord}, {"tidl.", P::BeforeWord}, {"div.", P::BeforeWord},
    {"adm.", P::BeforeWord}, {"prof.", P::BeforeWord},
    // Closing a list.
    {"osv.", P::AtEnd}, {"etc.", P::AtEnd}, {"mfl.", P::AtEnd}, {"m.fl.", P::AtEnd}, {"m.m.", P::AtEnd},
    {"o.l.", P::AtEnd}, {"e.l.", P::AtEnd}, {"o.a.", P::AtEnd}, {"mv.", P::AtEnd}, {"mva.", P::AtEnd}, {"mvh.", P::AtEnd}, {"dr.", P::BeforeWord}, {"mr.", P::BeforeWord},
};

// Takes off one dot at most and leaves inner ones: "f.eks." gives "f.eks", so "feks" is not found.
std::string_view without_final_dot(std::string_view w) { return w.ends_with('.') ? w.substr(0, w.size() - 1) : w; }

// A word with its dot is only a form written with one; a word without it is any form.
const Abbreviation* find(std::string_view word) {
  const std::string lower = uni::to_lower(without_final_dot(word));
  const bool dotted = word.ends_with('.');
  for (const Abbreviation& a : kAbbreviations) {
    // "mill" finds "mill.", and "dl." passes over "dl" to reach "dl.", but "cl." finds nothing
    // because only "cl" is listed.
    if (without_final_dot(a.written) == lower && (!dotted || a.written.ends_with('.'))) return &a;
  }
  return nullptr;
}

}  // namespace

std::span<const Abbreviation> common_abbreviations() { return kAbbreviations; }

bool is_abbreviation(std::string_view word) {
  // A word the dictation wrote without its dot is still the abbreviation («kl 9»).
  return !word.empty() && find(word) != nullptr;
}

std::optional<AbbreviationPlace> abbreviation_place(std::string_view word) {
  const Abbreviation* a = word.empty() ? nullptr : find(word);
  if (!a) return std::nullopt;
  return a->stands;
}

bool may_end_sentence(AbbreviationPlace place) { return place == P::AfterNumber || place == P::AtEnd; }

AbbreviationStop abbreviation_stop(std::string_view word, std::string_view after) {
  const std::optional<AbbreviationPlace> place = word.ends_with('.') ? abbreviation_place(word) : std::nullopt;
  if (!place) return AbbreviationStop::NoAbbreviation;
  // These places expect something after them, so "ca." goes on even before a capital or at the end
  // of the text.
  if (!may_end_sentence(*place)) return AbbreviationStop::GoesOn;
  // The first letter after the dot, past white space and an opening quote or bracket.
  for (std::size_t at = 0; at < after.size();) {
    const char32_t c = uni::next_char(after, at);
    // Must come before the white-space test, which would otherwise skip the line break as well.
    if (c == U'\n') return AbbreviationStop::Ends;
    if (uni::is_white_space(c) || c == U'«' || c == U'"' || c == U'(' || c == U'\'') continue;
    // "osv. Vi" ends and "osv. og" goes on; a digit is not upper case, so "kr. 50" goes on too.
    return uni::is_uppercase(c) ? AbbreviationStop::Ends : AbbreviationStop::GoesOn;
  }
  return AbbreviationStop::Ends;
}

// Compares with the whole written form, dot included: "kr." is true through the entry "kr", while
// "mill." is false because only the dotted form is listed.
bool written_without_dot(std::string_view word) {
  const std::string lower = uni::to_lower(without_final_dot(word));
  return std::any_of(std::begin(kAbbreviations), std::end(kAbbreviations),
                     [&](const Abbreviation& a) { return a.written == lower; });
}

// An unknown word gives an empty optional, which never equals a place, so it comes out false.
bool is_numbering_abbreviation(std::string_view word) { return abbreviation_place(word) == AbbreviationPlace::Numbering; }

std::string_view abbreviation_before_dot(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0) {
    std::size_t back = start - 1;
    while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
    // next_char moves its index forward, so a copy is passed and back keeps the character's start.
    std::size_t probe = back;
    const char32_t c = uni::next_char(text, probe);
    if (c != U'.' && !uni::is_alphabetic(c)) break;
    start = back;
  }
  // Dots were accepted on the way back to keep "f.eks" whole, so "...osv" still has its leading
  // ones here. The result views the caller's text and is empty when that ends in, say, a space or
  // a digit.
  std::string_view word = text.substr(start);
  while (word.starts_with('.')) word.remove_prefix(1);
  return word;
}

}  // namespace kvisl_text
