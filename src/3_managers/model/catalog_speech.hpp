#pragma once
// The model manager's view of the embedded catalog: one record per speech-recognition model that
// installs as a single file from the model hub, with its files largest first, its metadata in the
// shape a GGUF file gives, two scores and its place in the model list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "3_managers/model/gguf_metadata.hpp"
#include "3_managers/model/model_info.hpp"

namespace vimse::catalog {
struct CatalogModel;
struct ModelCatalog;
struct ModelResults;
}  // namespace vimse::catalog

namespace vimse::model {

struct CatalogSpeechFile {
  std::string filename;  // inside the repository
  std::string quant;     // its key in the catalog's file map, e.g. "Q8_0"
  std::uint64_t size = 0;

  friend bool operator==(const CatalogSpeechFile&, const CatalogSpeechFile&) = default;
};

struct CatalogSpeechRecord {
  ModelSource source;  // always HuggingFace: the catalog model's repository and revision
  std::string id;      // repository "/" default file name
  std::string name;
  std::string description;  // the catalog's, or a generated one when that is empty
  std::vector<CatalogSpeechFile> files;  // largest first
  ModelMetadata metadata;
  std::optional<std::string> default_quant;
  std::optional<std::uint32_t> list_order;
  float speed_score = 0;
  float accuracy_score = 0;
  bool recommended = false;

  friend bool operator==(const CatalogSpeechRecord&, const CatalogSpeechRecord&) = default;
};

// Role "asr", a non-empty file map holding a file under the model's quant, and that file's name
// without "/" (a file in a subfolder cannot be installed as a single file).
bool is_catalog_speech_model(const catalog::CatalogModel& model);

// The records of the embedded catalog, in catalog order, built on first use and then shared.
const std::vector<CatalogSpeechRecord>& catalog_speech_records();

// The same for any catalog, and for one model with its results entry (or nullptr).
std::vector<CatalogSpeechRecord> build_catalog_speech_records(const catalog::ModelCatalog& catalog);
CatalogSpeechRecord build_catalog_speech_record(const catalog::CatalogModel& model,
                                                const catalog::ModelResults* results);

// The file whose quant is the default quant, else the first (largest) file; nullptr without files.
const CatalogSpeechFile* default_file(const CatalogSpeechRecord& record);

// The registry entry for one file of a record (its default file when `file` is null). Entries for
// other files carry an id and a name of their own and are never recommended.
ModelInfo catalog_model_info(const CatalogSpeechRecord& record, const CatalogSpeechFile* file,
                             std::uint64_t partial_size, bool is_downloaded, bool is_downloading);

}  // namespace vimse::model
