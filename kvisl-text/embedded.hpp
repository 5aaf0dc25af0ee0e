#pragma once
// The word data compiled into the normaliser from data/ (see CMakeLists.txt). Each view lives as
// long as the program.
#include <string_view>

namespace kvisl_text::embedded {

std::string_view ordliste_standard_json();  // ordliste-standard.json
std::string_view proper_names_txt();        // proper_names.txt
std::string_view builtin_words_txt();       // builtin_words.txt
std::string_view product_list_txt();         // product_list.txt
std::string_view region_list_txt();          // region_list.txt
std::string_view place_list_txt();           // place_list.txt
std::string_view first_name_list_txt();      // first_name_list.txt
std::string_view first_name_word_list_txt();  // first_name_word_list.txt
std::string_view moderate_list_txt();        // moderate_list.txt
std::string_view moderate_curated_list_txt();  // moderate_curated_list.txt

}  // namespace kvisl_text::embedded
