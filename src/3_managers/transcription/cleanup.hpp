#pragma once
// The cleanup of a local transcript in another language than Norwegian: settle its language,
// convert Chinese script when asked, replace misheard custom words, remove filler words, collapse
// stuttered words and normalise white space. Norwegian dictations (a selected language that is
// empty, "auto", "no", "nb" or "nn") go to the normaliser instead.
#include <span>
#include <string>
#include <string_view>

#include "3_managers/transcription/language_evidence.hpp"

namespace vimse {

struct AppSettings;

// Returns the cleaned text: one line, single spaces, trimmed. `skip_custom_words` is set when the
// engine run already received vocabulary terms. When the evidence carries no language and the
// settings need one (a Chinese script conversion, or the built-in filler lists), the language is
// detected from the text among `candidates` (the loaded model's languages) and, when found, the
// evidence becomes TextDetected with it. Never fails.
std::string clean_transcript_text(std::string_view text, const AppSettings& settings, bool skip_custom_words,
                                  LanguageEvidence& evidence, std::span<const std::string> candidates);

}  // namespace vimse
