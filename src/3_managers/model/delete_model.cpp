/*
 * Deletes a model's files from disk and then brings the registry in line with what is left.
 * ModelManager::delete_model_files looks the entry up and hands it to delete_hub_model or
 * delete_folder_model, depending on its source. In both, the files go first and the registry
 * follows, so a failed removal returns its error with the entry still in place and the deletion
 * can be asked for again. For hub models a blob shared between snapshots is removed only when the
 * walk over the snapshots finds no other link to it. The deletion event is sent only after the
 * chosen branch has succeeded, which includes the case that no file was found.
 */
#include "3_managers/model/delete_model.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/debug_fmt.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "3_managers/model/file_state.hpp"
#include "3_managers/model/hf_cache.hpp"
#include "3_managers/model/hub_part.hpp"
#include "3_managers/model/model_manager.hpp"

namespace vimse::model {

namespace fs = std::filesystem;

namespace {

// Needed because the fields are rendered as words, in the same style as the strings and floats
// beside them.
std::string debug_bool(bool b) { return b ? "true" : "false"; }

// For example 1.0f is formatted as "1" and becomes "1.0", while 0.63 stays as it is. The letters
// in the search set leave exponents, "nan" and "inf" without a suffix.
std::string debug_float(float f) {
  // Whole values keep their ".0", as the debug rendering of a float does.
  std::string text = fmt::format("{}", f);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// Placeholders and arguments are matched by position alone, so a new field has to go in at the
// same place in both lists.
std::string debug_model_info(const ModelInfo& m) {
  std::string languages = "[";
  for (std::size_t i = 0; i < m.supported_languages.size(); ++i) {
    if (i > 0) languages += ", ";
    languages += base::debug_str(m.supported_languages[i]);
  }
  languages += "]";
  return fmt::format(
      "ModelInfo {{ id: {}, name: {}, description: {}, filename: {}, source: {}, size_mb: {}, is_downloaded: {}, "
      "is_downloading: {}, partial_size: {}, accuracy_score: {}, speed_score: {}, supports_translation: {}, "
      "is_recommended: {}, supported_languages: {}, supports_language_selection: {}, is_custom: {}, "
      "supports_streaming: {}, supports_language_detection: {} }}",
      base::debug_str(m.id), base::debug_str(m.name), base::debug_str(m.description), base::debug_str(m.filename),
      debug_model_source(m.source), m.size_mb, debug_bool(m.is_downloaded), debug_bool(m.is_downloading),
      m.partial_size, debug_float(m.accuracy_score), debug_float(m.speed_score), debug_bool(m.supports_translation),
      debug_bool(m.is_recommended), languages, debug_bool(m.supports_language_selection), debug_bool(m.is_custom),
      debug_bool(m.supports_streaming), debug_bool(m.supports_language_detection));
}

// The path as the walk and the pointer list can both compare it.
fs::path normal_form(const fs::path& path) {
  // Works on the text of the path and resolves no links: a pointer file keeps its own place in the
  // snapshot instead of turning into its blob. If the absolute path cannot be formed, the path is
  // normalised as given.
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

// Climbs from the pointer to the nearest folder whose name starts with "models--": from
// models--org--name/snapshots/abc/m.gguf it returns models--org--name. A pointer outside such a
// folder gives none, and the caller then removes the pointer alone.
std::optional<fs::path> repository_folder(const fs::path& pointer) {
  for (fs::path dir = pointer.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    if (dir.filename().string().starts_with("models--")) return dir;
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

// Whether `inner` lies below `outer`, component by component.
bool strictly_inside(const fs::path& outer, const fs::path& inner) {
  // Whole components are compared, so "/c/blobs-old/x" is not inside "/c/blobs", as a plain text
  // prefix test would say.
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *o != *i) return false;
  }
  // Equal paths end together and give false: the outer folder does not count as inside itself.
  return i != inner.end();
}

// A dangling link counts as existing, since the link itself is what would be deleted. A missing
// path is the answer false; other failures are errors.
base::Result<bool, std::string> exists_no_follow(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return base::err(base::io_error_text(ec));
  return fs::exists(status);
}

// One pointer file of the hub branch; sets `deleted` for each file it removes.
base::Result<void, std::string> delete_hub_cache_file(const fs::path& pointer, const std::set<fs::path>& skip,
                                                      bool& deleted) {
  // The blob has to be found and removed while the pointer still exists, because the link is the
  // only way from here to the blob. If removing the blob fails, the function returns with the
  // pointer in place, so another attempt can still find it.
  if (const auto repo = repository_folder(pointer)) {
    if (const auto blob = hub_pointer_blob(*repo, pointer)) {
      // When the walk fails, nobody knows whether another snapshot needs the blob, so it is kept
      // and only the pointer goes.
      auto linked = snapshot_links_to(*repo / "snapshots", skip, *blob);
      if (!linked) {
        base::log::warn(kModelLogTarget, "Keeping HF cache blob for {}: {}", blob->string(),
                        base::io_error_text(linked.error()));
      } else if (!*linked) {
        base::log::info(kModelLogTarget, "Deleting HF cache blob at: {}", blob->string());
        auto removed = remove_file_if_present(*blob);
        if (!removed) return base::err(base::io_error_text(removed.error()));
        // Keeps an earlier true: the flag covers the whole deletion, not just this file.
        deleted = deleted || *removed;
      }
    }
  }
  base::log::info(kModelLogTarget, "Deleting HF cache file at: {}", pointer.string());
  auto removed = remove_file_if_present(pointer);
  if (!removed) return base::err(base::io_error_text(removed.error()));
  deleted = deleted || *removed;
  return {};
}

base::Result<void, std::string> delete_hub_model(ModelManager& manager, const ModelInfo& info,
                                                 const HuggingFaceSource& source) {
  const auto pointers = find_hf_cache_files(manager.hf_cache_roots(), source.repo_id, source.revision, info.filename);
  // Holds every pointer about to be deleted. Two snapshots that link to one blob would otherwise
  // each keep it alive for the other. With both in the set, the first pass removes the blob; the
  // second pointer then dangles, resolves to no blob and is simply removed.
  std::set<fs::path> skip;
  for (const fs::path& p : pointers) skip.insert(normal_form(p));

  bool deleted = false;
  // The first error ends the deletion; what was removed before it stays removed, and the registry
  // is not touched.
  for (const fs::path& pointer : pointers) TRY_VOID(delete_hub_cache_file(pointer, skip, deleted));

  // An unfinished download in the cache: its part file, its record and its lock. One that runs
  // now keeps them.
  for (const HubPart& part : find_hub_parts(manager.hf_cache_roots(), source.repo_id, source.revision, info.filename)) {
    base::log::info(kModelLogTarget, "Deleting HF cache part file at: {}", part.paths.part.string());
    auto removed = remove_hub_part(part.paths, deleted);
    if (!removed) return base::err(base::io_error_text(removed.error()));
    // A false answer is no failure: the part belongs to a running download, and the rest of the
    // deletion goes on.
    if (!*removed)
      base::log::warn(kModelLogTarget, "Keeping HF cache part file at {}: a download of it is running",
                      part.paths.part.string());
  }

  // A mirror download lands in the models folder.
  const fs::path model_path = manager.models_dir() / info.filename;
  const fs::path partial_path = manager.models_dir() / (info.filename + ".partial");
  for (const fs::path& copy : {model_path, partial_path}) {
    // Checked first so that the log names only copies that are there. A check that fails ends the
    // deletion with its error.
    if (!TRY(exists_no_follow(copy))) continue;
    base::log::info(kModelLogTarget, "Deleting model file at: {}", copy.string());
    auto removed = remove_file_if_present(copy);
    if (!removed) return base::err(base::io_error_text(removed.error()));
    deleted = deleted || *removed;
  }

  if (!deleted)
    base::log::debug(kModelLogTarget, "ModelManager: no HF cache/model files found on disk for {}; clearing stale entry",
                     info.id);
  // Only entries for extra quants leave the registry; another hub entry stays listed, and the
  // refresh works out its state from the disk. The registry lock ends with this block, before the
  // refresh is called.
  if (is_extra_catalog_quant(source.repo_id, info.filename)) {
    auto models = manager.registry().lock();
    models->erase(info.id);
  }
  refresh_model_file_states(manager);
  return {};
}

// Handles models whose files lie directly in the models folder. An error on either file returns
// before the registry step below.
base::Result<void, std::string> delete_folder_model(ModelManager& manager, const ModelInfo& info) {
  const fs::path model_path = manager.models_dir() / info.filename;
  const fs::path partial_path = manager.models_dir() / (info.filename + ".partial");
  base::log::debug(kModelLogTarget, "ModelManager: Model path: {}", model_path.string());
  base::log::debug(kModelLogTarget, "ModelManager: Partial path: {}", partial_path.string());

  // One of the two files, when it is there, between the log lines that name it; whether it was.
  const auto remove_named = [](const fs::path& path, std::string_view name,
                               std::string_view title) -> base::Result<bool, std::string> {
    if (!TRY(exists_no_follow(path))) return false;
    base::log::info(kModelLogTarget, "Deleting {} file at: {}", name, path.string());
    auto removed = remove_file_if_present(path);
    if (!removed) return base::err(base::io_error_text(removed.error()));
    base::log::info(kModelLogTarget, "{} file deleted successfully", title);
    return true;
  };
  const bool model_found = TRY(remove_named(model_path, "model", "Model"));
  const bool partial_found = TRY(remove_named(partial_path, "partial", "Partial"));
  if (!model_found && !partial_found)
    base::log::debug(kModelLogTarget, "ModelManager: no files found on disk for {}; clearing stale entry", info.id);

  // A custom entry is dropped along with its file, whereas other entries stay listed and have
  // their state refreshed. The branch is taken even when no file was found, which is how a stale
  // custom entry disappears.
  if (info.is_custom) {
    auto models = manager.registry().lock();
    models->erase(info.id);
    base::log::debug(kModelLogTarget, "ModelManager: removed custom model from available models");
  } else {
    refresh_model_file_states(manager);
    base::log::debug(kModelLogTarget, "ModelManager: download status updated");
  }
  return {};
}

}  // namespace

base::Result<bool, std::error_code> remove_file_if_present(const fs::path& path) {
  std::error_code ec;
  // The status of the path itself, so a link is judged as a link even when its target is missing.
  const auto status = fs::symlink_status(path, ec);
  // A missing file can show up as an error code or as a status without one; both mean there was
  // nothing to remove.
  if (ec == std::errc::no_such_file_or_directory || (!ec && !fs::exists(status))) return false;
  if (ec) return base::err(ec);
  // A folder under a file's name is not this model's file; removing it would be a guess.
  if (fs::is_directory(status)) return base::err(std::make_error_code(std::errc::is_a_directory));
  if (!fs::remove(path, ec)) {
    // The file can vanish between the status check and the removal. That counts as not removed by
    // this call, not as a failure.
    if (!ec || ec == std::errc::no_such_file_or_directory) return false;
    return base::err(ec);
  }
  return true;
}

base::Result<bool, std::error_code> snapshot_links_to(const fs::path& snapshots, const std::set<fs::path>& skip,
                                                      const fs::path& blob) {
  std::error_code ec;
  // The default options follow no link to a folder, so the walk stays inside the snapshots.
  fs::recursive_directory_iterator it(snapshots, ec), end;
  // A folder that cannot be opened is an error rather than "no links", since the caller deletes
  // the blob on a false answer.
  if (ec) return base::err(ec);
  // Compared below with canonical paths, so the blob should be passed with its links resolved, as
  // hub_pointer_blob returns it.
  const fs::path wanted = normal_form(blob);
  for (; it != end; it.increment(ec)) {
    if (ec) return base::err(ec);
    const fs::directory_entry& entry = *it;
    // Separate error codes for the entry and its target keep the walk's own ec untouched until the
    // next increment.
    std::error_code link_ec;
    if (!entry.is_symlink(link_ec)) {
      if (link_ec) return base::err(link_ec);
      continue;
    }
    // The same form as the paths in the skip set; a different spelling of one path would not be
    // recognised there.
    const fs::path path = normal_form(entry.path());
    if (skip.contains(path)) continue;
    std::error_code real_ec;
    const fs::path real = fs::canonical(path, real_ec);
    if (real_ec == std::errc::no_such_file_or_directory) continue;
    // Any other failure, such as a loop of links or a folder that may not be read, leaves open
    // where the link leads, so the question stays unanswered.
    if (real_ec) return base::err(real_ec);
    if (real == wanted) return true;
  }
  // A failed increment turns the iterator into the end iterator and the loop simply stops. Without
  // this check a walk cut short would answer false, and a blob still in use could be deleted.
  if (ec) return base::err(ec);
  return false;
}

std::optional<fs::path> hub_pointer_blob(const fs::path& repo_dir, const fs::path& pointer) {
  std::error_code ec;
  // A regular file in a snapshot holds its own content, so there is no blob to look for.
  if (!fs::is_symlink(fs::symlink_status(pointer, ec)) || ec) return std::nullopt;
  // Follows a chain of links to its end, so the checks below judge the final location and not the
  // first target.
  const fs::path real = fs::canonical(pointer, ec);
  if (ec) return std::nullopt;
  // The repository folder's own path may pass through links (a cache root elsewhere); "blobs"
  // itself is taken as it stands, so a "blobs" link cannot widen what may be deleted.
  const fs::path repo_real = fs::canonical(repo_dir, ec);
  if (ec) return std::nullopt;
  const fs::path blobs = repo_real / "blobs";
  if (fs::is_symlink(fs::symlink_status(blobs, ec)) || ec) return std::nullopt;
  // Both sides are free of links at this point, so comparing components is enough. The blobs
  // folder itself is refused as well.
  if (!strictly_inside(blobs, real)) return std::nullopt;
  if (!fs::is_regular_file(fs::symlink_status(real, ec)) || ec) return std::nullopt;
  return real;
}

// An unknown id returns an error before anything on disk is touched.
base::Result<void, std::string> ModelManager::delete_model_files(std::string_view model_id) {
  base::log::debug(kModelLogTarget, "ModelManager: delete_model called for: {}", model_id);
  const auto info = lookup_model_info(model_id);
  if (!info) return base::err(fmt::format("Model not found: {}", model_id));
  base::log::debug(kModelLogTarget, "ModelManager: Found model info: {}", debug_model_info(*info));

  if (const auto* hub = std::get_if<HuggingFaceSource>(&info->source)) {
    TRY_VOID(delete_hub_model(*this, *info, *hub));
  } else {
    TRY_VOID(delete_folder_model(*this, *info));
  }
  // Reached only when no step failed. The id is quoted as JSON because it is the event's payload.
  emit_to_pages(kModelDeletedEvent, base::json::quote(model_id));
  return {};
}

}  // namespace vimse::model
