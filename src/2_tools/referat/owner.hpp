#pragma once
// Whether a main point's transcript line or quote shows that someone committed to do it, and who;
// and whether a capitalised word is a person's name in this meeting.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "2_tools/referat/name_list.hpp"

namespace kvisl::referat {

// Nothing: no commitment shown. A name, possibly empty: a commitment, by that person when named
// (a first-person promise names nobody, since the speaker is not known here).
using OwnerEvidence = std::optional<std::string>;

// Capitalised words that are never a person's name (compared as written).
inline constexpr std::array<std::string_view, 46> kNotANameWords{
    "Det",   "Den",   "Dette",   "Disse",    "De",  "Vi",  "Jeg",   "Du",     "Han",    "Hun",
    "Man",   "Noen",  "Alle",    "Ingen",    "Hver", "Møtet", "Styret", "Styrene", "Gruppen", "Gruppene",
    "Ja",    "Nei",   "Ok",      "Takk",     "Så",  "Men", "Og",    "Da",     "Nå",     "Jo",
    "Hei",   "Bra",   "Fint",    "Greit",    "Supert", "Uff", "Altså", "Vel",  "Kanskje", "En",
    "Et",    "Ei",    "Hvem",    "Hva",      "Når", "Hvis"};

// Verbs after «skal» that make no commitment (compared lower-cased).
inline constexpr std::array<std::string_view, 11> kNonActionVerbs{
    "ha", "bli", "få", "stå", "være", "kunne", "koste", "ligge", "komme", "gjelde", "brukes"};

bool is_not_a_name_word(std::string_view word);
bool is_non_action_verb(std::string_view lower_word);

// The owner evidence of a main point from its quote, its line text (the source segment's text, or
// the quote), its trimmed text, the whole transcript text and the participants.
OwnerEvidence commitment_owner(std::string_view quote, std::string_view line, std::string_view text,
                               std::string_view transcript, std::span<const Deltaker> participants);
// A participant's name word, or a word the transcript uses the way names are used. Never fails:
// a name that gives no valid pattern counts as not used that way.
bool is_person_name(std::string_view name, std::string_view transcript, std::span<const Deltaker> participants);

}  // namespace kvisl::referat
