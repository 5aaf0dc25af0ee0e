#include "1_ground/application/app_work.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace vimse {

namespace {

// Never destroyed: a detached thread may still end its work while the process exits.
std::mutex& work_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::condition_variable& work_ended() {
  static auto* cv = new std::condition_variable;
  return *cv;
}
std::size_t g_running = 0;

void count_one() {
  std::lock_guard lock(work_mutex());
  ++g_running;
}

}  // namespace

AppWork AppWork::begin() {
  count_one();
  AppWork work;
  work.counted_ = true;
  return work;
}

AppWork::AppWork(const AppWork& other) : counted_(other.counted_) {
  if (counted_) count_one();
}

AppWork& AppWork::operator=(const AppWork& other) {
  if (this != &other) {
    if (other.counted_) count_one();
    release();
    counted_ = other.counted_;
  }
  return *this;
}

AppWork::AppWork(AppWork&& other) noexcept : counted_(std::exchange(other.counted_, false)) {}

AppWork& AppWork::operator=(AppWork&& other) noexcept {
  if (this != &other) {
    release();
    counted_ = std::exchange(other.counted_, false);
  }
  return *this;
}

AppWork::~AppWork() { release(); }

void AppWork::release() {
  if (!std::exchange(counted_, false)) return;
  std::lock_guard lock(work_mutex());
  if (--g_running == 0) work_ended().notify_all();
}

std::size_t app_work_running() {
  std::lock_guard lock(work_mutex());
  return g_running;
}

bool wait_for_app_work(std::chrono::milliseconds limit) {
  std::unique_lock lock(work_mutex());
  return work_ended().wait_for(lock, limit, [] { return g_running == 0; });
}

}  // namespace vimse
