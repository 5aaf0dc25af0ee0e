#pragma once
// The team page's and the meetings page's folder commands: the kept team folders with colleagues'
// minutes, the same after a fresh fetch, and the user's own meeting folders. Tasks of the runtime
// that never reject: whatever fails, the page gets a list, possibly empty.
#include <vector>

#include "4_product/mcp/team/records/team_cache.hpp"
#include "4_product/mote/folders.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}

namespace kvisl::mcp {

// The kept answer, without network; the file work on the blocking pool.
base::Task<TeamListe> kvisl_team_list(shell::App& app);
// A refresh; when it fails, the kept answer.
base::Task<TeamListe> kvisl_team_oppdater(shell::App& app);
// The folders of the meeting store's folder file in their listing order.
base::Task<std::vector<mote::Mappe>> kvisl_mapper_list(shell::App& app);

}  // namespace kvisl::mcp
