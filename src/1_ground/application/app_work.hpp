#pragma once
// Work for the application that whoever starts it does not wait for: a dictation's processing
// task, its paste thread and reliable paste worker, the save of a dictation ended by the cancel
// key, the cancel binding's sync. Each holds an AppWork while it runs. The application lives to the end of the process, so
// the product never waits for them; code that ends an application earlier (the tests) waits until
// none of it still uses the application.
#include <chrono>
#include <cstddef>

namespace vimse {

// One count of running work while it lives; a copy counts once more, a default one not at all.
class AppWork {
 public:
  AppWork() = default;
  static AppWork begin();
  AppWork(const AppWork& other);
  AppWork& operator=(const AppWork& other);
  AppWork(AppWork&& other) noexcept;
  AppWork& operator=(AppWork&& other) noexcept;
  ~AppWork();

 private:
  void release();
  bool counted_ = false;
};

std::size_t app_work_running();
// True once no work is counted; false when `limit` passed first.
bool wait_for_app_work(std::chrono::milliseconds limit);

}  // namespace vimse
