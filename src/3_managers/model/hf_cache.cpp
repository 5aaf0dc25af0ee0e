/*
 * Finds model files in the Hugging Face hub cache, which may lie under more than one root. The
 * roots come from the environment and the home directory; list_hf_snapshot_dirs then ranks the
 * snapshot folders under all of them, and the file lookups walk that list in order, so its sorting
 * decides which copy wins. Names read from refs files or from folders are checked before use,
 * since other tools write to the cache too.
 */
#include "3_managers/model/hf_cache.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <tuple>

#include "base/debug_fmt.hpp"
#include "1_ground/env/portable.hpp"
#include "1_ground/env/variables.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "base/unique_fd.hpp"

namespace vimse::model {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHfCacheLogTarget = "vimse_app_lib::managers::model";

// The environment comes first, then the password database; an empty directory counts as none in
// both.
std::optional<fs::path> home_dir() {
  if (const auto home = env::home(); home && !home->empty()) return fs::path(*home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no size, and 16384 bytes are used then.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd pw {};
  struct passwd* found = nullptr;
  // getpwuid_r can return 0 and still leave found null when the user has no entry. The strings of
  // pw lie in buffer, so the path has to be built before buffer goes away.
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

// With hf_home "/data/hf" the root is "/data/hf/hub"; without it, profile "/home/u" gives
// "/home/u/.cache/huggingface/hub".
std::optional<fs::path> root_for(const std::optional<std::string>& hf_home, const std::optional<fs::path>& profile) {
  if (hf_home) return fs::path(*hf_home) / "hub";
  if (profile) return *profile / ".cache" / "huggingface" / "hub";
  return std::nullopt;
}

// A commit hash is 40 characters; a refs file longer than this is no ref.
constexpr std::size_t kMaxRefBytes = 256;

// A name that can stand for one folder inside "snapshots": an empty ref would otherwise make the
// snapshots folder itself a candidate, and a separator (an absolute path included) would lead
// the lookup, and what discovery and deletion do with its answer, out of the cache.
bool is_folder_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         is_printable_name(name);
}

// A refs file's commit: its content as UTF-8, trimmed; none when it cannot be read so, or when it
// is not a plain folder name (any tool may write the cache).
std::optional<std::string> read_ref(const fs::path& path) {
  auto bytes = read_ref_file(path);
  if (!bytes || !base::unicode::is_valid_utf8(*bytes)) return std::nullopt;
  // Trimming lets a ref that ends in a newline still name its folder.
  std::string commit(base::unicode::trim(*bytes));
  if (!is_folder_name(commit)) return std::nullopt;
  return commit;
}

bool is_dir_following_links(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::status(path, ec));
}

// A snapshot folder with its sort keys: root is the index into the given roots, and a lower
// precedence is preferred.
struct Candidate {
  std::size_t root;
  int precedence;
  fs::path path;
};

}  // namespace

std::vector<fs::path> hf_cache_roots(const HfRootInputs& inputs) {
  std::vector<fs::path> roots;
  auto current = root_for(inputs.hf_home, inputs.profile_dir);
  if (current) roots.push_back(*current);
  // A portable setup also searches the root that the startup value gives, after the current one.
  // If neither value is set, both fall back to the profile directory, and the second is dropped as
  // a duplicate.
  if (inputs.portable) {
    auto own = root_for(inputs.startup_hf_home, inputs.profile_dir);
    if (own && (roots.empty() || !same_path_components(roots.front(), *own))) roots.push_back(*own);
  }
  return roots;
}

std::vector<fs::path> hf_cache_roots() {
  HfRootInputs inputs;
  inputs.hf_home = env::utf8_text(env::kHfHome);
  inputs.portable = is_portable();
  // A startup value that is not valid UTF-8 is treated as not set.
  if (auto startup = inherited_hf_home(); startup && base::unicode::is_valid_utf8(*startup))
    inputs.startup_hf_home = *startup;
  inputs.profile_dir = home_dir();
  return hf_cache_roots(inputs);
}

bool is_printable_name(std::string_view name) { return !base::unicode::has_control(name); }

std::optional<std::string> read_ref_file(const fs::path& path) {
  // Looked at before it is opened, so that no device is ever opened; checked again once open, in
  // case the name was swapped meanwhile. O_NONBLOCK keeps a FIFO from holding the open.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // One byte more than the limit, so that an oversized file shows itself: 256 bytes read are
  // accepted, 257 are refused, and the rest of a huge file is never read.
  std::string bytes(kMaxRefBytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxRefBytes) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

// For example, "org/model" becomes "models--org--model".
std::string hf_repo_folder_name(std::string_view repo_id) {
  std::string name = "models--";
  for (char c : repo_id) {
    if (c == '/')
      name += "--";
    else
      name += c;
  }
  return name;
}

// Compares the text of the paths only, without touching the disk: "/a/b/" equals "/a/b", because
// the empty last component is dropped, but links and ".." are not resolved.
bool same_path_components(const fs::path& a, const fs::path& b) {
  auto components = [](const fs::path& p) {
    std::vector<fs::path> out;
    for (const fs::path& part : p)
      if (!part.empty()) out.push_back(part);
    return out;
  };
  return components(a) == components(b);
}

std::vector<fs::path> list_hf_snapshot_dirs(const std::vector<fs::path>& roots, std::string_view repo_id,
                                            std::string_view revision) {
  std::vector<Candidate> found;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    const fs::path repo = roots[i] / hf_repo_folder_name(repo_id);
    const fs::path snapshots = repo / "snapshots";
    // A revision without a usable refs file, such as a commit hash, stands for itself.
    const std::string resolved = read_ref(repo / "refs" / revision).value_or(std::string(revision));
    const std::optional<std::string> main_commit = read_ref(repo / "refs" / "main");

    std::vector<std::string> names = {resolved, std::string(revision)};
    if (main_commit) names.push_back(*main_commit);
    std::vector<fs::path> paths;
    // The revision is checked as well: one containing a slash may name a refs file but cannot name
    // a single snapshot folder.
    for (const std::string& name : names)
      if (is_folder_name(name)) paths.push_back(snapshots / name);

    std::error_code ec;
    fs::directory_iterator it(snapshots, ec);
    if (ec) {
      // A missing folder only means that this root does not hold the repository, so it is not
      // worth a warning. The names gathered above are still tried whenever the listing fails.
      if (ec != std::errc::no_such_file_or_directory)
        base::log::warn(kHfCacheLogTarget, "Couldn't list HF snapshots at {}: {}", snapshots.string(), base::io_error_text(ec));
    } else {
      for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        paths.push_back(it->path());
      }
    }

    for (fs::path& path : paths) {
      const std::string last = path.filename().string();
      if (!is_dir_following_links(path) || !base::unicode::is_valid_utf8(last) || !is_printable_name(last)) continue;
      // Say the revision is "v1", its ref holds "def" and main holds "abc": folders "def" and "v1"
      // get 0, "abc" gets 1 and any other snapshot gets 2.
      int precedence = 2;
      if (last == revision || last == resolved)
        precedence = 0;
      else if (main_commit && last == *main_commit)
        precedence = 1;
      found.push_back({i, precedence, std::move(path)});
    }
  }

  // Precedence outranks the root, so the requested revision in a later root comes before an
  // unrelated snapshot in the first. The path comparison makes the order independent of how the
  // directory was listed.
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (a.precedence != b.precedence) return a.precedence < b.precedence;
    if (a.root != b.root) return a.root < b.root;
    return a.path.compare(b.path) < 0;
  });
  std::vector<fs::path> result;
  for (std::size_t k = 0; k < found.size(); ++k) {
    // The same folder is often found twice, by name and by the listing. Equal paths in one root
    // get equal keys, so sorting has put them side by side and looking at the previous entry is
    // enough.
    if (k > 0 && found[k].precedence == found[k - 1].precedence && found[k].root == found[k - 1].root &&
        found[k].path == found[k - 1].path)
      continue;
    result.push_back(found[k].path);
  }
  return result;
}

std::vector<fs::path> find_hf_cache_files(const std::vector<fs::path>& roots, std::string_view repo_id,
                                          std::string_view revision, std::string_view filename) {
  std::vector<fs::path> result;
  for (const fs::path& dir : list_hf_snapshot_dirs(roots, repo_id, revision)) {
    fs::path candidate = dir / filename;
    std::error_code ec;
    const auto target = fs::status(candidate, ec);
    const bool file_like = fs::exists(target) && !fs::is_directory(target);
    // A symbolic link is reported even when its target is gone, so callers of this list also see
    // broken entries.
    if (file_like || fs::is_symlink(fs::symlink_status(candidate, ec))) result.push_back(std::move(candidate));
  }
  return result;
}

std::optional<fs::path> find_in_hf_cache(const std::vector<fs::path>& roots, std::string_view repo_id,
                                         std::string_view revision, std::string_view filename) {
  for (fs::path& candidate : find_hf_cache_files(roots, repo_id, revision, filename)) {
    std::error_code ec;
    // Follows links and takes the first candidate that leads to a regular file, passing over the
    // dangling links that find_hf_cache_files lets through.
    if (fs::is_regular_file(fs::status(candidate, ec))) return std::move(candidate);
  }
  return std::nullopt;
}

std::optional<fs::path> find_in_hf_cache(std::string_view repo_id, std::string_view revision,
                                         std::string_view filename) {
  // The roots are worked out anew on each call; for many lookups, pass a list obtained once to the
  // other overload.
  return find_in_hf_cache(hf_cache_roots(), repo_id, revision, filename);
}

}  // namespace vimse::model
