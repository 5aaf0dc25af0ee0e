#include "8_startup/startup/exit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/thread.hpp"

namespace vimse {

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_seen{false};

// Only what a signal handler may do: an atomic exchange, write, signal and raise.
void on_signal(int signal) {
  if (g_seen.exchange(true)) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);  // delivered as the handler returns: the default action ends the process
    return;
  }
  const char b = 1;
  (void)!::write(g_pipe[1], &b, 1);
}

sigset_t exit_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void hold_exit_signals() {
  const sigset_t set = exit_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void release_exit_signals() {
  const sigset_t set = exit_signal_set();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool watch_exit_signals(std::function<void()> request) {
  if (g_pipe[0] >= 0) return false;
  // Held back since the entry: without a watch they keep their default action.
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
    release_exit_signals();
    return false;
  }
  // The watcher is started while the signals are still held, so it never takes one itself.
  auto watcher = base::spawn_thread("signal-watch", 0, [request = std::move(request)] {
    char b;
    while (::read(g_pipe[0], &b, 1) < 0 && errno == EINTR) {
    }
    request();
  });
  if (!watcher) {
    release_exit_signals();
    return false;
  }
  watcher->detach();
  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // Held since the entry, or left blocked by a launcher: either would keep them from the handler
  // for good. One that is waiting reaches the handler now.
  release_exit_signals();
  return true;
}

}  // namespace vimse
