#pragma once
// The wake-up channel of the sync thread "kvisla-synk" (its body is 4_product/mcp/sync_thread/):
// the interface through which the meeting store and the access switches, below the thread, ask
// for a cycle. The start-up fills the slot once; a nudge before that, or after the thread ended,
// reaches nobody and is dropped.
#include <optional>

#include "base/channel.hpp"
#include "base/poison.hpp"

namespace kvisl::mcp {

struct McpSyncWake {};

base::PoisonMutex<std::optional<base::Sender<McpSyncWake>>>& mcp_sync_sender();

// Wakes the minutes sync once; does nothing before its worker has started.
void nudge_mcp_sync();

}  // namespace kvisl::mcp
