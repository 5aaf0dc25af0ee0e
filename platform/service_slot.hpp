#pragma once
// A process-wide replaceable implementation of a system service: the system's own unless a test
// puts another in place. The default is built when first asked for, and again after an empty
// install, so it is made from the process's state (its environment, say) as it stands then, not
// as it stood when some earlier scope happened to look.
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

template <class Service>
class ServiceSlot {
 public:
  using Factory = std::shared_ptr<Service> (*)();
  explicit constexpr ServiceSlot(Factory make_default) : make_default_(make_default) {}
  ServiceSlot(const ServiceSlot&) = delete;
  ServiceSlot& operator=(const ServiceSlot&) = delete;

  // Never null.
  std::shared_ptr<Service> get() {
    std::lock_guard lock(mutex_);
    if (!current_) current_ = make_default_();
    return current_;
  }

  // Gives back what was installed (null when the slot was empty); null empties it.
  std::shared_ptr<Service> install(std::shared_ptr<Service> next) {
    std::lock_guard lock(mutex_);
    return std::exchange(current_, std::move(next));
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<Service> current_;
  Factory make_default_;
};

// Installs an implementation for a scope (a test) and puts the previous one back afterwards.
template <class Service, std::shared_ptr<Service> (*Install)(std::shared_ptr<Service>)>
class ScopedService {
 public:
  explicit ScopedService(std::shared_ptr<Service> service) : previous_(Install(std::move(service))) {}
  ~ScopedService() { Install(std::move(previous_)); }
  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  std::shared_ptr<Service> previous_;
};

}  // namespace platform
