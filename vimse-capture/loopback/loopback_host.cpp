#include "loopback/loopback_host.hpp"

#include <chrono>
#include <mutex>

#include "loopback/pulse_loopback.hpp"
#include "loopback/sim_loopback.hpp"
#include "pulse_session.hpp"

namespace vimse_capture::loopback {
namespace {

struct Installed {
  std::mutex mutex;
  std::shared_ptr<LoopbackHost> host;
};

Installed& installed() {
  static auto* slot = new Installed;  // kept to the end: capture threads may outlive main
  return *slot;
}

}  // namespace

DefaultOutputIds default_output_ids(LoopbackHost& host) {
  try {
    return host.default_ids();
  } catch (...) {
    return {};
  }
}

std::shared_ptr<LoopbackHost> current_loopback_host() {
  auto& slot = installed();
  std::lock_guard lock(slot.mutex);
  if (!slot.host) {
    using namespace std::chrono_literals;
    // A local server answers at once; a missing socket fails at once too.
    if (platform::pulse::server_answers(3s))
      slot.host = std::make_shared<PulseLoopbackHost>();
    else
      slot.host = std::make_shared<SimLoopbackHost>();
  }
  return slot.host;
}

std::shared_ptr<LoopbackHost> install_loopback_host(std::shared_ptr<LoopbackHost> host) {
  auto& slot = installed();
  std::lock_guard lock(slot.mutex);
  std::swap(slot.host, host);
  return host;
}

}  // namespace vimse_capture::loopback
