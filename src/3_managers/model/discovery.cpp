/*
 * Adds models that are found on disk to the registry map, from the models folder and from the
 * Hugging Face cache. Each scan drops unsuitable names and files already known, then looks the
 * file up in the catalog records; a match gets the catalog's entry, marked as downloaded. Other
 * files get an entry built from their name and, for GGUF files, their metadata. Entries already in
 * the map are left as they are, so what was registered first wins. The overloads without records
 * use the embedded catalog.
 */
#include "3_managers/model/discovery.hpp"

#include <set>
#include <system_error>
#include <utility>
#include <variant>

#include "base/debug_fmt.hpp"
#include "base/log.hpp"
#include "3_managers/model/gguf_metadata.hpp"
#include "3_managers/model/hf_cache.hpp"
#include "3_managers/model/languages.hpp"
#include "base/unicode.hpp"

namespace vimse::model {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDiscoveryLogTarget = "vimse_app_lib::managers::model";

// Follows links because files in a cache snapshot are usually links to blobs. A dangling link, or
// a status that cannot be read, gives false.
bool is_regular_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

// Languages and capabilities as a GGUF file's metadata give them; empty items count as none.
void apply_metadata(ModelInfo& info, const ModelMetadata& meta) {
  info.supported_languages = normalize_language_list(meta.languages.value_or(std::vector<std::string>{}));
  // Must come after the list is normalised: two spellings of one language should not count as a
  // choice.
  info.supports_language_selection = info.supported_languages.size() >= 2;
  info.supports_translation = meta.translate.value_or(false);
  info.supports_streaming = meta.streaming.value_or(false);
  info.supports_language_detection = meta.lang_detect.value_or(false);
}

// A name made only of white space counts as missing, so that the callers fall back to the file
// name.
std::optional<std::string> trimmed_name(const ModelMetadata& meta) {
  if (!meta.name) return std::nullopt;
  const std::string_view name = base::unicode::trim(*meta.name);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

// The first file of the records, in their order, named `filename`.
std::pair<const CatalogSpeechRecord*, const CatalogSpeechFile*> find_catalog_file(
    std::span<const CatalogSpeechRecord> records, std::string_view filename, const std::string* repo_id) {
  for (const CatalogSpeechRecord& record : records) {
    // Without a repository any record may match, because in the models folder the file name is all
    // there is to go by. The returned pointers lead into the caller's records.
    if (repo_id) {
      const auto* hf = std::get_if<HuggingFaceSource>(&record.source);
      if (!hf || hf->repo_id != *repo_id) continue;
    }
    for (const CatalogSpeechFile& file : record.files)
      if (file.filename == filename) return {&record, &file};
  }
  return {nullptr, nullptr};
}

// The file name without its extension serves as the id. A size that cannot be read is logged, and
// the model is still listed.
ModelInfo custom_model_info(const fs::path& path, const std::string& filename, const std::string& stem, bool gguf) {
  ModelInfo info;
  info.id = stem;
  info.description = "Not officially supported";
  info.filename = filename;
  info.source = LocalSource{};
  info.is_downloaded = true;
  info.is_custom = true;

  std::error_code ec;
  const std::uintmax_t length = fs::file_size(path, ec);
  if (ec)
    base::log::warn(kDiscoveryLogTarget, "Failed to get metadata for {}: {}", filename, base::io_error_text(ec));
  else
    info.size_mb = length / kBytesPerMib;

  // A ".bin" file keeps this empty metadata, so it gets no languages or capabilities, and its name
  // comes from the stem.
  ModelMetadata meta;
  if (gguf) meta = read_gguf_metadata(path);
  apply_metadata(info, meta);
  info.name = trimmed_name(meta).value_or(display_name_of_stem(stem));
  return info;
}

ModelInfo hf_cache_model_info(const fs::path& path, const std::string& repo_id, const std::string& revision,
                              const std::string& filename, const ModelMetadata& meta) {
  ModelInfo info;
  // The same form as the ids from catalog_model_info, which lets the scan recognise a file by id
  // whichever way it was registered.
  info.id = repo_id + "/" + filename;
  if (auto name = trimmed_name(meta)) {
    info.name = *name;
  } else {
    // Repeated extensions all go, so "m.gguf.gguf" becomes "m". Unlike the names of custom models,
    // dashes and case stay as they are.
    std::string_view fallback = filename;
    while (fallback.ends_with(".gguf")) fallback.remove_suffix(5);
    info.name = std::string(fallback);
  }
  info.description = "From Hugging Face cache: " + repo_id;
  info.filename = filename;
  info.source = HuggingFaceSource{repo_id, revision};
  std::error_code ec;
  const std::uintmax_t length = fs::file_size(path, ec);
  info.size_mb = ec ? 0 : length / kBytesPerMib;
  info.is_downloaded = true;
  apply_metadata(info, meta);
  return info;
}

// The entries of a folder with their names decoded lossily; an unlistable folder gives none.
std::vector<std::pair<fs::path, std::string>> list_lossy(const fs::path& dir) {
  // Each entry keeps its real path for opening the file beside the decoded name for comparing and
  // showing, since a lossily decoded name may no longer lead to the file.
  std::vector<std::pair<fs::path, std::string>> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // What was listed before the failure is still returned.
    if (ec) break;
    out.emplace_back(it->path(), base::unicode::from_utf8_lossy(it->path().filename().string()));
  }
  return out;
}

// Turns the rest of a cache folder name back into a repository id: "org--my-model" becomes
// "org/my-model". Pairs are taken from the left and single dashes are kept.
std::string repo_id_of_folder(std::string_view rest) {
  std::string id;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest.compare(i, 2, "--") == 0) {
      id += '/';
      ++i;
    } else {
      id += rest[i];
    }
  }
  return id;
}

}  // namespace

// Turns separators into spaces and raises the first character of each word, leaving the rest
// alone: "my-model_v2" becomes "My Model V2".
std::string display_name_of_stem(std::string_view stem) {
  std::string spaced(stem);
  // Going byte by byte is enough, because in UTF-8 neither separator can occur inside a multi-byte
  // character.
  for (char& c : spaced)
    if (c == '-' || c == '_') c = ' ';

  std::string out;
  std::string piece;
  bool at_start = true;
  // Ends the current word. An empty word adds nothing, so leading, trailing or repeated separators
  // leave no extra spaces.
  auto flush = [&] {
    if (piece.empty()) return;
    if (!out.empty()) out += ' ';
    out += piece;
    piece.clear();
  };
  std::size_t pos = 0;
  while (pos < spaced.size()) {
    const std::size_t at = pos;
    // Moves pos past the character, so the bytes from at to pos are that whole character, however
    // long it is.
    const char32_t c = base::unicode::next_char(spaced, pos);
    if (base::unicode::is_white_space(c)) {
      flush();
      at_start = true;
      continue;
    }
    const std::string_view ch = std::string_view(spaced).substr(at, pos - at);
    if (at_start) {
      piece += base::unicode::to_upper(ch);
      at_start = false;
    } else {
      piece += ch;
    }
  }
  // The last word has no white space after it to trigger this.
  flush();
  return out;
}

base::Result<void, std::string> discover_custom_models(const fs::path& models_dir, ModelMap& models,
                                                       std::span<const CatalogSpeechRecord> records) {
  std::error_code ec;
  // A missing folder, as on a fresh installation, means there is nothing to discover. A folder
  // that exists but cannot be opened for listing is reported as an error below.
  if (const auto st = fs::status(models_dir, ec); ec || !fs::exists(st)) return {};

  // File names of entries from any source, so a file that an existing entry already stands for is
  // not listed again as a custom model.
  std::set<std::string> known;
  for (const auto& [id, info] : models) known.insert(info.filename);

  fs::directory_iterator it(models_dir, ec);
  if (ec) return base::err(base::io_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      // The listing cannot go on past an entry it failed to read.
      base::log::warn(kDiscoveryLogTarget, "Failed to read directory entry: {}", base::io_error_text(ec));
      break;
    }
    const fs::path path = it->path();
    if (!is_regular_following_links(path)) continue;
    const std::string name = path.filename().string();
    // The name becomes the entry's file name, which is later joined to the models folder to reach
    // the file, so an undecodable name is skipped rather than altered.
    if (!base::unicode::is_valid_utf8(name) || !is_printable_name(name)) continue;
    // Skipping names with a leading dot also keeps the stem below from being empty, as it would be
    // for a file called ".bin".
    if (name.size() < 4 || name.starts_with('.')) continue;

    std::string stem;
    bool gguf = false;
    if (name.ends_with(".bin")) {
      stem = name.substr(0, name.size() - 4);
    } else if (name.ends_with(".gguf")) {
      stem = name.substr(0, name.size() - 5);
      gguf = true;
    } else {
      continue;
    }
    if (known.contains(name)) continue;

    // Must come before the custom branch, or a catalog file placed in the folder by hand would be
    // listed as unsupported.
    if (auto [record, file] = find_catalog_file(records, name, nullptr); record) {
      ModelInfo info = catalog_model_info(*record, file, 0, true, false);
      if (models.contains(info.id)) continue;
      base::log::info(kDiscoveryLogTarget, "Discovered catalog quant in models dir: {} ({})", info.id, name);
      // Copied out first because info, which holds the id, is moved from in the same call.
      std::string id = info.id;
      models.emplace(std::move(id), std::move(info));
      continue;
    }

    // "a.bin" and "a.gguf" share the id "a"; the one the listing gives first is kept.
    if (models.contains(stem)) continue;
    ModelInfo info = custom_model_info(path, name, stem, gguf);
    base::log::info(kDiscoveryLogTarget, "Discovered custom engine model: {} (file: {}, {} MB, streaming: {})", info.id, name,
                    info.size_mb, info.supports_streaming);
    models.emplace(stem, std::move(info));
  }
  return {};
}

base::Result<void, std::string> discover_custom_models(const fs::path& models_dir, ModelMap& models) {
  return discover_custom_models(models_dir, models, catalog_speech_records());
}

void discover_hf_cache_models(ModelMap& models, const std::vector<fs::path>& roots,
                              std::span<const CatalogSpeechRecord> records) {
  for (const fs::path& root : roots) {
    std::error_code ec;
    if (!fs::is_directory(fs::status(root, ec))) continue;

    // Rebuilt for each root, so it includes what earlier roots added. The repository is part of
    // the key because different repositories may hold files of the same name.
    std::set<std::pair<std::string, std::string>> known;
    for (const auto& [id, info] : models)
      if (const auto* hf = std::get_if<HuggingFaceSource>(&info.source)) known.emplace(hf->repo_id, info.filename);

    for (const auto& [repo_path, repo_name] : list_lossy(root)) {
      if (!repo_name.starts_with("models--") || !is_printable_name(repo_name)) continue;
      // Drops the eight characters of "models--".
      const std::string repo_id = repo_id_of_folder(std::string_view(repo_name).substr(8));

      for (const fs::path& snapshot : list_hf_snapshot_dirs({root}, repo_id, "main")) {
        const std::string revision = snapshot.filename().string();
        for (const auto& [file_path, filename] : list_lossy(snapshot)) {
          if (filename.size() < 5 || !filename.ends_with(".gguf") || !is_printable_name(filename)) continue;
          // Tested on the real path, not the decoded name.
          if (!is_regular_following_links(file_path)) continue;
          if (known.contains({repo_id, filename})) continue;
          // Catches files added since the set was built, such as the same file in another snapshot
          // of this repository; the first snapshot listed provides the entry.
          if (models.contains(repo_id + "/" + filename)) continue;

          // The repository has to match as well, so a file that merely shares its name with a
          // catalog file does not take over that model's name and scores.
          if (auto [record, file] = find_catalog_file(records, filename, &repo_id); record) {
            ModelInfo info = catalog_model_info(*record, file, 0, true, false);
            base::log::info(kDiscoveryLogTarget, "Discovered catalog quant in HF cache: {} ({})", info.id, repo_id);
            std::string id = info.id;
            models.insert_or_assign(std::move(id), std::move(info));
            continue;
          }

          // Read only after the cheaper checks, since it opens the file. The cache may hold GGUF
          // files for other programs, so an unrecognised architecture is left out here, while a
          // file in the models folder is listed regardless.
          const ModelMetadata meta = read_gguf_metadata(file_path);
          if (meta.unrecognized_architecture) continue;
          ModelInfo info = hf_cache_model_info(file_path, repo_id, revision, filename, meta);
          base::log::info(kDiscoveryLogTarget, "Discovered HF cache model: {} ({})", info.id, repo_id);
          std::string id = info.id;
          models.insert_or_assign(std::move(id), std::move(info));
        }
      }
    }
  }
}

void discover_hf_cache_models(ModelMap& models, const std::vector<fs::path>& roots) {
  discover_hf_cache_models(models, roots, catalog_speech_records());
}

}  // namespace vimse::model
