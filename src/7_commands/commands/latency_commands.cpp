// The latency summary of this run's recent dictations. Safe side by side: it only reads a copy of the
// records, taken under their lock.
#include "7_commands/commands/command_table.hpp"
#include "2_tools/latency/summary_json.hpp"

namespace vimse::commands {

namespace {

kvisl::LatencySummary get_latency_summary() { return kvisl::summarize_timelines(kvisl::recent_timelines()); }

}  // namespace

void register_group(CommandTable& t, group::latency) {
  t.immediate<&get_latency_summary>(
      "get_latency_summary",
      " The content-free latency summary for the \"Diagnostikk\" view and its \"Kopier sammendrag\" button.");
}

}  // namespace vimse::commands
