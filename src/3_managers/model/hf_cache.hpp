#pragma once
// The model hub's cache as this program reads it: root / "models--owner--name" / "refs" / <name>
// holds a commit hash, "snapshots" / <commit> holds the repository's files (often links into
// "blobs"). Nothing here keeps an index or changes the disk: every question looks at the folders
// again, and a missing or unreadable part only makes an answer shorter.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vimse::model {

// What decides the cache roots; the process's values come from the environment and portable mode.
struct HfRootInputs {
  std::optional<std::string> hf_home;          // HF_HOME now (absent when unset or not UTF-8)
  bool portable = false;                       // portable mode is on
  std::optional<std::string> startup_hf_home;  // HF_HOME when the process started
  std::optional<std::filesystem::path> profile_dir;  // the user's home folder
};

// The current root ("hub" in HF_HOME, else the profile's ".cache/huggingface/hub") and, in
// portable mode, the user's own cache as a second root when it is another folder. Empty only when
// neither HF_HOME nor a profile folder is known.
std::vector<std::filesystem::path> hf_cache_roots(const HfRootInputs& inputs);
// The same for this process.
std::vector<std::filesystem::path> hf_cache_roots();

// "models--" + repo_id with every "/" replaced by "--".
std::string hf_repo_folder_name(std::string_view repo_id);

// Whether a name found on the disk may become part of a model id: it holds no control character
// (a newline would split the listing's lines and the log's records).
bool is_printable_name(std::string_view name);

// A refs file's content: at most a few hundred bytes of a regular file that is not a link. A FIFO
// there would hold the caller for ever, a link to a device feed it without end.
std::optional<std::string> read_ref_file(const std::filesystem::path& path);

// Whether two paths name the same folder component by component (doubled or trailing separators
// make no difference).
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

// The repository's snapshot folders in all roots, best first: the requested revision's folder (by
// name or through its ref), then the one the main ref names, then the others; within a precedence
// the earlier root, then path order.
std::vector<std::filesystem::path> list_hf_snapshot_dirs(const std::vector<std::filesystem::path>& roots,
                                                         std::string_view repo_id, std::string_view revision);

// snapshot / filename for every snapshot folder, best first, where that path is a file (links
// followed) or a symbolic link at all, dangling ones included.
std::vector<std::filesystem::path> find_hf_cache_files(const std::vector<std::filesystem::path>& roots,
                                                       std::string_view repo_id, std::string_view revision,
                                                       std::string_view filename);

// The first candidate of find_hf_cache_files that is a regular file once links are followed.
std::optional<std::filesystem::path> find_in_hf_cache(const std::vector<std::filesystem::path>& roots,
                                                      std::string_view repo_id, std::string_view revision,
                                                      std::string_view filename);
// The same over this process's roots.
std::optional<std::filesystem::path> find_in_hf_cache(std::string_view repo_id, std::string_view revision,
                                                      std::string_view filename);

}  // namespace vimse::model
