#pragma once
// The documents compiled into the executable (generated at build time from the JSON beside this
// header by catalog/embed.cmake). Each view lives as long as the program.
#include <string>
#include <string_view>

namespace vimse::catalog::embedded {

std::string_view catalog_json();       // catalog.json
std::string_view kvisl_models_json();  // kvisl_models.json

}  // namespace vimse::catalog::embedded

namespace vimse::catalog {

// The text of an embedded `document`. Test-desktop builds read instead the file the environment
// variable `variable` names, when it is set, so that small test files pass the checks the
// product's own documents pass; a named file that cannot be read panics.
std::string document_text(std::string_view document, const char* variable);

}  // namespace vimse::catalog
