#pragma once
// The word data compiled into the normaliser from data/ (see CMakeLists.txt). Each view lives as
// long as the program.
#include <string_view>

namespace kvisl_text::embedded {

std::string_view ordliste_standard_json();  // ordliste-standard.json
std::string_view proper_names_txt();        // proper_names.txt
std::string_view builtin_words_txt();       // builtin_words.txt

}  // namespace kvisl_text::embedded
