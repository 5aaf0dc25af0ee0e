// The command bridge: the "page-requests" threads that run the invoke handler for each page's
// calls in arrival order, the one-shot resolver, and answers that come after their handler
// returned.
#include <condition_variable>
#include <deque>
#include <future>
#include <ostream>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "shell/page_server.hpp"

namespace shell {

namespace {
constexpr std::string_view kInvokeLogTarget = "shell::invoke";
// Set on a thread while it runs a lane's calls.
thread_local bool t_runs_calls = false;
}

// One page's calls still to run, in arrival order; `running` while a thread works through them.
struct App::RequestLane {
  std::deque<std::function<void()>> calls;
  bool running = false;
};

// Where late answers go; cut off when the application goes, so a task that answers afterwards
// reaches nothing.
struct App::AnswerSink {
  std::mutex mutex;
  App* app = nullptr;
};

namespace detail {

struct InvokeCall {
  std::uint64_t id = 0;
  std::string window;
  std::shared_ptr<App::AnswerSink> sink;

  std::mutex mutex;
  std::condition_variable returned;
  bool handler_returned = false;
  bool answered = false;
  bool dropped = false;  // the resolver went unanswered while the handler still ran
  bool pending = false;  // the handler returned unanswered: the answer goes to the stream
  std::optional<CommandReply> reply;

  // Takes the answer; true when it must be sent to the stream (the caller does that unlocked).
  bool take_answer_locked(CommandReply answer) {
    answered = true;
    reply = std::move(answer);
    return pending;
  }

  void send_late() {
    const CommandReply& r = *reply;
    const std::string payload = fmt::format("{{\"id\":{},\"{}\":{}}}", id, r.ok ? "ok" : "err", r.json);
    std::lock_guard lock(sink->mutex);
    if (sink->app == nullptr) return;
    App& app = *sink->app;
    if (app.server_) app.server_->answer(window, payload);
    app.call_listeners(kAnswerEvent, payload);
  }
};

}  // namespace detail

// ---- the resolver

InvokeResolver& InvokeResolver::operator=(InvokeResolver&& o) noexcept {
  if (this != &o) {
    release();
    call_ = std::move(o.call_);
  }
  return *this;
}

InvokeResolver::~InvokeResolver() { release(); }

std::uint64_t InvokeResolver::id() const { return call_ ? call_->id : 0; }

void InvokeResolver::wait_for_handler() const {
  if (!call_) return;
  std::unique_lock lock(call_->mutex);
  call_->returned.wait(lock, [&] { return call_->handler_returned; });
}

void InvokeResolver::answer(CommandReply reply) && {
  std::shared_ptr<detail::InvokeCall> call = std::move(call_);
  if (!call) base::panic("a command call was answered twice");
  bool late = false;
  {
    std::lock_guard lock(call->mutex);
    if (call->answered) base::panic("a command call was answered twice");
    late = call->take_answer_locked(std::move(reply));
  }
  if (late) call->send_late();
}

void InvokeResolver::release() {
  std::shared_ptr<detail::InvokeCall> call = std::move(call_);
  if (!call) return;
  bool late = false;
  {
    std::lock_guard lock(call->mutex);
    if (call->answered) return;
    if (!call->handler_returned) {
      // Decided when the handler returns: not handled (not found) or dropped by the arm.
      call->dropped = true;
      return;
    }
    base::log::error(kInvokeLogTarget, "the call {} was dropped without an answer", call->id);
    late = call->take_answer_locked({false, base::json::quote(kCommandUnanswered)});
  }
  if (late) call->send_late();
}

// ---- the application's side

void App::start_command_bridge() {
  answers_ = std::make_shared<AnswerSink>();
  answers_->app = this;
}

void App::open_command_bridge() {
  {
    std::lock_guard lock(requests_gate_mutex_);
    requests_open_ = true;
  }
  requests_gate_.notify_all();
}

void App::close_request_lanes() {
  open_command_bridge();  // the calls still queued run before the lanes close
  std::vector<base::Thread> threads;
  {
    std::lock_guard lock(lanes_mutex_);
    lanes_closed_ = true;
    threads.swap(lane_threads_);
  }
  for (auto& t : threads) t.join();
}

void App::stop_command_bridge() {
  close_request_lanes();
  std::lock_guard lock(answers_->mutex);
  answers_->app = nullptr;
}

// On a lane's own thread: its calls one after the other until none waits; the lane then goes.
void App::run_lane(const std::string& key, const std::shared_ptr<RequestLane>& lane) {
  t_runs_calls = true;
  {
    std::unique_lock lock(requests_gate_mutex_);
    requests_gate_.wait(lock, [&] { return requests_open_; });
  }
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(lanes_mutex_);
      if (lane->calls.empty()) {
        lane->running = false;
        if (auto it = lanes_.find(key); it != lanes_.end() && it->second == lane) lanes_.erase(it);
        return;
      }
      call = std::move(lane->calls.front());
      lane->calls.pop_front();
    }
    call();
  }
}

void PrintTo(const CommandReply& reply, std::ostream* out) {
  *out << fmt::format("{{\"{}\":{}}}", reply.ok ? "ok" : "err", reply.json);
}

namespace {

// What the transport answers once the handler has returned: the reply, or the pending id whose
// answer follows on the stream.
InvokeOutcome outcome_of(detail::InvokeCall& call) {
  std::lock_guard lock(call.mutex);
  if (call.pending) return InvokeOutcome{std::nullopt, call.id};
  return InvokeOutcome{std::move(call.reply), 0};
}

InvokeOutcome refused_call(std::string_view why) { return InvokeOutcome{CommandReply{false, base::json::quote(why)}, 0}; }

}  // namespace

void App::invoke_async(InvokeMessage message, std::function<void(InvokeOutcome)> done) {
  auto call = std::make_shared<detail::InvokeCall>();
  call->id = next_call_.fetch_add(1);
  call->window = message.window;
  call->sink = answers_;

  if (t_runs_calls) {
    // A call made from a command would wait for itself on its own page's thread.
    run_invoke(call, std::move(message));
    done(outcome_of(*call));
    return;
  }
  // A page's calls keep their order; another page's go on beside them.
  const std::string key = message.page.empty() ? "window:" + message.window : "page:" + message.page;
  auto job = std::make_shared<InvokeMessage>(std::move(message));
  std::function<void()> run = [this, call, job, done] {
    run_invoke(call, std::move(*job));
    done(outcome_of(*call));
  };
  std::unique_lock lock(lanes_mutex_);
  if (lanes_closed_) {
    lock.unlock();
    return done(refused_call("the application is shutting down"));
  }
  auto& lane = lanes_[key];
  if (!lane) lane = std::make_shared<RequestLane>();
  lane->calls.push_back(std::move(run));
  if (lane->running) return;
  std::erase_if(lane_threads_, [](base::Thread& t) {
    if (!t.finished()) return false;
    t.join();
    return true;
  });
  auto thread = base::spawn_thread(std::string(kPageRequestsThread), 0, [this, key, lane] { run_lane(key, lane); });
  if (!thread) {
    lane->calls.pop_back();
    lock.unlock();
    base::log::error(kInvokeLogTarget, "cannot start a thread for the page's calls: {}", thread.error().message());
    return done(refused_call("the command could not be started"));
  }
  lane->running = true;
  lane_threads_.push_back(std::move(*thread));
}

InvokeOutcome App::invoke(InvokeMessage message) {
  std::promise<InvokeOutcome> outcome;
  auto answered = outcome.get_future();
  invoke_async(std::move(message), [&outcome](InvokeOutcome o) { outcome.set_value(std::move(o)); });
  return answered.get();
}

bool App::add_framework_command(std::string name, FrameworkCommand command) {
  if (!name.starts_with(kFrameworkCommandPrefix) || !command) return false;
  std::lock_guard lock(framework_commands_mutex_);
  return framework_commands_.try_emplace(std::move(name), std::make_shared<FrameworkCommand>(std::move(command))).second;
}

std::optional<std::string> App::judge_framework_command(InvokeMessage& message) const {
  const Caller caller{message.window, message.window, message.own_page, ""};
  if (!config_.authority)
    return refusal_text(message.command, message.window, "the application grants no framework command");
  auto judged = config_.authority->judge(message.command, caller);
  if (!judged) return std::move(judged).error();
  message.scope = std::move(*judged);
  return std::nullopt;
}

void App::run_invoke(const std::shared_ptr<detail::InvokeCall>& call, InvokeMessage message) {
  const std::string name = message.command;
  std::shared_ptr<FrameworkCommand> framework;
  std::optional<std::string> refused;
  if (name.starts_with(kFrameworkCommandPrefix)) {
    // Judged before anything runs: a refused call has no side effect.
    refused = judge_framework_command(message);
    if (refused) base::log::warn(kInvokeLogTarget, "{}", *refused);
    std::lock_guard lock(framework_commands_mutex_);
    if (auto it = framework_commands_.find(name); it != framework_commands_.end()) framework = it->second;
  }
  bool handled = false;
  try {
    if (refused) {
      InvokeResolver(call).reject(base::json::quote(*refused));
      handled = true;
    } else if (framework) {
      InvokeResolver resolver(call);
      std::move(resolver).answer((*framework)(*this, message));
      handled = true;
    } else if (invoke_handler_) {
      handled = invoke_handler_(*this, InvokeRecord{std::move(message), InvokeResolver(call)});
    }
  } catch (...) {
    // The handler never fails by contract; if it did, its call still gets an answer.
    base::report_panic(std::current_exception());
    handled = true;
  }
  {
    std::lock_guard lock(call->mutex);
    call->handler_returned = true;
    if (!call->answered) {
      if (!handled) {
        call->take_answer_locked({false, base::json::quote(fmt::format(fmt::runtime(kCommandNotFound), name))});
      } else if (call->dropped) {
        call->take_answer_locked({false, base::json::quote(kCommandUnanswered)});
      }
    }
    // Decided here, not by the transport: an answer after this point always goes to the stream.
    if (!call->answered) call->pending = true;
  }
  call->returned.notify_all();
}

}  // namespace shell
