/*
 * Provides the default source, where every lookup fails, and an in-memory one whose tasks have
 * settable states and injected failures. Tasks handed out by MemoryStartupTasks share one locked
 * state block with it, so a later put() or fail() also reaches tasks already obtained. The
 * process-wide slot at the end decides which source callers get.
 */
#include "platform/startup_task.hpp"

#include <fmt/format.h>

#include <optional>

namespace platform {

base::Result<std::shared_ptr<StartupTask>, std::string> NoStartupTasks::get(std::string_view) {
  return base::err(std::string("The process has no package identity (0x80073D54)"));
}

// Callers of enter() must already hold mutex, which enter() does not lock itself.
struct MemoryStartupTasks::Shared {
  mutable std::mutex mutex;
  std::map<std::string, StartupTaskState, std::less<>> states;
  std::map<Op, std::string> failures;
  mutable std::vector<std::string> calls;

  // Records the call; its injected failure, if any.
  std::optional<std::string> enter(Op op, std::string_view what, std::string_view id) const {
    // Recorded before the failure is looked up, so failed calls appear in the list too.
    calls.push_back(fmt::format("{} {}", what, id));
    // Failures are kept by operation, not by task, and stay in force for later calls.
    auto it = failures.find(op);
    return it == failures.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

namespace {

class MemoryTask final : public StartupTask {
 public:
  MemoryTask(std::shared_ptr<MemoryStartupTasks::Shared> shared, std::string id)
      : shared_(std::move(shared)), id_(std::move(id)) {}

  base::Result<StartupTaskState, std::string> state() const override {
    std::lock_guard lock(shared_->mutex);
    if (auto failed = shared_->enter(MemoryStartupTasks::Op::State, "state", id_)) return base::err(*failed);
    // The id is present: get() makes tasks only for known ids, and entries are never erased.
    return shared_->states.at(id_);
  }
  base::Result<StartupTaskState, std::string> request_enable() override {
    std::lock_guard lock(shared_->mutex);
    if (auto failed = shared_->enter(MemoryStartupTasks::Op::RequestEnable, "request_enable", id_))
      return base::err(*failed);
    auto& s = shared_->states.at(id_);
    // Success does not mean enabled: a DisabledByUser task stays so and that state is returned, so
    // callers must look at the result.
    if (s == StartupTaskState::Disabled) s = StartupTaskState::Enabled;
    return s;
  }
  base::Result<void, std::string> disable() override {
    std::lock_guard lock(shared_->mutex);
    if (auto failed = shared_->enter(MemoryStartupTasks::Op::Disable, "disable", id_)) return base::err(*failed);
    auto& s = shared_->states.at(id_);
    // EnabledByPolicy is left as it is, and the call still succeeds.
    if (s == StartupTaskState::Enabled) s = StartupTaskState::Disabled;
    return {};
  }

 private:
  std::shared_ptr<MemoryStartupTasks::Shared> shared_;
  std::string id_;
};

}  // namespace

// Defined here because Shared is only declared in the header and must be complete to be created.
std::shared_ptr<MemoryStartupTasks::Shared> MemoryStartupTasks::make_shared() { return std::make_shared<Shared>(); }

base::Result<std::shared_ptr<StartupTask>, std::string> MemoryStartupTasks::get(std::string_view task_id) {
  std::lock_guard lock(shared_->mutex);
  if (auto failed = shared_->enter(Op::Get, "get", task_id)) return base::err(*failed);
  if (!shared_->states.contains(task_id))
    return base::err(fmt::format("No startup task with the id {} (0x80070002)", task_id));
  return std::shared_ptr<StartupTask>(std::make_shared<MemoryTask>(shared_, std::string(task_id)));
}

void MemoryStartupTasks::put(std::string task_id, StartupTaskState state) {
  std::lock_guard lock(shared_->mutex);
  shared_->states[std::move(task_id)] = state;
}

StartupTaskState MemoryStartupTasks::state_of(std::string_view task_id) const {
  std::lock_guard lock(shared_->mutex);
  // Bypasses enter(), so looking at a state adds nothing to calls() and meets no injected failure.
  return shared_->states.find(task_id)->second;
}

void MemoryStartupTasks::fail(Op op, std::string error) {
  std::lock_guard lock(shared_->mutex);
  shared_->failures[op] = std::move(error);
}

std::vector<std::string> MemoryStartupTasks::calls() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->calls;
}

namespace {

// Constant initialization makes the slot usable from other static initializers, whatever their
// order. The lambda captures nothing, as it must convert to the slot's plain function pointer.
constinit ServiceSlot<StartupTasks> tasks_slot{[]() -> std::shared_ptr<StartupTasks> {
  return std::make_shared<NoStartupTasks>();
}};

}  // namespace

std::shared_ptr<StartupTasks> startup_tasks() { return tasks_slot.get(); }

std::shared_ptr<StartupTasks> install_startup_tasks(std::shared_ptr<StartupTasks> tasks) {
  return tasks_slot.install(std::move(tasks));
}

}  // namespace platform
