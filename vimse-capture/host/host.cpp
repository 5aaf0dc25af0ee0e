#include "host/host.hpp"

#include <fmt/format.h>

#include "host/sim_host.hpp"
#include "platform/service_slot.hpp"

namespace vimse_capture::host {
namespace {

// The default host lives as long as the process: detached capture threads may still use it while
// the process ends.
std::shared_ptr<Host> default_host() {
  static auto* host = new std::shared_ptr<Host>(make_default_host());
  return *host;
}

platform::ServiceSlot<Host>& host_slot() {
  static auto* slot = new platform::ServiceSlot<Host>(default_host);  // kept to the end, as the host
  return *slot;
}

}  // namespace

std::u16string guid_text(const Guid& g) {
  const std::string text = fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}",
                                       g.data1, g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                                       g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return std::u16string(text.begin(), text.end());
}

std::shared_ptr<Host> current() { return host_slot().get(); }

std::shared_ptr<Host> install(std::shared_ptr<Host> host) { return host_slot().install(std::move(host)); }

}  // namespace vimse_capture::host
