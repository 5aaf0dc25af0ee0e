/*
 * Turns the speech models of a catalog into the records behind the model list, and those records
 * into registry entries. A catalog model first has to pass is_catalog_speech_model;
 * build_catalog_speech_record then sorts its files, picks the default one and works out
 * description, scores and list place. catalog_speech_records does this once for the embedded
 * catalog and shares the result. catalog_model_info joins a record with one of its files and the
 * download state the caller passes in. default_file ties the two stages together, because it
 * decides both the record's id and which entry counts as the model itself.
 */
#include "3_managers/model/catalog_speech.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "1_ground/catalog/model_catalog.hpp"
#include "1_ground/env/system_languages.hpp"
#include "3_managers/model/languages.hpp"

namespace vimse::model {

namespace {

// The id is compared with the catalog model's own id, not with the record's id, which is the
// repository and a file name.
struct ListPlace {
  std::string_view id;
  std::uint32_t order;
  bool recommended;
};

// The catalog models that lead the model list, in their order.
constexpr std::array<ListPlace, 10> kListPlaces = {{
    {"parakeet-unified-en-0.6b", 1, true},
    {"nemotron-3.5-asr-streaming-0.6b", 2, true},
    {"canary-180m-flash", 3, true},
    {"cohere-transcribe-03-2026", 4, true},
    {"whisper-medium", 5, true},
    {"Voxtral-Mini-4B-Realtime-2602", 6, false},
    {"parakeet-tdt-0.6b-v3", 7, false},
    {"parakeet-tdt-0.6b-v2", 8, false},
    {"Qwen3-ASR-0.6B", 9, false},
    {"Fun-ASR-MLT-Nano-2512", 10, false},
}};

// An unknown code comes back as it is, as a view of the argument, so the result must not outlive
// the string passed in.
std::string_view language_name(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kNames = {{
      {"en", "English"}, {"ar", "Arabic"}, {"ja", "Japanese"}, {"ko", "Korean"},
      {"ru", "Russian"}, {"uk", "Ukrainian"}, {"vi", "Vietnamese"}, {"zh", "Chinese"},
  }};
  for (const auto& [c, name] : kNames)
    if (c == code) return name;
  return code;
}

std::string generated_description(const catalog::CatalogModel& model) {
  std::vector<std::string_view> features;
  const auto& caps = model.capabilities;
  if (caps.translate) features.push_back("translation");
  if (caps.language_detection) features.push_back("auto language detection");
  if (caps.streaming) features.push_back("streaming");
  if (caps.timestamps) features.push_back("timestamps");

  // A set of normalised codes, so that spellings which normalise to the same code count as one
  // language.
  std::set<std::string> codes;
  for (const std::string& code : model.languages) codes.insert(normalize_language_code(code));
  std::string phrase;
  // Three distinct codes with streaming and timestamps give "3-language speech-to-text with
  // streaming, timestamps."; the single code "ja" gives "Japanese speech-to-text", and an empty
  // list is described as English.
  if (codes.size() > 1)
    phrase = fmt::format("{}-language speech-to-text", codes.size());
  else
    phrase = fmt::format("{} speech-to-text", codes.empty() ? std::string_view("English") : language_name(*codes.begin()));

  if (features.empty()) return phrase + ".";
  return fmt::format("{} with {}.", phrase, fmt::join(features, ", "));
}

// Two decimals, halves away from zero, as an f32.
float two_decimals(double x) { return static_cast<float>(std::round(x * 100.0) / 100.0); }

// Maps an open-ended speed figure onto 0 to 1 with a curve that flattens out: 8 gives 1 - e^-1 =
// 0.63 and 16 gives 0.86. The accelerated figure is preferred to the CPU one. Without results, or
// with a figure that is missing, zero, negative or not a number, the score is 0.1.
float speed_score(const catalog::ModelResults* results) {
  if (!results) return 0.1f;
  const auto& perf = results->performance;
  const std::optional<double> figure = perf.accelerated ? perf.accelerated : perf.cpu;
  if (!figure || !(*figure > 0)) return 0.1f;
  return two_decimals(1.0 - std::exp(-*figure / 8.0));
}

// The English error figure counts when there is one, otherwise that of the model's first language;
// with neither, the score is 0. An error of 0 gives 1, 5 gives e^(-1/3) = 0.72 and 15 gives 0.37.
float accuracy_score(const catalog::CatalogModel& model, const catalog::ModelResults* results) {
  if (!results) return 0;
  auto cell = results->accuracy.find("en");
  if (cell == results->accuracy.end() && !model.languages.empty())
    cell = results->accuracy.find(normalize_language_code(model.languages.front()));
  if (cell == results->accuracy.end()) return 0;
  return two_decimals(std::exp(-cell->second.error / 15.0));
}

}  // namespace

// A model that passes has a file under its own quant, so default_file on its record finds that
// file and does not need the fallback.
bool is_catalog_speech_model(const catalog::CatalogModel& model) {
  if (model.role != "asr" || model.files.empty()) return false;
  auto file = model.files.find(model.quant);
  return file != model.files.end() && file->second.filename.find('/') == std::string::npos;
}

// The pointer leads into record.files and holds only while the record lives and that vector is
// unchanged.
const CatalogSpeechFile* default_file(const CatalogSpeechRecord& record) {
  if (record.files.empty()) return nullptr;
  if (record.default_quant)
    for (const CatalogSpeechFile& f : record.files)
      if (f.quant == *record.default_quant) return &f;
  return &record.files.front();
}

CatalogSpeechRecord build_catalog_speech_record(const catalog::CatalogModel& model,
                                                const catalog::ModelResults* results) {
  CatalogSpeechRecord r;
  for (const auto& [quant, file] : model.files) r.files.push_back({file.filename, quant, file.size});
  // default_file falls back to the front element, so the largest file must come first. Files of
  // equal size keep the order of the catalog's map.
  std::stable_sort(r.files.begin(), r.files.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
  r.default_quant = model.quant;
  r.source = HuggingFaceSource{model.repository, model.revision};
  // Needs the sorted files and default_quant from above; called earlier it could pick another file
  // and so change the record's id.
  const CatalogSpeechFile* def = default_file(r);
  r.id = model.repository + "/" + (def ? def->filename : std::string());
  r.name = model.name;
  r.description = model.description.empty() ? generated_description(model) : model.description;

  r.metadata.architecture = model.family;
  r.metadata.languages = model.languages;
  r.metadata.streaming = model.capabilities.streaming;
  r.metadata.translate = model.capabilities.translate;
  r.metadata.lang_detect = model.capabilities.language_detection;
  r.metadata.unrecognized_architecture = false;

  // A model that is not in the table keeps an empty list_order and is not recommended.
  for (const ListPlace& place : kListPlaces) {
    if (place.id == model.id) {
      r.list_order = place.order;
      r.recommended = place.recommended;
    }
  }
  r.speed_score = speed_score(results);
  r.accuracy_score = accuracy_score(model, results);
  return r;
}

std::vector<CatalogSpeechRecord> build_catalog_speech_records(const catalog::ModelCatalog& catalog) {
  std::vector<CatalogSpeechRecord> records;
  for (const catalog::CatalogModel& model : catalog.models)
    if (is_catalog_speech_model(model)) records.push_back(build_catalog_speech_record(model, catalog.results_for(model.id)));
  return records;
}

const std::vector<CatalogSpeechRecord>& catalog_speech_records() {
  // Initialised once, even when several threads make the first call, and not changed afterwards,
  // so references and pointers into the records stay valid while the program runs.
  static const std::vector<CatalogSpeechRecord> records = build_catalog_speech_records(catalog::model_catalog());
  return records;
}

ModelInfo catalog_model_info(const CatalogSpeechRecord& record, const CatalogSpeechFile* file,
                             std::uint64_t partial_size, bool is_downloaded, bool is_downloading) {
  const CatalogSpeechFile* def = default_file(record);
  // Compared by file name rather than by address, so a copy of the default file's entry also
  // counts as the default.
  const bool describes_default = !file || !def || file->filename == def->filename;

  ModelInfo info;
  const auto* hub = std::get_if<HuggingFaceSource>(&record.source);
  // For the default file this yields the same text as record.id. Without a file the record's id is
  // used, while the file name stays empty and the size 0.
  info.id = file && hub ? hub->repo_id + "/" + file->filename : record.id;
  // The quant is added for other files only, to tell the entries of one model apart: "Name" for
  // the default file, "Name (Q4_0)" for a file with that quant.
  info.name = describes_default ? record.name : fmt::format("{} ({})", record.name, file->quant);
  info.description = record.description;
  info.source = record.source;
  info.filename = file ? file->filename : std::string();
  info.supported_languages = normalize_language_list(record.metadata.languages.value_or(std::vector<std::string>{}));
  info.size_mb = file ? file->size / kBytesPerMib : 0;
  info.partial_size = partial_size;
  info.is_downloaded = is_downloaded;
  info.is_downloading = is_downloading;
  info.accuracy_score = record.accuracy_score;
  info.speed_score = record.speed_score;
  info.supports_translation = record.metadata.translate.value_or(false);
  info.supports_streaming = record.metadata.streaming.value_or(false);
  info.supports_language_detection = record.metadata.lang_detect.value_or(false);
  info.is_recommended = describes_default && record.recommended;
  // Counted after normalisation, so a model with one language, or none listed, offers no choice.
  info.supports_language_selection = info.supported_languages.size() >= 2;
  info.is_custom = false;
  return info;
}

}  // namespace vimse::model
