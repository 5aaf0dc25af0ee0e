#include "vocabulary.hpp"

namespace kvisl_text {

bool is_vocabulary_word(std::string_view word) { return false; }

}  // namespace kvisl_text
