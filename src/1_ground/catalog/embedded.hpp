#pragma once
// The documents compiled into the executable (generated at build time from the JSON beside this
// header by catalog/embed.cmake). Each view lives as long as the program.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vimse::catalog::embedded {

std::string_view catalog_json();       // catalog.json
std::string_view kvisl_models_json();  // kvisl_models.json

}  // namespace vimse::catalog::embedded

namespace vimse::catalog {

// The text of the embedded document named `name` ("catalog.json", "kvisl_models.json"): the
// override's, when one is set and gives a text for that name, else `document`.
std::string document_text(std::string_view document, std::string_view name);

// Another text for an embedded document, by its name; none keeps the embedded one. The test
// build's start-up sets one before anything reads a document (each is read once), so that small
// test files pass the checks the product's own documents pass.
using DocumentOverride = std::function<std::optional<std::string>(std::string_view name)>;
void set_document_override(DocumentOverride override);

}  // namespace vimse::catalog
