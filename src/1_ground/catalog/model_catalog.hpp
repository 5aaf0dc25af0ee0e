#pragma once
// The embedded catalog of downloadable speech models (catalog.json, schema 2): the records it is
// read into, and the one parse per process behind model_catalog().
//
// The document is compiled in, so a document that does not read, or has another schema, is a
// broken build: model_catalog() then panics, on its first call and on every later one.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vimse::catalog {

inline constexpr std::uint32_t kCatalogSchema = 2;

struct CatalogCaps {
  bool streaming = false;
  bool translate = false;
  bool language_detection = false;  // "languageDetection"
  bool timestamps = false;          // absent reads as false

  friend bool operator==(const CatalogCaps&, const CatalogCaps&) = default;
};

struct CatalogFile {
  std::string filename;  // the file's name inside the repository
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits when known

  friend bool operator==(const CatalogFile&, const CatalogFile&) = default;
};

struct CatalogModel {
  std::string id;
  std::string name;
  std::string description;  // may be empty
  std::string repository;   // organisation "/" name
  std::string revision;
  std::string family;
  std::vector<std::string> languages;
  CatalogCaps capabilities;
  std::string quant;  // the key in `files` of the default variant
  std::string role;   // "asr", "diarize", "langid", "vad"
  std::optional<std::string> min_engine;  // "minEngine"
  std::map<std::string, CatalogFile> files;

  friend bool operator==(const CatalogModel&, const CatalogModel&) = default;
};

struct AccuracyCell {
  double error = 0;  // percent; may exceed 100

  friend bool operator==(const AccuracyCell&, const AccuracyCell&) = default;
};

// Speeds as multiples of real time: larger is faster.
struct Performance {
  std::optional<double> accelerated;
  std::optional<double> cpu;

  friend bool operator==(const Performance&, const Performance&) = default;
};

struct ModelResults {
  std::map<std::string, AccuracyCell> accuracy;  // by language code
  Performance performance;

  friend bool operator==(const ModelResults&, const ModelResults&) = default;
};

struct ModelCatalog {
  std::uint32_t schema = 0;
  std::string transcribe_cpp;  // "transcribeCpp": the engine version the catalog was made for
  std::vector<CatalogModel> models;
  std::map<std::string, ModelResults> results;  // by model id

  // The results entry of a model id, or nullptr.
  const ModelResults* results_for(std::string_view id) const;
};

// The catalog of the process: parsed from the embedded document on the first call (other first
// callers wait for it), then shared read-only until the process ends. Panics when the document
// does not read or has another schema.
const ModelCatalog& model_catalog();

// The fatal path over any document: the catalog, or a panic with parse_model_catalog's text.
ModelCatalog read_model_catalog_or_panic(std::string_view text);

// One strict reading of a catalog document with both checks. The error is the whole fatal text:
// "bundled catalog.json is valid JSON matching the catalog schema: <reader's error>" or
// "bundled catalog.json has an unsupported schema: found N, expected 2".
base::Result<ModelCatalog, std::string> parse_model_catalog(std::string_view text);

}  // namespace vimse::catalog
