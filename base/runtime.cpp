/*
 * Runs spawned coroutines on worker threads that share one asio queue. A task that waits records a
 * Suspension in its TaskContext; a timer, a finished join or an abort then competes to set the
 * suspension's fired flag, and the winner posts the coroutine back to the queue. One thread serves
 * deadlines from a heap, and a separate pool, grown on demand, runs blocking jobs. Shutdown
 * depends on the map of live tasks: it refuses new ones, aborts those it finds, waits for the map
 * to empty and then stops timers, workers and blocking threads in that order.
 */
#include "base/runtime.hpp"
#include "base/timed_join.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <algorithm>
#include <deque>
#include <thread>
#include <unordered_map>

#include <fmt/core.h>

#include "base/thread.hpp"

namespace base {

namespace detail {

struct TaskContext : std::enable_shared_from_this<TaskContext> {
  Runtime::Impl* impl = nullptr;
  Runtime* runtime = nullptr;
  std::mutex mutex;
  bool abort_requested = false;
  // The suspension holds this context in turn, a cycle that end_suspend breaks by resetting the
  // pointer.
  SuspensionPtr waiting;  // the await the task is suspended at, if any
};

struct Suspension {
  // Set by exchange, so of several wakers just one resumes the handle; resuming it twice would be
  // undefined behaviour.
  std::atomic<bool> fired{false};
  // Written by the abort that won fired, before it posts the resume, and read by end_suspend after
  // it.
  std::atomic<bool> aborted{false};
  std::coroutine_handle<> handle;
  std::shared_ptr<TaskContext> context;
};

namespace {
// Set by resume_on_worker around each resume; the posted handler's shared_ptr keeps the context
// alive meanwhile.
thread_local TaskContext* t_current = nullptr;
}  // namespace

}  // namespace detail

using detail::Suspension;
using detail::SuspensionPtr;
using detail::TaskContext;

struct Runtime::Impl {
  Runtime* owner = nullptr;
  const Clock& clock;
  std::size_t max_blocking;

  asio::io_context io;
  // Keeps io.run() from returning while the queue is empty; without it idle workers would exit.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<Thread> workers;

  // Tasks spawned and not ended, for shutdown.
  mutable std::mutex live_mutex;
  std::condition_variable live_changed;
  // Weak, so the map does not prolong a context's life; task_ended erases by the raw key.
  std::unordered_map<TaskContext*, std::weak_ptr<TaskContext>> live;
  bool stopping = false;
  bool stopped = false;

  struct Timer {
    Instant deadline;
    std::uint64_t seq;
    SuspensionPtr suspension;
    // Equal deadlines fall back to the sequence number, so of two timers for the same instant the
    // one added first is popped first.
    bool operator>(const Timer& o) const { return deadline != o.deadline ? deadline > o.deadline : seq > o.seq; }
  };
  mutable std::mutex timer_mutex;
  mutable std::condition_variable timer_cv;
  std::vector<Timer> timers;  // a min-heap on the deadline
  std::uint64_t timer_seq = 0;
  bool timer_changed = false;
  bool timer_stop = false;
  Thread timer_thread;

  struct Job {
    std::function<void()> run;
    std::function<void()> drop;
  };
  std::mutex blocking_mutex;
  std::condition_variable blocking_cv;
  std::deque<Job> jobs;
  std::size_t idle = 0;
  bool blocking_stop = false;
  std::vector<Thread> blocking_threads;

  // max_blocking is raised to at least 1, since with 0 submit could start no thread and would end
  // in fatal_startup.
  Impl(Runtime* owner, const RuntimeOptions& options)
      : owner(owner),
        clock(options.clock ? *options.clock : system_clock()),
        max_blocking(std::max<std::size_t>(options.max_blocking, 1)) {
    std::size_t n = options.workers;
    // hardware_concurrency may report 0, which gives 2 workers; 4 processors give 4 and 16 give 8.
    // A count set in the options is taken as it is.
    if (n == 0) n = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
    work.emplace(asio::make_work_guard(io));
    for (std::size_t i = 0; i < n; ++i) {
      auto t = spawn_thread("task-worker", 0, [this] { io.run(); });
      if (!t) fatal_startup(fmt::format("cannot start a task worker: {}", t.error().message()));
      workers.push_back(std::move(*t));
    }
    auto t = spawn_thread("task-timers", 0, [this] { timer_loop(); });
    if (!t) fatal_startup(fmt::format("cannot start the task timers: {}", t.error().message()));
    timer_thread = std::move(*t);
  }

  // A thread of another runtime (its blocking job ending, what a task here awaits) may still be
  // inside a post or a timer's notify when this runtime's last task ends and it is destroyed: the
  // destructor waits until every such call has left, as the queue and condition variables they
  // touch go with it.
  std::mutex entry_mutex;
  std::condition_variable entry_left;
  std::size_t entries = 0;
  struct Entry {
    Impl& impl;
    explicit Entry(Impl& i) : impl(i) {
      std::lock_guard lock(impl.entry_mutex);
      ++impl.entries;
    }
    ~Entry() {
      std::lock_guard lock(impl.entry_mutex);
      // Under the lock: the destructor cannot see none left and go before this notify has.
      if (--impl.entries == 0) impl.entry_left.notify_all();
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
  };
  ~Impl() {
    std::unique_lock lock(entry_mutex);
    entry_left.wait(lock, [&] { return entries == 0; });
  }

  void resume_on_worker(std::shared_ptr<TaskContext> context, std::coroutine_handle<> handle) {
    const Entry entry(*this);
    // The handler owns the context because resume() may run the task to its end and destroy the
    // coroutine frame, so nothing after that call may touch the handle.
    asio::post(io, [context = std::move(context), handle] {
      TaskContext* previous = detail::t_current;
      detail::t_current = context.get();
      handle.resume();
      detail::t_current = previous;
    });
  }

  void task_ended(TaskContext* context) {
    std::lock_guard lock(live_mutex);
    live.erase(context);
    if (live.empty()) live_changed.notify_all();
  }

  // ---- timers

  void add_timer(Instant deadline, SuspensionPtr suspension) {
    const Entry entry(*this);
    {
      std::lock_guard lock(timer_mutex);
      timers.push_back(Timer{deadline, timer_seq++, std::move(suspension)});
      std::push_heap(timers.begin(), timers.end(), std::greater<>());
      timer_changed = true;
    }
    // wait_for_sleeps waits on this condition variable too, so notify_one could wake it and leave
    // the timer thread asleep.
    timer_cv.notify_all();
  }

  void timer_loop() {
    std::unique_lock lock(timer_mutex);
    while (!timer_stop) {
      if (timers.empty()) {
        timer_cv.wait(lock, [&] { return timer_stop || !timers.empty(); });
        continue;
      }
      const Instant now = clock.monotonic();
      if (timers.front().deadline <= now) {
        // Due suspensions are collected first and woken with the lock released, so add_timer is
        // not held up while they are posted.
        std::vector<SuspensionPtr> due;
        while (!timers.empty() && timers.front().deadline <= now) {
          std::pop_heap(timers.begin(), timers.end(), std::greater<>());
          due.push_back(std::move(timers.back().suspension));
          timers.pop_back();
        }
        lock.unlock();
        for (auto& s : due) detail::wake(s);
        lock.lock();
        continue;
      }
      // Cleared under the lock just before the wait, so a later add_timer ends it and the heap's
      // front is read again. While waiting for 500, a new timer for 100 brings the loop round to
      // wait for 100.
      timer_changed = false;
      clock.wait_until(lock, timer_cv, timers.front().deadline, [&] { return timer_stop || timer_changed; });
    }
  }

  // ---- blocking pool

  bool submit(Job job) {
    {
      std::lock_guard lock(blocking_mutex);
      if (blocking_stop) return false;
      jobs.push_back(std::move(job));
      // A notified thread counts as idle until it wakes, and its job stays queued as long. With
      // one idle thread, a first job gives 1 > 1 and starts none; a second before it wakes gives 2
      // > 1 and starts one.
      if (jobs.size() > idle && blocking_threads.size() < max_blocking) {
        auto t = spawn_thread("task-blocking", 0, [this] { blocking_loop(); });
        // Without a new thread the job waits for one that is busy.
        if (t) blocking_threads.push_back(std::move(*t));
      }
      if (blocking_threads.empty()) fatal_startup("cannot start a thread for blocking work");
    }
    blocking_cv.notify_one();
    return true;
  }

  void blocking_loop() {
    std::unique_lock lock(blocking_mutex);
    while (true) {
      if (!jobs.empty()) {
        Job job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        job.run();
        // Destroys the callable and what it captured before the lock is taken again, so those
        // destructors do not run under blocking_mutex.
        job = {};
        lock.lock();
        continue;
      }
      if (blocking_stop) return;
      ++idle;
      blocking_cv.wait(lock, [&] { return blocking_stop || !jobs.empty(); });
      --idle;
    }
  }

  // ---- shutdown

  void shutdown() {
    std::vector<std::shared_ptr<TaskContext>> running;
    {
      std::lock_guard lock(live_mutex);
      if (stopping) {
        // A second caller waits for the first to finish.
      } else {
        stopping = true;
        for (auto& [raw, weak] : live)
          if (auto c = weak.lock()) running.push_back(std::move(c));
      }
    }
    // Done without live_mutex, which task_ended needs when an aborted task finishes on a worker.
    for (auto& c : running) abort_task(*c);
    running.clear();
    {
      std::unique_lock lock(live_mutex);
      // Timers and workers must still run here: aborted tasks unwind on the workers, and each
      // leaves the map only when its root frame is gone.
      live_changed.wait(lock, [&] { return live.empty(); });
      if (stopped) return;
      stopped = true;
    }
    {
      std::lock_guard lock(timer_mutex);
      timer_stop = true;
      timers.clear();
    }
    timer_cv.notify_all();
    if (timer_thread.joinable()) timer_thread.join();
    work.reset();
    io.stop();
    for (auto& w : workers) w.join();

    std::deque<Job> dropped;
    {
      std::lock_guard lock(blocking_mutex);
      blocking_stop = true;
      dropped.swap(jobs);
    }
    blocking_cv.notify_all();
    // Run outside blocking_mutex, since drop finishes the job's join state and wakes whoever waits
    // for it.
    for (auto& job : dropped)
      if (job.drop) job.drop();
    for (auto& t : blocking_threads) t.join();
  }

  // Timers not yet due whose task still waits for them (an abort ends the wait early).
  std::size_t pending_sleeps_locked() const {
    const Instant now = clock.monotonic();
    return static_cast<std::size_t>(std::count_if(timers.begin(), timers.end(), [&](const Timer& t) {
      // An aborted sleep keeps its heap entry until the deadline, hence the fired test. With the
      // clock at 12, timers for 10 and 20 count as one, or as none once the second is aborted. The
      // caller holds timer_mutex.
      return t.deadline > now && !t.suspension->fired.load();
    }));
  }

  // The flag is set and waiting is read under one lock, the same that begin_suspend holds to test
  // the flag and publish its suspension. So either the abort finds the suspension or the task
  // finds the flag. If another waker has already won fired, the task resumes normally and unwinds
  // at its next suspension.
  static void abort_task(TaskContext& context) {
    SuspensionPtr waiting;
    {
      std::lock_guard lock(context.mutex);
      context.abort_requested = true;
      waiting = context.waiting;
    }
    if (!waiting) return;
    if (waiting->fired.exchange(true)) return;
    waiting->aborted.store(true);
    context.impl->resume_on_worker(waiting->context, waiting->handle);
  }
};

namespace detail {

SuspensionPtr begin_suspend(std::coroutine_handle<> handle) {
  TaskContext* context = t_current;
  if (context == nullptr) panic("a task's await was used outside a task of the runtime");
  std::lock_guard lock(context->mutex);
  if (context->abort_requested) return nullptr;
  auto s = std::make_shared<Suspension>();
  s->handle = handle;
  s->context = context->shared_from_this();
  context->waiting = s;
  return s;
}

void wake(const SuspensionPtr& s) {
  if (s->fired.exchange(true)) return;
  s->context->impl->resume_on_worker(s->context, s->handle);
}

void wake_after(const SuspensionPtr& s, Nanos d) {
  Runtime::Impl* impl = s->context->impl;
  impl->add_timer(impl->clock.monotonic() + d, s);
}

void end_suspend(const SuspensionPtr& s) {
  // A null suspension means begin_suspend refused because the task was already aborted.
  if (!s) throw TaskAborted{};
  {
    std::lock_guard lock(s->context->mutex);
    if (s->context->waiting == s) s->context->waiting.reset();
  }
  if (s->aborted.load()) throw TaskAborted{};
}

Runtime* current_runtime() { return t_current ? t_current->runtime : nullptr; }

void JoinCore::wake_all() {
  std::vector<SuspensionPtr> list;
  {
    std::lock_guard lock(mutex);
    // Swapped out so that the wakes run without the join mutex, which a resumed waiter takes to
    // read the result. Waiters already aborted are still listed; their wake does nothing.
    list.swap(waiters);
  }
  changed.notify_all();
  for (auto& s : list) wake(s);
}

void RootTask::promise_type::FinalAwaiter::await_suspend(std::coroutine_handle<promise_type> h) noexcept {
  // Moved out first because destroy() frees the promise and this awaiter with it. The frame goes
  // before task_ended, so once shutdown sees no live tasks their locals have been destroyed.
  std::shared_ptr<TaskContext> context = std::move(h.promise().context);
  h.destroy();
  context->impl->task_ended(context.get());
}

// Call it from inside a catch handler; elsewhere current_exception() is null.
void report_task_failure() { report_panic(std::current_exception()); }

bool SleepAwaiter::await_suspend(std::coroutine_handle<> h) {
  auto s = begin_suspend(h);
  // Returning false lets the coroutine go on at once with a null suspension, on which await_resume
  // throws TaskAborted.
  if (!s) return false;
  suspension = s;
  Runtime::Impl* impl = s->context->impl;
  const Instant at = deadline;
  impl->add_timer(at, std::move(s));  // may resume the task at once on another worker
  return true;
}

}  // namespace detail

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(this, options)) {}

Runtime::~Runtime() { shutdown(); }

const Clock& Runtime::clock() const { return impl_->clock; }

bool Runtime::start(std::coroutine_handle<detail::RootTask::promise_type> root, detail::JoinCore& join) {
  auto context = std::make_shared<TaskContext>();
  context->impl = impl_.get();
  context->runtime = this;
  {
    // The test and the insertion share one lock with shutdown, so a task is either refused or
    // among those shutdown aborts.
    std::lock_guard lock(impl_->live_mutex);
    if (impl_->stopping) return false;
    impl_->live.emplace(context.get(), context);
  }
  root.promise().context = context;
  // Weak, so a kept JoinHandle does not hold the context; aborting an ended task does nothing.
  join.abort = [weak = std::weak_ptr<TaskContext>(context)] {
    if (auto c = weak.lock()) Impl::abort_task(*c);
  };
  impl_->resume_on_worker(std::move(context), root);
  return true;
}

bool Runtime::submit_blocking(std::function<void()> job, std::function<void()> drop) {
  return impl_->submit(Impl::Job{std::move(job), std::move(drop)});
}

void Runtime::shutdown() { impl_->shutdown(); }

std::size_t Runtime::live_tasks() const {
  std::lock_guard lock(impl_->live_mutex);
  return impl_->live.size();
}

std::size_t Runtime::pending_sleeps() const {
  std::lock_guard lock(impl_->timer_mutex);
  return impl_->pending_sleeps_locked();
}

void Runtime::wait_for_sleeps(std::size_t n) const {
  std::unique_lock lock(impl_->timer_mutex);
  impl_->timer_cv.wait(lock, [&] { return impl_->pending_sleeps_locked() >= n; });
}

Runtime& shared_runtime() {
  // Only the pointer is static, so process exit runs no ~Runtime and joins no threads.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

// Outside a task the runtime is null here, and the panic comes from begin_suspend at the await.
detail::SleepAwaiter sleep_until(Instant deadline) { return detail::SleepAwaiter{detail::current_runtime(), deadline, nullptr}; }

detail::SleepAwaiter sleep_for(Nanos d) {
  Runtime* runtime = detail::current_runtime();
  if (runtime == nullptr) panic("sleep_for outside a task of the runtime");
  // The deadline is fixed at this call, not at the await: sleep_for(200ms) awaited 50 ms later
  // suspends for about 150 ms.
  return detail::SleepAwaiter{runtime, runtime->clock().monotonic() + d, nullptr};
}

}  // namespace base
