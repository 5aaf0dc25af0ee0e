#include "loopback/loopback_host.hpp"

#include <chrono>

#include "loopback/pulse_loopback.hpp"
#include "loopback/sim_loopback.hpp"
#include "platform/pulse_session.hpp"
#include "platform/service_slot.hpp"

namespace vimse_capture::loopback {
namespace {

// Chosen at the first call: a local server answers at once, and a missing socket fails at once.
std::shared_ptr<LoopbackHost> choose_loopback_host() {
  using namespace std::chrono_literals;
  if (platform::pulse::server_answers(3s)) return std::make_shared<PulseLoopbackHost>();
  return std::make_shared<SimLoopbackHost>();
}

platform::ServiceSlot<LoopbackHost>& loopback_slot() {
  // Kept to the end: capture threads may outlive main.
  static auto* slot = new platform::ServiceSlot<LoopbackHost>(choose_loopback_host);
  return *slot;
}

}  // namespace

std::optional<DefaultOutputIds> default_output_ids(LoopbackHost& host) {
  try {
    return host.default_ids();
  } catch (...) {
    return std::nullopt;
  }
}

std::shared_ptr<LoopbackHost> current_loopback_host() { return loopback_slot().get(); }

std::shared_ptr<LoopbackHost> install_loopback_host(std::shared_ptr<LoopbackHost> host) {
  return loopback_slot().install(std::move(host));
}

}  // namespace vimse_capture::loopback
