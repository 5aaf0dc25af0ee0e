/*
 * Runs named pthreads and sends an exception that escapes a thread's body to one process-wide
 * hook. The handle and the running thread share one state object, so either may let go first. The
 * full name lives in a thread-local slot, which the panic report reads on the thread that failed.
 * The hook sits behind a mutex that is held for swapping or copying it, not while it runs.
 */
#include "base/thread.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/core.h>

#include "base/unicode.hpp"
#include "base/log.hpp"


namespace base {
namespace {

std::string& thread_name_slot() {
  // The process's first thread initialises its slot before any other thread exists.
  thread_local std::string name = "<unnamed>";
  return name;
}

// Constructed during static initialisation, so only the slot of the thread doing that work gets
// this name.
struct MainThreadNamer {
  MainThreadNamer() { thread_name_slot() = "main"; }
} main_thread_namer;

std::mutex hook_mutex;

void default_hook(const PanicInfo& info) {
  std::fprintf(stderr, "thread '%s' panicked at %s:%u:%u:\n%s\n", info.thread.c_str(), info.file.c_str(),
               info.line, info.column, info.message.c_str());
}

PanicHook& hook_slot() {
  static PanicHook hook = default_hook;
  return hook;
}

}  // namespace

void must_failed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "MUST failed: %s at %s:%d\n", expr, file, line);
  std::abort();
}

const std::string& current_thread_name() { return thread_name_slot(); }

std::string os_thread_name(std::string_view name) {
  constexpr std::size_t kLimit = 15;
  std::string out(name);
  // One leading word a pass; the last word is never shortened.
  std::size_t word = 0;
  // "vimse-recorder-delivery" has 23 bytes: the first pass leaves "v-recorder-delivery" (19) with
  // `word` at 2, the second "v-r-delivery" (12), which ends the loop. An empty word, as between
  // two separators, erases nothing and the scan moves on by one.
  while (out.size() > kLimit) {
    const std::size_t end = out.find_first_of("-_", word);
    if (end == std::string::npos) break;
    const std::size_t first = unicode::truncate_chars(std::string_view(out).substr(word, end - word), 1).size();
    out.erase(word + first, end - word - first);
    word += first + 1;
  }
  return out.substr(0, unicode::char_boundary_floor(out, std::min(out.size(), kLimit)));
}

void set_current_thread_name(std::string name) {
  // Linux refuses a name above 15 bytes, so the OS gets the short form. This must come before the
  // move below, which empties `name`.
  pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
  thread_name_slot() = std::move(name);
}

struct Thread::State {
  std::string name;
  ThreadBody fn;
  pthread_t handle{};
  std::atomic<bool> finished{false};
};

Thread::Thread(Thread&& o) noexcept : state_(std::move(o.state_)) {}
Thread& Thread::operator=(Thread&& o) noexcept {
  // Without this check a self-move would detach the thread and lose its handle.
  if (this != &o) {
    detach();
    state_ = std::move(o.state_);
  }
  return *this;
}
Thread::~Thread() { detach(); }

void Thread::join() {
  if (!state_) return;
  pthread_join(state_->handle, nullptr);
  // Dropping the state makes a second join, or the destructor's detach, a no-op.
  state_.reset();
}

void Thread::detach() {
  if (!state_) return;
  pthread_detach(state_->handle);
  state_.reset();
}

// A handle without state counts as finished, even if it was detached from a thread that still
// runs.
bool Thread::finished() const { return !state_ || state_->finished.load(); }

const std::string& Thread::name() const {
  static const std::string empty;
  return state_ ? state_->name : empty;
}

namespace {
void* thread_entry(void* arg) {
  // The state stays alive while the thread runs, even when the handle was dropped.
  auto* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
  std::shared_ptr<Thread::State> state = std::move(*holder);
  delete holder;
  set_current_thread_name(state->name);
  try {
    state->fn();
  } catch (...) {
    report_panic(std::current_exception());
  }
  // The body and its captures are destroyed before the flag is set, so whoever sees `finished()`
  // true knows they are gone.
  state->fn = ThreadBody();
  state->finished.store(true);
  return nullptr;
}
}  // namespace

Result<Thread, std::error_code> spawn_thread(std::string name, std::size_t stack_size, ThreadBody body) {
  auto state = std::make_shared<Thread::State>();
  state->name = std::move(name);
  state->fn = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size != 0) {
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    if (rc != 0) {
      pthread_attr_destroy(&attr);
      return err(std::error_code(rc, std::generic_category()));
    }
  }
  // pthread_create passes one raw pointer, so a heap-held shared_ptr carries the new thread's
  // share. The thread deletes it once started; if creation fails, it is deleted here.
  auto* holder = new std::shared_ptr<Thread::State>(state);
  int rc = pthread_create(&state->handle, &attr, thread_entry, holder);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete holder;
    return err(std::error_code(rc, std::generic_category()));
  }
  Thread t;
  t.state_ = std::move(state);
  return t;
}

void panic(std::string message, std::source_location loc) { throw Panic(std::move(message), loc); }

PanicHook set_panic_hook(PanicHook hook) {
  std::lock_guard lock(hook_mutex);
  PanicHook previous = std::move(hook_slot());
  hook_slot() = std::move(hook);
  return previous;
}

void report_panic(const PanicInfo& info) {
  // The hook is copied under the lock and called after it is released, so it may itself call
  // set_panic_hook without deadlocking.
  PanicHook hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = hook_slot();
  }
  if (hook) hook(info);
}

void report_panic(const std::exception_ptr& error) {
  PanicInfo info;
  info.thread = current_thread_name();
  info.file = "<unknown>";
  try {
    // `error` must hold an exception. Panic is caught before its base std::exception, or its
    // location would be lost; for other types line and column stay 0.
    std::rethrow_exception(error);
  } catch (const Panic& p) {
    info.file = p.where().file_name();
    info.line = p.where().line();
    info.column = p.where().column();
    info.message = p.what();
  } catch (const std::exception& e) {
    info.message = e.what();
  } catch (...) {
    info.message = "unknown exception";
  }
  report_panic(info);
}

std::string panic_log_line(const PanicInfo& info) {
  return fmt::format("panic in thread '{}' at {}:{}:{} ({} byte message withheld)", info.thread, info.file,
                     info.line, info.column, info.message.size());
}

void fatal_startup(std::string_view message) {
  // A string_view need not end in a NUL, hence the explicit length.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  // Other threads may be running: no destructors under them.
  exit_process(101);
}

}  // namespace base
