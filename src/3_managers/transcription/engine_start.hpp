#pragma once
// The speech engine side at start-up: whether GPU acceleration may be used at all, the start-up
// listing of the compute devices, and the accelerator choices and GPU devices the settings page
// offers.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "1_ground/engine_binding/records.hpp"
#include "base/json.hpp"

namespace vimse {

class TranscriptionManager;

// Whether this x64 build runs under emulation on an ARM64 host, which turns GPU use off for every
// engine. Decided once per process; no such emulation exists on this platform, so it is false
// unless a test says otherwise.
bool running_under_arm64_emulation();
// Tests only: the answer from now on (none: the platform's own again).
void set_arm64_emulation_for_tests(std::optional<bool> emulated);

struct GpuDeviceOption {
  std::string id;                   // the device's identity key
  std::string name;                 // its description, or its name when that is empty
  std::uint64_t total_vram_mb = 0;  // its memory in whole MiB
  friend bool operator==(const GpuDeviceOption&, const GpuDeviceOption&) = default;
};

struct AvailableAccelerators {
  // "cpu" alone when GPU use is off, else "auto", "cpu", "gpu".
  std::vector<std::string> transcribe;
  std::vector<GpuDeviceOption> gpu_devices;
  friend bool operator==(const AvailableAccelerators&, const AvailableAccelerators&) = default;
};

// The GPU and integrated GPU devices of a list, in its order.
std::vector<GpuDeviceOption> gpu_device_options(const std::vector<DeviceInfo>& devices);

// Logs the emulation warning when GPU use is off, lists the compute devices on the dictation
// engine and logs them (or that they could not be listed).
void init_transcribe_engine(TranscriptionManager& manager);
// The choices for the settings page; an empty GPU list when the devices cannot be listed. The
// first listing is slow: call it off the pages' thread.
AvailableAccelerators available_accelerators(TranscriptionManager& manager);
// The start-up thread's body: the engine start, then one listing of the choices, dropped.
void start_engine_at_start(const std::shared_ptr<TranscriptionManager>& manager);

}  // namespace vimse

namespace base::json {
template <>
struct RecordDesc<vimse::GpuDeviceOption> {
  using T = vimse::GpuDeviceOption;
  static constexpr std::string_view name = "GpuDeviceOption";
  static constexpr std::string_view location = "src/managers/transcription:1:1";
  static constexpr std::array kinds = {vimse::bindings::wire_kind("total_vram_mb", vimse::bindings::Primitive::usize)};
  static constexpr auto fields =
      field_list(field("id", &T::id), field("name", &T::name), field("total_vram_mb", &T::total_vram_mb));
};
template <>
struct RecordDesc<vimse::AvailableAccelerators> {
  using T = vimse::AvailableAccelerators;
  static constexpr std::string_view name = "AvailableAccelerators";
  static constexpr std::string_view location = "src/managers/transcription:1:1";
  static constexpr auto fields =
      field_list(field("transcribe", &T::transcribe), field("gpu_devices", &T::gpu_devices));
};
}  // namespace base::json
