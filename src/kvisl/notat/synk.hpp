#pragma once
// The notes sync's wake-up channel and its worker, "kvisla-notater", filled once by the start-up.
#include <optional>

#include "channel.hpp"
#include "poison.hpp"

namespace shell {
class App;
}

namespace kvisl::notat {

struct NotesWake {};

base::PoisonMutex<std::optional<base::Sender<NotesWake>>>& notes_sync_sender();

// The worker's body: syncs the notes with the account when woken, until the channel closes.
// Notes and accounts are not in this program yet, so there is nothing to sync.
void notes_sync_loop(shell::App& app, base::Receiver<NotesWake> wake);

}  // namespace kvisl::notat
