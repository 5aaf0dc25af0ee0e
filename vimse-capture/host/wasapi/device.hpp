#pragma once
// Audio endpoints as the capture layer names and inspects them: the device handle, the process-wide
// endpoint enumerator, an endpoint's data flow, id and display name, the default input
// configuration read from the shared-mode mix format, and the listing of the capture endpoints.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend.hpp"
#include "host/host.hpp"
#include "host/wasapi/errors.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"

namespace vimse_capture {

enum class SampleFormat : std::uint8_t { I8 = 0, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64 };
std::string_view sample_format_name(SampleFormat format);
// Bytes per sample in a packet (I24 and U24 come in 4-byte containers).
std::size_t sample_format_bytes(SampleFormat format);

// An endpoint's audio client, created on first need and taken out by a stream; shared by every
// copy of a device handle.
using AudioClientSlot = base::PoisonMutex<std::shared_ptr<host::AudioClient>>;

struct CaptureDevice {
  // DefaultOutput and DefaultInput stand for whatever endpoint is the system default (console
  // role) at the moment of use; Endpoint is one fixed endpoint.
  enum class Kind : std::uint8_t { DefaultOutput = 0, DefaultInput = 1, Endpoint = 2 };
  Kind kind = Kind::DefaultInput;
  std::shared_ptr<host::Device> endpoint;
  std::shared_ptr<AudioClientSlot> audio_client_slot = std::make_shared<AudioClientSlot>();

  static CaptureDevice default_input() { return CaptureDevice{Kind::DefaultInput, nullptr}; }
  static CaptureDevice default_output() { return CaptureDevice{Kind::DefaultOutput, nullptr}; }
  static CaptureDevice for_endpoint(std::shared_ptr<host::Device> endpoint) {
    return CaptureDevice{Kind::Endpoint, std::move(endpoint)};
  }
};

struct FrameRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

struct DefaultInputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  // None when the device says nothing about its buffer.
  std::optional<FrameRange> buffer_size;
  SampleFormat sample_format = SampleFormat::F32;
};

// The process-wide endpoint enumerator, created once on first use (after COM on this thread).
base::Result<std::shared_ptr<host::DeviceEnumerator>, CaptureError> device_enumerator();

// The default capture endpoint (console role) as a DefaultInput handle, or none when there is none.
std::optional<CaptureDevice> default_input_device();

// The endpoint a handle stands for now; none when the system has none.
std::shared_ptr<host::Device> resolve_endpoint(const CaptureDevice& device);

base::Result<host::DataFlow, CaptureError> device_data_flow(const CaptureDevice& device);
bool is_input(const CaptureDevice& device);

// The endpoint id as text.
base::Result<std::string, CaptureError> device_id(const CaptureDevice& device);
// The display name; "Unknown" when the endpoint or its name properties are missing.
std::string device_name(const CaptureDevice& device);

// The sample format of a mix format, or none when no format matches.
std::optional<SampleFormat> sample_format_of(const host::WaveFormat& format);
// A duration in 100-ns units as frames at `rate`, rounded to nearest.
std::uint32_t frames_from_duration(host::REFERENCE_TIME duration, std::uint32_t rate);

base::Result<DefaultInputConfig, CaptureError> default_input_config(const CaptureDevice& device);

// One active capture endpoint with its handle (bound to that endpoint).
struct ListedInput {
  vimse_recorder::InputDeviceInfo info;
  CaptureDevice device;
};

inline constexpr std::string_view host_name = "WASAPI";
inline constexpr std::string_view device_id_prefix = "wasapi:";

// Every active capture endpoint in the system's order; ids "wasapi:<endpoint id>", or
// "<name>#<n>" when the endpoint id cannot be read.
base::Result<std::vector<ListedInput>, CaptureError> list_input_devices(bool with_default_configs);

}  // namespace vimse_capture
