#pragma once
// An unfinished hub download in the cache's blobs folder, the one account of it that the hub
// client, the file states and the deletion read:
//
//   blobs / <tag>.sync.part   the body, each chunk written at its own offset (holes where none is yet)
//   blobs / <tag>.sync.held   which byte ranges of it are known to be written, and whose file it is
//   blobs / <tag>.lock        held by the download that writes them
//
// Several streams write the part file at once, so its length tells nothing after a kill: only the
// ranges in the record count. A range goes into the record after its bytes were synced, so a
// range the record names is in the file; a part file without a record (or whose record does not
// read) holds nothing that counts.
//
// The record is text: the line "kvisla-hub-part 1", then "revision <r>", "file <name>",
// "size <bytes>", then one line "<begin> <end>" per range, appended as ranges become whole. A last
// line cut short by a kill is not read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace vimse::model {

inline constexpr std::string_view kHubPartSuffix = ".sync.part";
inline constexpr std::string_view kHubHeldSuffix = ".sync.held";
inline constexpr std::string_view kHubLockSuffix = ".lock";

using ByteRange = std::pair<std::uint64_t, std::uint64_t>;  // [begin, end)

struct HubPartRecord {
  std::string revision;
  std::string filename;
  std::uint64_t size = 0;
  std::vector<ByteRange> held;  // sorted, merged, each inside [0, size)

  // Adds a range, keeping `held` sorted and merged; the part past `size` is dropped.
  void add(ByteRange range);
  std::uint64_t held_bytes() const;
  bool whole() const { return held_bytes() == size; }
  // The ranges not held, in order.
  std::vector<ByteRange> missing() const;
  // The record's text as written when a download begins or stops.
  std::string text() const;
};

// The record, or none when it is missing or its head does not read (ranges that do not read end
// the reading: what follows them does not count).
std::optional<HubPartRecord> read_hub_part_record(const std::filesystem::path& held_path);

// The three paths of one content tag's download in a blobs folder.
struct HubPartPaths {
  std::filesystem::path part;
  std::filesystem::path held;
  std::filesystem::path lock;
};
HubPartPaths hub_part_paths(const std::filesystem::path& blobs, std::string_view tag);

// An unfinished download of the file found in the cache roots.
struct HubPart {
  HubPartPaths paths;
  std::uint64_t held = 0;  // the bytes its record knows
  std::uint64_t size = 0;
};

// The unfinished downloads whose record names this revision and file, in every root's repository
// folder, in root order.
std::vector<HubPart> find_hub_parts(const std::vector<std::filesystem::path>& roots, std::string_view repo_id,
                                    std::string_view revision, std::string_view filename);

// Removes a download's part file, its record and its lock file, unless a download holds the lock
// (then nothing goes, and false comes back). Sets `removed` when a file went.
base::Result<bool, std::error_code> remove_hub_part(const HubPartPaths& paths, bool& removed);

}  // namespace vimse::model
