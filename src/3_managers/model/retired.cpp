/*
 * Keeps a constant table of retired models and answers two questions from it: which row has a
 * given id, and which rows still have something in the models folder. Rows only view constant
 * data, so the table needs no lock and no set-up. The disk check is any_model_file_exists, shared
 * with the automatic selection.
 */
#include "3_managers/model/retired.hpp"

#include <array>

#include "3_managers/model/selection.hpp"

namespace vimse::model {

namespace {

// A row holds a span over its names, not the names themselves, so each list is a namespace
// constant that outlives every reader of the table.
constexpr std::array<std::string_view, 1> kParakeetV2 = {"parakeet-tdt-0.6b-v2-int8"};
constexpr std::array<std::string_view, 1> kParakeetV3 = {"parakeet-tdt-0.6b-v3-int8"};
constexpr std::array<std::string_view, 1> kMoonshineBase = {"moonshine-base"};
constexpr std::array<std::string_view, 1> kMoonshineTiny = {"moonshine-tiny-streaming-en"};
constexpr std::array<std::string_view, 1> kMoonshineSmall = {"moonshine-small-streaming-en"};
constexpr std::array<std::string_view, 1> kMoonshineMedium = {"moonshine-medium-streaming-en"};
constexpr std::array<std::string_view, 1> kSenseVoice = {"sense-voice-int8"};
// Either name alone is enough for this row to count as still on disk.
constexpr std::array<std::string_view, 2> kGigaAm = {"giga-am-v3-int8", "giga-am-v3.int8.onnx"};
constexpr std::array<std::string_view, 1> kCanary180m = {"canary-180m-flash"};
constexpr std::array<std::string_view, 1> kCanary1b = {"canary-1b-v2"};
constexpr std::array<std::string_view, 1> kCohere = {"cohere-int8"};

// The row count is written out: with fewer rows than 11 the rest would be filled with empty ids,
// and a lookup of an empty id would then match one.
constexpr std::array<RetiredModel, 11> kRetired = {{
    {"parakeet-tdt-0.6b-v2", "Parakeet V2", kParakeetV2, "parakeet-tdt-0.6b-v2-gguf", 451},
    {"parakeet-tdt-0.6b-v3", "Parakeet V3", kParakeetV3, "parakeet-tdt-0.6b-v3-gguf", 456},
    {"moonshine-base", "Moonshine Base", kMoonshineBase, "moonshine-base-gguf", 55},
    {"moonshine-tiny-streaming-en", "Moonshine V2 Tiny", kMoonshineTiny, "moonshine-streaming-tiny-gguf", 31},
    {"moonshine-small-streaming-en", "Moonshine V2 Small", kMoonshineSmall, "moonshine-streaming-small-gguf", 99},
    {"moonshine-medium-streaming-en", "Moonshine V2 Medium", kMoonshineMedium, "moonshine-streaming-medium-gguf",
     192},
    {"sense-voice-int8", "SenseVoice", kSenseVoice, "SenseVoiceSmall-gguf", 152},
    {"gigaam-v3-e2e-ctc", "GigaAM v3", kGigaAm, "gigaam-v3-e2e-ctc-gguf", 151},
    {"canary-180m-flash", "Canary 180M Flash", kCanary180m, "canary-180m-flash-gguf", 146},
    {"canary-1b-v2", "Canary 1B v2", kCanary1b, "canary-1b-v2-gguf", 691},
    {"cohere-int8", "Cohere", kCohere, "cohere-transcribe-03-2026-gguf", 1708},
}};

}  // namespace

std::span<const RetiredModel> retired_model_table() { return kRetired; }

const RetiredModel* find_retired_model(std::string_view id) {
  // Ids are compared, not entry names: "cohere-int8" is both, but "giga-am-v3-int8" is only an
  // entry name and gives nullptr.
  for (const RetiredModel& row : kRetired)
    if (row.id == id) return &row;
  return nullptr;
}

std::vector<RetiredModelOnDisk> list_retired_models(const ModelManager& manager) {
  std::vector<RetiredModelOnDisk> found;
  for (const RetiredModel& row : kRetired) {
    if (!any_model_file_exists(manager, row.entries)) continue;
    // The views are copied into strings, so the result owns its text.
    found.push_back({std::string(row.id), std::string(row.name), row.size_mb, std::string(row.replacement_repo)});
  }
  return found;
}

}  // namespace vimse::model
