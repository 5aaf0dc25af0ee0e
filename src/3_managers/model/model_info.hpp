#pragma once
// The model registry's records: where a model's file comes from (ModelSource) and one registry
// entry (ModelInfo), with the builders that turn a catalog record or a product-list entry into
// an entry. Their JSON form, the one every page receives, is declared in model_info_json.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vimse::catalog {
struct KvislModel;
}

namespace vimse::model {

// A single file fetched by a direct download; sha256 is the expected digest (64 lower-case hex
// digits), absent when none is given.
struct UrlSource {
  std::string url;
  std::optional<std::string> sha256;

  friend bool operator==(const UrlSource&, const UrlSource&) = default;
};

// A file of a model-hub repository, kept in the hub's cache. repo_id is owner "/" name;
// revision a commit hash or a ref.
struct HuggingFaceSource {
  std::string repo_id;
  std::string revision;

  friend bool operator==(const HuggingFaceSource&, const HuggingFaceSource&) = default;
};

// A file that exists only on this machine and cannot be downloaded.
using LocalSource = std::monostate;

// Written externally tagged: {"Url":{...}}, {"HuggingFace":{...}} or "Local".
using ModelSource = std::variant<UrlSource, HuggingFaceSource, LocalSource>;

// The diagnostic text of a source, for logs only: `Url { url: "…", sha256: Some("…") }`,
// `HuggingFace { repo_id: "…", revision: "…" }`, `Local`.
std::string debug_model_source(const ModelSource& source);

struct ModelInfo {
  std::string id;  // equal to the registry key
  std::string name;
  std::string description;
  std::string filename;  // in the models folder, or inside the hub repository
  ModelSource source;
  std::uint64_t size_mb = 0;  // bytes / 1,048,576, rounded down
  bool is_downloaded = false;
  bool is_downloading = false;
  std::uint64_t partial_size = 0;  // bytes of an unfinished download on disk
  float accuracy_score = 0;
  float speed_score = 0;
  bool supports_translation = false;
  bool is_recommended = false;
  std::vector<std::string> supported_languages;
  bool supports_language_selection = false;
  bool is_custom = false;
  bool supports_streaming = false;
  bool supports_language_detection = false;

  friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

inline constexpr std::uint64_t kBytesPerMib = 1024 * 1024;

// The hub's web address, before "/<repo>/resolve/<revision>/<file>".
inline constexpr std::string_view kHubEndpoint = "https://huggingface.co";
// HF_ENDPOINT when it is set and the network policy allows it, else kHubEndpoint; no trailing "/".
std::string hub_endpoint();

// The registry entry of a product-list model: downloaded directly from the hub file
// "ggml-model-q5_0.bin" of its repository at its pinned revision, stored under its own file name,
// checked against its digest.
ModelInfo product_model_info(const catalog::KvislModel& model);

}  // namespace vimse::model
