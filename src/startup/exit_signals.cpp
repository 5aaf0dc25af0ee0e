#include "startup/exit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "thread.hpp"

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

}  // namespace

bool watch_exit_signals(std::function<void()> request) {
  if (g_pipe[0] >= 0) return false;
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) return false;
  auto watcher = base::spawn_thread("signal-watch", 0, [request = std::move(request)] {
    char b;
    while (::read(g_pipe[0], &b, 1) < 0 && errno == EINTR) {
    }
    request();
  });
  if (!watcher) return false;
  watcher->detach();
  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A launcher may have left them blocked, which would keep them from the handler for good.
  sigset_t exit_signals;
  sigemptyset(&exit_signals);
  sigaddset(&exit_signals, SIGINT);
  sigaddset(&exit_signals, SIGTERM);
  ::pthread_sigmask(SIG_UNBLOCK, &exit_signals, nullptr);
  return true;
}

}  // namespace vimse
