#include "1_ground/catalog/model_catalog.hpp"

#include <fmt/core.h>

#include <string>

#include "1_ground/catalog/catalog_json.hpp"
#include "1_ground/catalog/embedded.hpp"
#include "base/thread.hpp"

namespace vimse::catalog {

namespace {

constexpr std::string_view kReadingFailure = "bundled catalog.json is valid JSON matching the catalog schema";
constexpr std::string_view kSchemaFailure = "bundled catalog.json has an unsupported schema";

}  // namespace

// The reading of the embedded documents (embedded.hpp), beside the first of its two readers.
namespace {
DocumentOverride& document_override() {
  static DocumentOverride override;
  return override;
}
}  // namespace

void set_document_override(DocumentOverride override) { document_override() = std::move(override); }

std::string document_text(std::string_view document, std::string_view name) {
  if (const DocumentOverride& override = document_override())
    if (auto text = override(name)) return std::move(*text);
  return std::string(document);
}

const ModelResults* ModelCatalog::results_for(std::string_view id) const {
  auto it = results.find(std::string(id));
  return it == results.end() ? nullptr : &it->second;
}

base::Result<ModelCatalog, std::string> parse_model_catalog(std::string_view text) {
  namespace json = base::json;
  auto reading_failure = [](const json::Error& e) { return fmt::format("{}: {}", kReadingFailure, e.to_string()); };

  // Repeated keys are the readers' to judge: the three maps keep the later value, records refuse.
  auto tree = json::parse(text, json::RepeatedKeys::Keep);
  if (!tree) return base::err(reading_failure(tree.error()));
  const json::Reader reader(text);
  // Records below the top level may come as arrays; the document itself is always an object.
  if (!tree->is_object()) return base::err(reading_failure(reader.invalid_type(*tree, "struct ModelCatalog")));
  auto catalog = json::read<ModelCatalog>(*tree, reader);
  if (!catalog) return base::err(reading_failure(catalog.error()));
  if (catalog->schema != kCatalogSchema)
    return base::err(fmt::format("{}: found {}, expected {}", kSchemaFailure, catalog->schema, kCatalogSchema));
  return std::move(*catalog);
}

ModelCatalog read_model_catalog_or_panic(std::string_view text) {
  auto parsed = parse_model_catalog(text);
  if (!parsed) base::panic(std::move(parsed).error());
  return std::move(*parsed);
}

const ModelCatalog& model_catalog() {
  // The parse runs once; a failed parse stays failed, so every later call fails the same way
  // instead of parsing again. The test build may give a catalogue whose loopback hub's files pass
  // the digest check as catalogue models.
  static const base::Result<ModelCatalog, std::string> parsed =
      parse_model_catalog(document_text(embedded::catalog_json(), "catalog.json"));
  if (!parsed) base::panic(parsed.error());
  return *parsed;
}

}  // namespace vimse::catalog
