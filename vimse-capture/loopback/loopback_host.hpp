#pragma once
// The audio library's loopback side, as the meeting's system-audio capture uses it: the routed
// default output (it follows the system's routing), the active output endpoints with their IDs,
// an endpoint's default configuration, and loopback streams on an endpoint whose callbacks bring
// interleaved samples with the instant of the callback and of the first captured sample. Two
// implementations: PulseAudio (pulse_loopback.hpp) and a simulated host that tests drive
// (sim_loopback.hpp).
//
// A call may end abnormally (an exception) when an endpoint disappears under it; callers guard
// against that.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "platform/service_slot.hpp"

namespace vimse_capture::loopback {

// The two sample formats the capture takes; any other keeps the library's name for it.
struct SampleFormat {
  enum class Kind : std::uint8_t { I16, F32, Other };
  Kind kind = Kind::F32;
  std::string name;

  static SampleFormat i16() { return {Kind::I16, "i16"}; }
  static SampleFormat f32() { return {Kind::F32, "f32"}; }
  static SampleFormat other(std::string name) { return {Kind::Other, std::move(name)}; }
  friend bool operator==(const SampleFormat&, const SampleFormat&) = default;
};

struct StreamConfig {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  SampleFormat format = SampleFormat::f32();
  friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

// When a callback ran and when its first sample was captured, on the host's clock.
struct StreamInstants {
  base::Instant callback;
  base::Instant capture;
  // The host said so while its queue was full and dropping: the sample may have come later.
  bool capture_may_be_early = false;
};

struct StreamError {
  // Real-time scheduling refused for the audio thread; a buffer under- or overrun; anything else.
  enum class Kind : std::uint8_t { RealtimeRefused, Xrun, Other };
  Kind kind = Kind::Other;
  std::string text;
};

using F32Callback = std::function<void(std::span<const float>, const StreamInstants&)>;
using I16Callback = std::function<void(std::span<const std::int16_t>, const StreamInstants&)>;
// The callback's type chooses the stream's sample format.
using DataCallback = std::variant<F32Callback, I16Callback>;
using ErrorCallback = std::function<void(const StreamError&)>;

// A built loopback stream. Dropping it stops it; once the destructor has returned no callback
// runs any more.
class LoopbackStream {
 public:
  virtual ~LoopbackStream() = default;
  virtual base::Result<void, std::string> start() = 0;
  // True when the stream has not failed and its sound server does not answer: the server stands
  // still and holds the stream, and hands on what it kept once it runs again. May wait a moment.
  virtual bool held_by_server() { return false; }
};

class OutputEndpoint {
 public:
  virtual ~OutputEndpoint() = default;
  virtual std::string id() const = 0;
  virtual base::Result<StreamConfig, std::string> default_config() = 0;
  // Callbacks run on a capture thread of the stream's own.
  virtual base::Result<std::unique_ptr<LoopbackStream>, std::string> build_loopback_stream(
      const StreamConfig& config, DataCallback data, ErrorCallback errors) = 0;
};

// The default render endpoints' IDs for the console and the communications role.
struct DefaultOutputIds {
  std::optional<std::string> console;
  std::optional<std::string> communications;
  friend bool operator==(const DefaultOutputIds&, const DefaultOutputIds&) = default;
};

class LoopbackHost {
 public:
  virtual ~LoopbackHost() = default;
  // The routed default output; null when there is none.
  virtual base::Result<std::shared_ptr<OutputEndpoint>, std::string> default_output() = 0;
  virtual base::Result<std::vector<std::shared_ptr<OutputEndpoint>>, std::string> endpoints() = 0;
  // Absent entries where the system has no default; none at all where the question failed.
  virtual std::optional<DefaultOutputIds> default_ids() = 0;
};

// The console and communications defaults; none when the host cannot say.
std::optional<DefaultOutputIds> default_output_ids(LoopbackHost& host);

// The host in use: the one installed, else, chosen at the first call, PulseAudio when a server
// answers and otherwise a simulated host without any output.
std::shared_ptr<LoopbackHost> current_loopback_host();
// Puts another host in use and returns the one it replaces (null: choose again at the next call).
std::shared_ptr<LoopbackHost> install_loopback_host(std::shared_ptr<LoopbackHost> host);

using ScopedLoopbackHost = platform::ScopedService<LoopbackHost, install_loopback_host>;

}  // namespace vimse_capture::loopback
