#pragma once
// The four synchronisation workers of the product layer: each gets an unbounded wake-up channel
// whose sending end goes into its process-wide slot, and a thread that owns the receiving end.
// The slot is filled once per process; a later start leaves it and starts no second worker.
#include <optional>
#include <string>
#include <utility>

#include "base/channel.hpp"
#include "base/log.hpp"
#include "base/poison.hpp"
#include "base/thread.hpp"

namespace shell {
class App;
}

namespace vimse {

inline constexpr std::size_t kProductThreadStack = std::size_t{2} << 20;

// True when this call filled the slot (and tried to start the thread). A thread that cannot
// start is logged as a warning and dropped; its receiving end goes with it, so later wake-ups
// reach nobody.
template <class Wake, class Body>
bool start_sync_worker(base::PoisonMutex<std::optional<base::Sender<Wake>>>& slot, std::string name, Body body) {
  auto [sender, receiver] = base::make_channel<Wake>();
  {
    auto held = slot.lock();
    if (held->has_value()) return false;
    *held = std::move(sender);
  }
  auto thread = base::spawn_thread(name, kProductThreadStack,
                                   [body = std::move(body), receiver = std::move(receiver)]() mutable {
                                     body(std::move(receiver));
                                   });
  if (thread) {
    thread->detach();
  } else {
    base::log::warn("vimse_app_lib", "The worker {} could not start: {}", name, thread.error().message());
  }
  return true;
}

// "kvisla-synk", "kvisla-ordliste", "kvisla-bedrift-ordliste" and "kvisla-notater", with the
// MCP migration's place between the first and the second left to the caller.
void start_mcp_sync_worker(shell::App& app);
void start_word_list_workers(shell::App& app);
void start_notes_sync_worker(shell::App& app);

}  // namespace vimse
