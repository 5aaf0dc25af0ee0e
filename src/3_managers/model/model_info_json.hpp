/*
 * Tells the JSON layer how a model's source and its registry entry look as JSON, by specializing
 * the layer's description templates for each type. Each record pairs a JSON name with a pointer to
 * the member that holds the value, and the entry's "source" member in turn relies on the
 * description of the variant. The names are what readers of the JSON depend on, so they must stay
 * as they are even if a C++ member is renamed.
 */
#pragma once
// The JSON form of ModelSource and ModelInfo: 18 members in declaration order, scores as the
// shortest text that reads back as the same f32, the source externally tagged.
#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "3_managers/model/model_info.hpp"

namespace base::json {

template <>
struct RecordDesc<vimse::model::UrlSource> {
  using T = vimse::model::UrlSource;
  // The same text as this type's entry in the variant's `names`; change both together.
  static constexpr std::string_view name = "Url";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("sha256", " Expected SHA-256 for integrity verification; `None` skips it.")};
  static constexpr auto fields = field_list(field("url", &T::url), field("sha256", &T::sha256));
};

template <>
struct RecordDesc<vimse::model::HuggingFaceSource> {
  using T = vimse::model::HuggingFaceSource;
  static constexpr std::string_view name = "HuggingFace";
  static constexpr auto fields = field_list(field("repo_id", &T::repo_id), field("revision", &T::revision));
};

template <>
struct VariantDesc<vimse::model::ModelSource> {
  static constexpr std::string_view name = "ModelSource";
  static constexpr std::string_view location = "src/managers/model:27:48";
  static constexpr std::string_view doc =
      " Where a model comes from and how Vimse obtains it — the routing discriminant\n for downloading and on-disk "
      "resolution.";
  // These texts are data, with their leading spaces and line breaks; rewrapping them as if they
  // were comments changes their content.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("Url", " Direct HTTP download from a URL (the maker's model file host)."),
      vimse::bindings::member_doc("HuggingFace",
                                  " A file inside a Hugging Face Hub repository, fetched by the model-hub client into "
                                  "the shared\n HF cache (so other tools reuse it). The file within the repo is\n "
                                  "[`ModelInfo::filename`]."),
      vimse::bindings::member_doc("Local",
                                  " Already present on disk — a user-provided custom model, or one discovered\n in a "
                                  "shared cache. Nothing to download.")};
  static constexpr Tagging tagging = Tagging::External;
  static constexpr std::string_view tag = "";
  // Listed in the order of ModelSource's alternatives: UrlSource, HuggingFaceSource, LocalSource.
  // A new or moved alternative needs the same change here.
  static constexpr std::array<std::string_view, 3> names = {"Url", "HuggingFace", "Local"};
};

template <>
struct RecordDesc<vimse::model::ModelInfo> {
  using T = vimse::model::ModelInfo;
  static constexpr std::string_view name = "ModelInfo";
  static constexpr std::string_view location = "src/managers/model:44:48";
  // The order here is the order of the members in the JSON. A member added to ModelInfo but not
  // listed here takes part in its == comparison, yet is absent from this description.
  static constexpr auto fields = field_list(
      field("id", &T::id), field("name", &T::name), field("description", &T::description),
      field("filename", &T::filename), field("source", &T::source), field("size_mb", &T::size_mb),
      field("is_downloaded", &T::is_downloaded), field("is_downloading", &T::is_downloading),
      field("partial_size", &T::partial_size), field("accuracy_score", &T::accuracy_score),
      field("speed_score", &T::speed_score), field("supports_translation", &T::supports_translation),
      field("is_recommended", &T::is_recommended), field("supported_languages", &T::supported_languages),
      field("supports_language_selection", &T::supports_language_selection), field("is_custom", &T::is_custom),
      field("supports_streaming", &T::supports_streaming),
      field("supports_language_detection", &T::supports_language_detection));
};

}  // namespace base::json
