/*
 * Lists the models compiled into the program, describes each from the metadata in its own bytes,
 * and writes it to the models folder when nothing has that name there. The entries view the
 * embedded bytes without copying them.
 */
#include "3_managers/model/bundled.hpp"
#include "kv_settings/sphinx_model.hpp"  // the build settings this file reads

#include <array>

#include "base/fs.hpp"
#include "3_managers/model/gguf_metadata.hpp"
#include "3_managers/model/languages.hpp"

namespace vimse::model {

namespace embedded {
std::string_view tone_test_model();  // generated at build time by catalog/embed.cmake
#if KVISL_HAVE_SPHINX_MODEL
std::string_view sphinx_en_us_model();
#endif
}

std::span<const BundledModel> bundled_models() {
  // Static because the returned span points into it. The array takes its length from the entries,
  // so the conditional one needs no separate count.
  static const auto models = std::to_array<BundledModel>({
      {"kvisl-tone-test", "kvisl-tone-test.gguf",
       "Test model: hears the tone code of the test tools, not speech.", embedded::tone_test_model()},
#if KVISL_HAVE_SPHINX_MODEL
      // Present when the build found the system's speech recogniser and its US English model.
      {"kvisl-sphinx-en-us", "kvisl-sphinx-en-us.gguf",
       "English (US) speech through the system's speech recogniser; English only.",
       embedded::sphinx_en_us_model()},
#endif
  });
  return models;
}

ModelInfo bundled_model_info(const BundledModel& model) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(model.bytes.data());
  // Bytes that cannot be parsed give empty metadata, not an error: the name falls back to the id,
  // the language list starts empty and the feature flags are false.
  const ModelMetadata meta = gguf::parse_metadata(std::span(data, model.bytes.size())).value_or(ModelMetadata{});

  ModelInfo info;
  info.id = std::string(model.id);
  info.name = meta.name ? *meta.name : std::string(model.id);
  info.description = std::string(model.description);
  info.filename = std::string(model.filename);
  info.source = LocalSource{};
  info.size_mb = model.bytes.size() / kBytesPerMib;
  info.supported_languages = normalize_language_list(meta.languages.value_or(std::vector<std::string>{}));
  // Counted after normalising; with fewer than two languages there is nothing to choose.
  info.supports_language_selection = info.supported_languages.size() >= 2;
  info.supports_translation = meta.translate.value_or(false);
  info.supports_streaming = meta.streaming.value_or(false);
  info.supports_language_detection = meta.lang_detect.value_or(false);
  return info;
}

base::Result<void, std::error_code> install_bundled_model(const BundledModel& model,
                                                          const std::filesystem::path& models_dir) {
  const std::filesystem::path target = models_dir / model.filename;
  std::error_code ec;
  // Looks at the name itself without following a link, so even a dangling link counts as present
  // and is left alone. If the status cannot be read, the write is tried and reports its own error.
  if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) return {};
  return base::replace_file_atomically(target, model.bytes);
}

}  // namespace vimse::model
