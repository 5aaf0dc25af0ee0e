#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kvisl {

enum class SentenceKind : std::uint8_t { Question, Statement, Undecided };

// Classifies one sentence by its first two words (after leading discourse words and a vocative).
SentenceKind classify_sentence(std::string_view sentence);

// Sets a final "?" on questions and a final "." on statements, sentence by sentence; nothing else
// changes.
std::string decide_question_marks(std::string_view text);

}  // namespace kvisl
