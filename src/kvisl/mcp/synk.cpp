/*
 * Holds one process-wide sender behind a mutex; a nudge locks it and sends if it is filled.
 */
#include "kvisl/mcp/synk.hpp"

namespace kvisl::mcp {

base::PoisonMutex<std::optional<base::Sender<McpSyncWake>>>& mcp_sync_sender() {
  static base::PoisonMutex<std::optional<base::Sender<McpSyncWake>>> sender;
  return sender;
}

void nudge_mcp_sync() {
  auto sender = mcp_sync_sender().lock();
  if (*sender) (void)(*sender)->send(McpSyncWake{});
}

}  // namespace kvisl::mcp
