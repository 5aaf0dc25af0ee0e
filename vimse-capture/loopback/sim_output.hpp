#pragma once
// The simulated machine most meeting tests want: one output, both the console default and the
// routed default, with no communications default.
#include <memory>
#include <optional>
#include <utility>

#include "loopback/sim_loopback.hpp"

namespace vimse_capture::loopback {

inline std::shared_ptr<SimEndpoint> add_only_output(SimLoopbackHost& host, SimEndpointSetup endpoint_setup) {
  auto out = host.add_endpoint(std::move(endpoint_setup));
  host.set_default_ids({out->id(), std::nullopt});
  host.set_routed_default(out);
  return out;
}

}  // namespace vimse_capture::loopback
