/*
 * Keeps one account's team state as JSON on disk. Reads, writes and removal take the same lock, so
 * they take turns within the process. A read parses first and checks the owner afterwards.
 */
#include "4_product/mcp/team/records/team_cache.hpp"

#include <system_error>

#include "base/fs.hpp"
#include "4_product/mcp/state.hpp"

namespace kvisl::mcp {

namespace fs = std::filesystem;

base::PoisonMutex<TeamFileLockTag>& team_file_lock() {
  static base::PoisonMutex<TeamFileLockTag> lock;
  return lock;
}

TeamCache read_team_list(const fs::path& data_dir, const std::optional<std::string>& owner) {
  TeamCache cache;
  {
    auto lock = team_file_lock().lock();
    auto text = base::read_file(data_dir / kMcpFolder / kTeamFile);
    if (!text) return {};
    auto read = base::json::from_str<TeamCache>(*text);
    if (!read) return {};
    cache = std::move(*read);
  }
  // An empty owner needs its own test: a file lacking `user_id` may parse to "", which would
  // otherwise equal it.
  if (!owner || owner->empty() || *owner != cache.user_id) return {};
  return cache;
}

std::string team_cache_text(const TeamCache& cache) { return base::json::to_string(cache); }

void write_team_cache(const fs::path& data_dir, const TeamCache& cache) {
  auto lock = team_file_lock().lock();
  (void)write_state_file(data_dir, kTeamFile, team_cache_text(cache));
}

void remove_team_cache(const fs::path& data_dir) {
  auto lock = team_file_lock().lock();
  // With an error code, a failed removal doesn't throw.
  std::error_code ignored;
  fs::remove(data_dir / kMcpFolder / kTeamFile, ignored);
}

}  // namespace kvisl::mcp
