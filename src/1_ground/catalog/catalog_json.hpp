/*
 * Compile-time tables that tie the catalog's JSON keys to struct members, used by
 * parse_model_catalog through json::read. Reading starts at ModelCatalog and descends through the
 * member types into the other records, so a type used as a field needs its own description here.
 * Presence::Default lets a key be absent, leaving the member's default value. keep_later_key marks
 * the three maps in which a repeated key takes the later value; this relies on the parse being run
 * with RepeatedKeys::Keep, since otherwise the repeats would not reach these tables.
 */
#pragma once
// The JSON form of the embedded catalog's records, declared once. Included by the catalog's own
// sources and tests only: other folders read the records, never the document.
#include "1_ground/catalog/model_catalog.hpp"
#include "base/json.hpp"

namespace base::json {

template <>
struct RecordDesc<vimse::catalog::CatalogCaps> {
  using T = vimse::catalog::CatalogCaps;
  static constexpr std::string_view name = "CatalogCaps";
  static constexpr auto fields = field_list(
      field("streaming", &T::streaming), field("translate", &T::translate),
      field("languageDetection", &T::language_detection), field("timestamps", &T::timestamps, Presence::Default));
};

template <>
struct RecordDesc<vimse::catalog::CatalogFile> {
  using T = vimse::catalog::CatalogFile;
  static constexpr std::string_view name = "CatalogFile";
  static constexpr auto fields =
      field_list(field("filename", &T::filename), field("size", &T::size), field("sha256", &T::sha256));
};

template <>
struct RecordDesc<vimse::catalog::CatalogModel> {
  using T = vimse::catalog::CatalogModel;
  static constexpr std::string_view name = "CatalogModel";
  // Repeating a variant key inside "files" keeps the later file, while repeating a record key such
  // as "id" is refused. min_engine is optional in the struct, so it needs no Presence::Default.
  static constexpr auto fields = field_list(
      field("id", &T::id), field("name", &T::name), field("description", &T::description),
      field("repository", &T::repository), field("revision", &T::revision), field("family", &T::family),
      field("languages", &T::languages), field("capabilities", &T::capabilities), field("quant", &T::quant),
      field("role", &T::role), field("minEngine", &T::min_engine), keep_later_key(field("files", &T::files)));
};

template <>
struct RecordDesc<vimse::catalog::AccuracyCell> {
  using T = vimse::catalog::AccuracyCell;
  static constexpr std::string_view name = "AccuracyCell";
  static constexpr auto fields = field_list(field("error", &T::error));
};

template <>
struct RecordDesc<vimse::catalog::Performance> {
  using T = vimse::catalog::Performance;
  static constexpr std::string_view name = "Performance";
  // Nested records may also come as arrays, which carry no keys, so the order of the fields
  // matters too: swapping these two would exchange the speeds without an error.
  static constexpr auto fields = field_list(field("accelerated", &T::accelerated), field("cpu", &T::cpu));
};

template <>
struct RecordDesc<vimse::catalog::ModelResults> {
  using T = vimse::catalog::ModelResults;
  static constexpr std::string_view name = "ModelResults";
  // With both fields defaulted, an entry of {} reads as an empty accuracy map and no speeds.
  static constexpr auto fields = field_list(keep_later_key(field("accuracy", &T::accuracy, Presence::Default)),
                                                 field("performance", &T::performance, Presence::Default));
};

template <>
struct RecordDesc<vimse::catalog::ModelCatalog> {
  using T = vimse::catalog::ModelCatalog;
  static constexpr std::string_view name = "ModelCatalog";
  // Without "results" the map is empty and results_for gives nullptr for any id. The schema number
  // is compared after the whole record has been read, so a document with another schema and a
  // missing field reports the missing field.
  static constexpr auto fields =
      field_list(field("schema", &T::schema), field("transcribeCpp", &T::transcribe_cpp),
                      field("models", &T::models),
                      keep_later_key(field("results", &T::results, Presence::Default)));
};

}  // namespace base::json
