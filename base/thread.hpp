#pragma once
// Named threads, the crash hook and fatal start-up invariants.
//
// A thread started here carries its full name in a thread-local (the OS keeps only 15 bytes on
// Linux). An exception that escapes its function is handed to the panic hook, and the thread ends.
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace base {

// The full name of the calling thread: the name given to spawn_thread or set_current_thread_name,
// "main" for the process's first thread, "<unnamed>" otherwise.
const std::string& current_thread_name();
void set_current_thread_name(std::string name);

// The name the operating system shows for a thread of this full name, at most 15 bytes. A name
// that fits stays whole; a longer one shortens its leading words ("-" or "_" apart) to their first
// letters, first word first, until it fits, so that "vimse-recorder-delivery" and
// "vimse-recorder-device" still differ ("v-r-delivery", "v-r-device"); what is still too long is
// cut at 15 bytes.
std::string os_thread_name(std::string_view name);

// What a thread runs: any callable without arguments, move-only ones too (a lambda that owns a
// receiver or a unique_ptr), called once.
class ThreadBody {
 public:
  ThreadBody() = default;
  template <class F>
    requires(!std::same_as<std::decay_t<F>, ThreadBody> && std::invocable<std::decay_t<F>&>)
  ThreadBody(F&& fn) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(fn))) {}
  ThreadBody(ThreadBody&&) noexcept = default;
  ThreadBody& operator=(ThreadBody&&) noexcept = default;

  explicit operator bool() const { return impl_ != nullptr; }
  void operator()() { impl_->run(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F&& f) : fn(std::move(f)) {}
    explicit Impl(const F& f) : fn(f) {}
    void run() override { std::invoke(fn); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

class Thread {
 public:
  Thread() = default;
  Thread(Thread&& o) noexcept;
  Thread& operator=(Thread&& o) noexcept;
  Thread(const Thread&) = delete;
  // A joinable thread that is dropped is detached, never joined: a hung thread must not hang its owner.
  ~Thread();

  bool joinable() const { return state_ != nullptr; }
  void join();
  void detach();
  // True once the thread's function has returned (or thrown).
  bool finished() const;
  const std::string& name() const;

  struct State;  // shared with the running thread

 private:
  friend Result<Thread, std::error_code> spawn_thread(std::string, std::size_t, ThreadBody);
  std::shared_ptr<State> state_;
};

// Every thread of the program starts here, so that a panic on any of them reaches the hook.
// stack_size 0 keeps the system default. Fails only when the OS refuses the thread; the body is
// then dropped unrun.
Result<Thread, std::error_code> spawn_thread(std::string name, std::size_t stack_size, ThreadBody body);

// What a panic reports. The message is kept for the default hook only; the application's hook
// logs its length, never its text.
struct PanicInfo {
  std::string thread;
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
  std::string message;
};

// A programming fault with its place; escaping a thread it becomes a panic with that location.
class Panic : public std::runtime_error {
 public:
  Panic(std::string message, std::source_location loc) : std::runtime_error(std::move(message)), loc_(loc) {}
  const std::source_location& where() const { return loc_; }

 private:
  std::source_location loc_;
};

[[noreturn]] void panic(std::string message, std::source_location loc = std::source_location::current());

using PanicHook = std::function<void(const PanicInfo&)>;
// Installs a hook and returns the previous one (which the new hook may call).
PanicHook set_panic_hook(PanicHook hook);
// Runs the installed hook for an exception caught at a thread's edge.
void report_panic(const std::exception_ptr& error);
void report_panic(const PanicInfo& info);

// The crash hook's own log line, shared by every hook that withholds the message.
std::string panic_log_line(const PanicInfo& info);

// Ends the process with exit code 101 after printing the message to standard error: a start-up
// invariant that cannot be met.
[[noreturn]] void fatal_startup(std::string_view message);

}  // namespace base
