/*
 * Holds the process's one wake-up sender and a worker that takes wakes until the channel closes.
 */
#include "kvisl/notat/synk.hpp"

namespace kvisl::notat {

base::PoisonMutex<std::optional<base::Sender<NotesWake>>>& notes_sync_sender() {
  static base::PoisonMutex<std::optional<base::Sender<NotesWake>>> sender;
  return sender;
}

void notes_sync_loop(shell::App&, base::Receiver<NotesWake> wake) {
  while (wake.recv()) {
  }
}

}  // namespace kvisl::notat
