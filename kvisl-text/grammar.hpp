#pragma once
// Grammar that Norwegian speech recognition gets wrong: "og" for the infinitive marker "å",
// "når" for a single past event, "de" and "dem" mixed up; and the end mark of each sentence,
// settled by whether the sentence reads as a question.
#include <string>
#include <string_view>

namespace kvisl_text {

// "viktig og huske" gives "viktig å huske", "Når vi var ... i fjor" gives "Da vi var ...",
// "Jeg ringte de i går." gives "Jeg ringte dem i går.", a sentence-initial "Dem kommer" gives
// "De kommer", "at dem kommer" gives "at de kommer".
std::string apply_grammar_fixes(std::string_view text);

// Turns the full stop of a sentence that reads as a question into "?", and the question mark of
// one that does not (a statement, a request, an indirect question) into ".".
std::string apply_grammar_pass(std::string_view text);

// Whether a sentence, with or without its end mark, reads as a direct question by its word order
// ("Kommer du i morgen", "Hva gjør vi nå", "Ola, kommer du").
bool looks_like_question(std::string_view sentence);

// Whether the word is a hesitation sound: only "e", "h", "m", "ø", "æ" in any case, under five
// bytes ("ehm", "øh", "hmm"); the empty word is one.
bool is_filler_sound(std::string_view word);

}  // namespace kvisl_text
