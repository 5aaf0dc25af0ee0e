#pragma once
// The minutes sync's wake-up channel and its worker, "kvisla-synk". The start-up fills the slot
// once; a nudge before that, or after the worker ended, reaches nobody and is dropped.
#include <optional>

#include "channel.hpp"
#include "poison.hpp"

namespace shell {
class App;
}

namespace kvisl::mcp {

struct McpSyncWake {};

base::PoisonMutex<std::optional<base::Sender<McpSyncWake>>>& mcp_sync_sender();

// Wakes the minutes sync once; does nothing before its worker has started.
void nudge_mcp_sync();

// The worker's body: one minutes sync per wake-up until the channel closes. The team sharing it
// uploads to is not in this program yet, so a wake-up has nothing to send.
void mcp_sync_loop(shell::App& app, base::Receiver<McpSyncWake> wake);

}  // namespace kvisl::mcp
