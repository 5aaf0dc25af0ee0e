/*
 * Keeps the process-wide sending end in a function-local static, built on first use, and sends
 * each nudge through it.
 */
#include "4_product/mcp/sync_wake.hpp"

#include "2_tools/dict_store/worker_loop.hpp"

namespace kvisl::mcp {

base::PoisonMutex<std::optional<base::Sender<McpSyncWake>>>& mcp_sync_sender() {
  static base::PoisonMutex<std::optional<base::Sender<McpSyncWake>>> sender;
  return sender;
}

void nudge_mcp_sync() { nudge_worker(mcp_sync_sender(), McpSyncWake{}); }

}  // namespace kvisl::mcp
