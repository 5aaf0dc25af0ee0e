/*
 * Keeps the on-disk account of unfinished hub downloads: it writes a record of byte ranges as
 * text, reads it back, looks for such records in the cache roots and removes a download's files.
 * Every range read from disk passes through add, so a record has the same sorted, merged form
 * whether it was read or built in memory, and held_bytes and missing depend on that form. The
 * search starts from the record files, because a part file alone cannot say what it holds. Removal
 * goes by the lock file, which tells whether a download is still at work.
 */
#include "3_managers/model/hub_part.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "3_managers/model/hf_cache.hpp"
#include "base/decimal.hpp"
#include "base/fs.hpp"
#include "base/unique_fd.hpp"

namespace vimse::model {

namespace fs = std::filesystem;

namespace {

// A record with any other first line is refused whole, so changing this text makes the records
// already on disk unreadable and their downloads count as nothing held.
constexpr std::string_view kRecordHead = "kvisla-hub-part 1";
// A record is a few lines per chunk of a file of gigabytes; anything far larger is not one.
constexpr std::size_t kRecordLimit = 4 * 1024 * 1024;

// A number of the record, as the base's one reader of decimal numbers reads it.
std::optional<std::uint64_t> record_number(std::string_view s) {
  const auto n = base::parse_decimal_u64(s);
  if (!n) return std::nullopt;
  return *n;
}

// The whole lines of the text; a last line without its line break was cut short.
std::vector<std::string_view> whole_lines(std::string_view text) {
  // The lines are views into the text, which must outlive them. "a\nb\nc" gives "a" and "b".
  std::vector<std::string_view> lines;
  while (true) {
    const auto nl = text.find('\n');
    if (nl == std::string_view::npos) return lines;
    lines.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
}

// Exactly the name and one space must open the line: for "size", "size 10" gives "10", while
// "sizes 10" and a bare "size" give none. Everything after that space is the value, so a file name
// may contain spaces.
std::optional<std::string_view> field(std::string_view line, std::string_view name) {
  if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ' ') return std::nullopt;
  return line.substr(name.size() + 1);
}

}  // namespace

// Set `size` before the first call, since clipping against a size of 0 drops every range. Empty
// and reversed ranges are ignored.
void HubPartRecord::add(ByteRange range) {
  range.second = std::min(range.second, size);
  if (range.first >= range.second) return;
  held.push_back(range);
  std::sort(held.begin(), held.end());
  std::vector<ByteRange> merged;
  for (const ByteRange& r : held) {
    // With <= ranges that only touch are joined too: [0, 100) and [200, 300) become one [0, 300)
    // once [100, 200) arrives. The max keeps the longer end when a range lies inside the one
    // before it.
    if (!merged.empty() && r.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  held = std::move(merged);
}

// A plain sum is right only because merged ranges never overlap; otherwise shared bytes would
// count twice.
std::uint64_t HubPartRecord::held_bytes() const {
  std::uint64_t n = 0;
  for (const auto& [begin, end] : held) n += end - begin;
  return n;
}

std::vector<ByteRange> HubPartRecord::missing() const {
  std::vector<ByteRange> out;
  // The end of the last held range seen. With size 1000 and [0, 100), [300, 400) held, the gaps
  // are [100, 300) and, from the check after the loop, [400, 1000).
  std::uint64_t at = 0;
  for (const auto& [begin, end] : held) {
    if (begin > at) out.emplace_back(at, begin);
    at = end;
  }
  if (at < size) out.emplace_back(at, size);
  return out;
}

std::string HubPartRecord::text() const {
  std::string out = fmt::format("{}\nrevision {}\nfile {}\nsize {}\n", kRecordHead, revision, filename, size);
  for (const auto& [begin, end] : held) out += fmt::format("{} {}\n", begin, end);
  return out;
}

std::optional<HubPartRecord> read_hub_part_record(const fs::path& held_path) {
  auto text = base::read_file(held_path, kRecordLimit);
  if (!text) return std::nullopt;
  const auto lines = whole_lines(*text);
  if (lines.size() < 4 || lines[0] != kRecordHead) return std::nullopt;
  const auto revision = field(lines[1], "revision");
  const auto filename = field(lines[2], "file");
  const auto size_text = field(lines[3], "size");
  const auto size = size_text ? record_number(*size_text) : std::nullopt;
  if (!revision || !filename || !size) return std::nullopt;
  HubPartRecord record{std::string(*revision), std::string(*filename), *size, {}};
  for (std::size_t i = 4; i < lines.size(); ++i) {
    const auto space = lines[i].find(' ');
    if (space == std::string_view::npos) break;
    const auto begin = record_number(lines[i].substr(0, space));
    const auto end = record_number(lines[i].substr(space + 1));
    // A range reaching past the size is refused here, not clipped as add would do: with size 100,
    // "50 120" ends the reading, and the ranges before it still count.
    if (!begin || !end || *begin >= *end || *end > *size) break;
    record.add({*begin, *end});
  }
  return record;
}

HubPartPaths hub_part_paths(const fs::path& blobs, std::string_view tag) {
  const std::string t(tag);
  return {blobs / (t + std::string(kHubPartSuffix)), blobs / (t + std::string(kHubHeldSuffix)),
          blobs / (t + std::string(kHubLockSuffix))};
}

std::vector<HubPart> find_hub_parts(const std::vector<fs::path>& roots, std::string_view repo_id,
                                    std::string_view revision, std::string_view filename) {
  std::vector<HubPart> out;
  for (const fs::path& root : roots) {
    const fs::path blobs = root / hf_repo_folder_name(repo_id) / "blobs";
    std::error_code ec;
    // A root without this repository's blobs folder sets the error code, so the loop is skipped
    // and the next root is tried.
    fs::directory_iterator it(blobs, ec), end;
    std::vector<fs::path> records;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() > kHubHeldSuffix.size() && name.ends_with(kHubHeldSuffix)) records.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the result the same from run to run.
    std::sort(records.begin(), records.end());
    for (const fs::path& held : records) {
      const auto record = read_hub_part_record(held);
      if (!record || record->revision != revision || record->filename != filename) continue;
      const std::string name = held.filename().string();
      // The tag is the record's file name without its suffix, so "abc.sync.held" leads back to the
      // part and lock files of "abc".
      HubPart part{hub_part_paths(blobs, std::string_view(name).substr(0, name.size() - kHubHeldSuffix.size())),
                   record->held_bytes(), record->size};
      out.push_back(std::move(part));
    }
  }
  return out;
}

base::Result<bool, std::error_code> remove_hub_part(const HubPartPaths& paths, bool& removed) {
  errno = 0;
  base::UniqueFd lock(::open(paths.lock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  // Without a lock file there is nothing to wait for, and the removal goes on unlocked. A symbolic
  // link at that path is an error because of O_NOFOLLOW.
  if (lock.get() < 0 && errno != ENOENT) return base::err(std::error_code(errno, std::generic_category()));
  if (lock.get() >= 0 && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;  // a download writes it now
    return base::err(std::error_code(errno, std::generic_category()));
  }
  // The lock file goes last and while it is held: a download that takes it afterwards finds it
  // gone from its path and takes a new one (hub_client.cpp).
  for (const fs::path* path : {&paths.part, &paths.held, &paths.lock}) {
    std::error_code ec;
    // A file that is already gone is no failure. Any other error ends the loop with the later
    // files still in place, and `removed` may by then be true, so it has meaning beside an error
    // too.
    if (fs::remove(*path, ec)) removed = true;
    else if (ec && ec != std::errc::no_such_file_or_directory) return base::err(ec);
  }
  return true;
}

}  // namespace vimse::model
