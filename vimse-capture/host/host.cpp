#include "host/host.hpp"

#include <fmt/format.h>

#include <mutex>

#include "host/sim_host.hpp"

namespace vimse_capture::host {
namespace {

std::mutex& host_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Host>& host_slot() {
  static std::shared_ptr<Host> slot;
  return slot;
}

// The default host lives as long as the process: detached capture threads may still use it while
// the process ends.
std::shared_ptr<Host> default_host() {
  static auto* host = new std::shared_ptr<Host>(make_default_host());
  return *host;
}

}  // namespace

std::u16string guid_text(const Guid& g) {
  const std::string text = fmt::format("{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}",
                                       g.data1, g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3],
                                       g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return std::u16string(text.begin(), text.end());
}

std::shared_ptr<Host> current() {
  std::lock_guard lock(host_mutex());
  auto& slot = host_slot();
  if (!slot) slot = default_host();
  return slot;
}

std::shared_ptr<Host> install(std::shared_ptr<Host> host) {
  std::lock_guard lock(host_mutex());
  auto previous = std::move(host_slot());
  host_slot() = std::move(host);
  return previous;
}

}  // namespace vimse_capture::host
