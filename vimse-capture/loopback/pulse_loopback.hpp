#pragma once
// The loopback host over a PulseAudio server: the output endpoints are the sinks (an endpoint's
// ID is the sink's name), the console default is the server's default sink and there is no
// communications default; a loopback stream records the sink's monitor in the sink's own format
// (s16le to the 16-bit callback, float32le to the float one; another format keeps its name and
// is not handled). The routed default records "@DEFAULT_MONITOR@". The capture instant comes
// from the stream's latency; an overrun is the buffer notice and a failed stream an error.
#include "base/clock.hpp"
#include "loopback/loopback_host.hpp"

namespace vimse_capture::loopback {

// The routed default's ID.
inline constexpr const char* pulse_default_monitor = "@DEFAULT_MONITOR@";

class PulseLoopbackHost final : public LoopbackHost {
 public:
  // Instants are read on `clock`, which must outlive the host and its streams.
  explicit PulseLoopbackHost(const base::Clock& clock = base::system_clock()) : clock_(clock) {}

  base::Result<std::shared_ptr<OutputEndpoint>, std::string> default_output() override;
  base::Result<std::vector<std::shared_ptr<OutputEndpoint>>, std::string> endpoints() override;
  std::optional<DefaultOutputIds> default_ids() override;

 private:
  const base::Clock& clock_;
};

}  // namespace vimse_capture::loopback
