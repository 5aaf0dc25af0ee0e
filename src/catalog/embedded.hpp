#pragma once
// The documents compiled into the executable (generated at build time from the JSON beside this
// header by catalog/embed.cmake). Each view lives as long as the program.
#include <string_view>

namespace vimse::catalog::embedded {

std::string_view catalog_json();       // catalog.json
std::string_view kvisl_models_json();  // kvisl_models.json

}  // namespace vimse::catalog::embedded
