#pragma once
// The shared task runtime: worker threads that run tasks, a pool of threads for blocking work,
// and sleeps on an injectable clock. A task is a coroutine (Task<T>) or a plain callable run as
// one step; it holds a worker only while it runs, never while it waits.
//
//   base::Task<std::size_t> count_words(base::Runtime& rt, std::filesystem::path file) {
//     co_await base::sleep_for(std::chrono::milliseconds(200));       // on the runtime's clock
//     auto text = co_await rt.spawn_blocking([file] { return read_file(file); });
//     if (!text) co_return 0;                                          // JoinError: failed or aborted
//     co_return split_words(*text).size();
//   }
//   base::JoinHandle<std::size_t> h = rt.spawn(count_words(rt, path));  // dropped: the task goes on
//   h.abort();                                                          // ends at its next await
//   base::Result<std::size_t, base::JoinError> n = std::move(h).wait();  // or co_await std::move(h)
//
// A task or blocking job that ends with an exception is handed to the crash hook (which withholds
// the message) and joins as JoinError::Failed, whose text is kTaskFailedText. Abort is cooperative:
// an aborted task unwinds from its next await (destructors run), and joins as JoinError::Aborted.
// A blocking job that already runs is not stopped; its result is dropped.
//
// Asio stays behind Runtime::Impl; this header is light.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"

namespace base {

inline constexpr std::string_view kTaskFailedText = "internal error in a task";
inline constexpr std::string_view kTaskAbortedText = "task was aborted";

struct JoinError {
  enum class Kind : std::uint8_t { Failed, Aborted };
  Kind kind = Kind::Failed;
  // kTaskFailedText or kTaskAbortedText: an exception's message never leaves the crash hook.
  std::string_view text() const { return kind == Kind::Failed ? kTaskFailedText : kTaskAbortedText; }
  friend bool operator==(const JoinError&, const JoinError&) = default;
};

// Thrown at an await of an aborted task to unwind it. Not a std::exception, so that a handler for
// those lets it pass; a task must not swallow it.
struct TaskAborted {};

template <class T = void>
class Task;
template <class T>
class JoinHandle;
class Runtime;

namespace detail {

struct TaskContext;
struct Suspension;
using SuspensionPtr = std::shared_ptr<Suspension>;

// The running task's suspension on `handle`; null when the task has been aborted (it must then
// not suspend, and end_suspend throws). Outside a task: a programming fault.
SuspensionPtr begin_suspend(std::coroutine_handle<> handle);
// Resumes the suspended task on a worker; only the first wake of a suspension counts.
void wake(const SuspensionPtr& suspension);
// After the task resumed: throws TaskAborted when an abort woke it (or it never suspended).
void end_suspend(const SuspensionPtr& suspension);
// The runtime of the task running on this thread, or null.
Runtime* current_runtime();

// A task's result slot with its waiters: threads block on `changed`, tasks suspend in `waiters`.
struct JoinCore {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::vector<SuspensionPtr> waiters;
  std::function<void()> abort;  // set once before the handle is handed out

  // Under no lock: marks done (the caller set the result under `mutex` first) and wakes everyone.
  void wake_all();
};

template <class T>
struct JoinState : JoinCore {
  std::optional<Result<T, JoinError>> result;

  void finish(Result<T, JoinError> value) {
    {
      std::lock_guard lock(mutex);
      if (done) return;
      result.emplace(std::move(value));
      done = true;
    }
    wake_all();
  }
};

template <class T>
struct TaskPromiseBase {
  std::exception_ptr error;
  std::coroutine_handle<> continuation;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto next = h.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() { error = std::current_exception(); }
};

template <class T>
struct TaskPromise : TaskPromiseBase<T> {
  std::optional<T> value;
  Task<T> get_return_object();
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct TaskPromise<void> : TaskPromiseBase<void> {
  Task<void> get_return_object();
  void return_void() {}
};

// The coroutine that drives one spawned task: it awaits the task, fills the join state and frees
// itself at its end.
struct RootTask {
  struct promise_type {
    std::shared_ptr<TaskContext> context;
    RootTask get_return_object() { return RootTask{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      void await_suspend(std::coroutine_handle<promise_type> h) noexcept;
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() noexcept { std::terminate(); }  // run_root catches everything
  };
  std::coroutine_handle<promise_type> handle;
};

void report_task_failure();

template <class T>
RootTask run_root(Task<T> task, std::shared_ptr<JoinState<T>> state) {
  std::optional<Result<T, JoinError>> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      outcome.emplace();
    } else {
      outcome.emplace(co_await std::move(task));
    }
  } catch (const TaskAborted&) {
    outcome.emplace(err(JoinError{JoinError::Kind::Aborted}));
  } catch (...) {
    report_task_failure();
    outcome.emplace(err(JoinError{JoinError::Kind::Failed}));
  }
  state->finish(std::move(*outcome));
}

template <class F>
using CallResult = std::invoke_result_t<F&>;

template <class R>
struct is_task : std::false_type {};
template <class T>
struct is_task<Task<T>> : std::true_type {
  using value_type = T;
};

// The value type of what a task body yields: Task<T> -> T, R -> R.
template <class R>
struct task_value {
  using type = R;
};
template <class T>
struct task_value<Task<T>> {
  using type = T;
};

}  // namespace detail

// A lazily started coroutine that one awaiter awaits once (co_await std::move(task)). A task that
// is never awaited or spawned never runs.
template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using value_type = T;

  Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  struct Awaiter {
    std::coroutine_handle<promise_type> handle;
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
      handle.promise().continuation = caller;
      return handle;
    }
    T await_resume() {
      auto& p = handle.promise();
      if (p.error) std::rethrow_exception(p.error);
      if constexpr (!std::is_void_v<T>) return std::move(*p.value);
    }
  };
  Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

 private:
  friend struct detail::TaskPromise<T>;
  explicit Task(std::coroutine_handle<promise_type> h) : handle_(h) {}
  std::coroutine_handle<promise_type> handle_;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
}  // namespace detail

// The handle of a spawned task or blocking job. Move-only; dropping it detaches (the work goes on).
template <class T>
class JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> state) : state_(std::move(state)) {}

  // Asks the task to end at its next await (a blocking job that has not started does not run).
  void abort() const {
    if (state_ && state_->abort) state_->abort();
  }
  bool is_finished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->done;
  }

  // Blocks the calling thread until the work ends. Not from a task: it would hold its worker.
  Result<T, JoinError> wait() && {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->done; });
    return std::move(*state_->result);
  }
  // As wait(), giving up at the deadline on `clock`; none on time-out (the handle stays usable).
  std::optional<Result<T, JoinError>> wait_until(const Clock& clock, Instant deadline) & {
    std::unique_lock lock(state_->mutex);
    if (!clock.wait_until(lock, state_->changed, deadline, [&] { return state_->done; })) return std::nullopt;
    return std::move(*state_->result);
  }

  struct Awaiter {
    std::shared_ptr<detail::JoinState<T>> state;
    detail::SuspensionPtr suspension;
    bool never_suspended = true;
    bool await_ready() noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) {
      auto keep = state;  // the lock below must outlive a wake on another thread
      std::lock_guard lock(keep->mutex);
      if (keep->done) return false;
      auto s = detail::begin_suspend(h);
      if (!s) return false;
      suspension = s;
      never_suspended = false;
      keep->waiters.push_back(std::move(s));
      return true;
    }
    Result<T, JoinError> await_resume() {
      if (!never_suspended) detail::end_suspend(suspension);
      std::lock_guard lock(state->mutex);
      if (!state->done) detail::end_suspend(nullptr);  // aborted before it could wait
      return std::move(*state->result);
    }
  };
  // Inside a task: waits without holding a worker.
  Awaiter operator co_await() && { return Awaiter{std::move(state_), nullptr}; }

 private:
  std::shared_ptr<detail::JoinState<T>> state_;
};

struct RuntimeOptions {
  // Threads that run tasks; 0: the number of processors, at least 2 and at most 8.
  std::size_t workers = 0;
  // Threads for blocking work are started as queued jobs outnumber the idle ones, up to this
  // many, and kept until shutdown.
  std::size_t max_blocking = 64;
  // Sleeps read this clock; null: the system's.
  const Clock* clock = nullptr;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  // Shuts down (see shutdown()).
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  const Clock& clock() const;

  // Starts the task on a worker. After shutdown the handle joins as aborted at once.
  template <class T>
  JoinHandle<T> spawn(Task<T> task) {
    auto state = std::make_shared<detail::JoinState<T>>();
    detail::RootTask root = detail::run_root(std::move(task), state);
    if (!start(root.handle, *state)) {
      root.handle.destroy();
      state->finish(err(JoinError{JoinError::Kind::Aborted}));
    }
    return JoinHandle<T>(std::move(state));
  }
  // A callable: one returning Task<T> is awaited in the task it starts, any other runs as one step.
  // The callable is kept with the task, so a lambda's captures live as long as the task.
  template <class F>
    requires(!detail::is_task<std::decay_t<F>>::value)
  auto spawn(F&& f) {
    using R = detail::CallResult<std::decay_t<F>>;
    return spawn(own<std::decay_t<F>, R>(std::forward<F>(f)));
  }

  // Runs the callable on the blocking pool. After shutdown the handle joins as aborted at once.
  template <class F>
  JoinHandle<detail::CallResult<std::decay_t<F>>> spawn_blocking(F&& f) {
    using R = detail::CallResult<std::decay_t<F>>;
    auto state = std::make_shared<detail::JoinState<R>>();
    auto phase = std::make_shared<std::atomic<int>>(0);  // 0 queued, 1 running, 2 aborted
    state->abort = [weak = std::weak_ptr<detail::JoinState<R>>(state), phase] {
      int queued = 0;
      if (!phase->compare_exchange_strong(queued, 2)) return;
      if (auto s = weak.lock()) s->finish(err(JoinError{JoinError::Kind::Aborted}));
    };
    std::function<void()> job = [state, phase, fn = std::forward<F>(f)]() mutable {
      int queued = 0;
      if (!phase->compare_exchange_strong(queued, 1)) return;
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          state->finish({});
        } else {
          state->finish(fn());
        }
      } catch (...) {
        detail::report_task_failure();
        state->finish(err(JoinError{JoinError::Kind::Failed}));
      }
    };
    if (!submit_blocking(std::move(job), state->abort)) state->abort();
    return JoinHandle<R>(std::move(state));
  }

  // Aborts every task, waits until each has ended (a task busy outside an await delays this),
  // stops the workers, drops blocking jobs that have not started (as aborted) and waits for the
  // running ones. Later spawns are refused. Idempotent.
  void shutdown();

  // Tasks spawned and not yet ended.
  std::size_t live_tasks() const;
  // Sleeps registered and not yet due; a test waits for a task to reach its sleep before it
  // moves a manual clock on.
  std::size_t pending_sleeps() const;
  void wait_for_sleeps(std::size_t n) const;

  struct Impl;

 private:
  template <class F, class R>
  static Task<typename detail::task_value<R>::type> own(F f) {
    if constexpr (detail::is_task<R>::value) {
      co_return co_await f();
    } else if constexpr (std::is_void_v<R>) {
      f();
      co_return;
    } else {
      co_return f();
    }
  }

  // False after shutdown: the root has not run.
  bool start(std::coroutine_handle<detail::RootTask::promise_type> root, detail::JoinCore& join);
  // False after shutdown. `drop` ends a job that shutdown takes off the queue.
  bool submit_blocking(std::function<void()> job, std::function<void()> drop);

  std::unique_ptr<Impl> impl_;
};

// The process's shared runtime on the system clock; created on first use, never destroyed
// (shutdown() ends its tasks when the application ends).
Runtime& shared_runtime();

namespace detail {
struct SleepAwaiter {
  Runtime* runtime;
  Instant deadline;
  SuspensionPtr suspension;
  bool await_ready() noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> h);
  void await_resume() { end_suspend(suspension); }
};
}  // namespace detail

// Inside a task: suspends until the runtime's clock reaches the deadline (monotonic) or has moved
// on by `d`, without holding a worker.
detail::SleepAwaiter sleep_until(Instant deadline);
detail::SleepAwaiter sleep_for(Nanos d);

}  // namespace base
