/*
 * Decides whether GPU use is offered and turns the engine's device list into log lines and
 * settings choices. The start-up log and the choices each ask the supervisor of the manager's
 * engine for the devices anew. A failed listing ends in a warning or an empty GPU list, not in an
 * error for the caller.
 */
#include "3_managers/transcription/engine_start.hpp"

#include <atomic>

#include "1_ground/engine_binding/name.hpp"
#include "2_tools/engine_supervisor/supervisor.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/transcription_manager.hpp"

namespace vimse {

namespace {

// -1: the platform's answer; 0 or 1: a test's.
std::atomic<int> g_emulation_override{-1};

// Nothing emulates this build on another architecture here.
bool platform_reports_emulation() { return false; }

}  // namespace

// The platform is asked once, on the first call, but the override is read on each call, so a test
// can switch the answer at any time.
bool running_under_arm64_emulation() {
  static const bool emulated = platform_reports_emulation();
  const int forced = g_emulation_override.load();
  return forced < 0 ? emulated : forced != 0;
}

void set_arm64_emulation_for_tests(std::optional<bool> emulated) {
  g_emulation_override.store(emulated ? (*emulated ? 1 : 0) : -1);
}

std::vector<GpuDeviceOption> gpu_device_options(const std::vector<DeviceInfo>& devices) {
  std::vector<GpuDeviceOption> out;
  for (const DeviceInfo& d : devices) {
    if (d.device_type != DeviceType::Gpu && d.device_type != DeviceType::Igpu) continue;
    // The division rounds down: 8,589,934,592 bytes give 8192, and less than 1 MiB gives 0.
    out.push_back({d.key, d.description.empty() ? d.name : d.description, d.memory_total / (1024 * 1024)});
  }
  return out;
}

void init_transcribe_engine(TranscriptionManager& manager) {
  if (running_under_arm64_emulation()) {
    base::log::warn(kTranscriptionLogTarget,
                    "Windows x64 build is running under emulation on an ARM64 host; disabling GPU acceleration "
                    "of the speech engine in favour of the CPU");
  }
  // Emulation changes only the log above; the devices are listed either way.
  const auto devices = list_compute_devices(*manager.engine().supervisor);
  if (!devices) {
    base::log::warn(kTranscriptionLogTarget, "{} compute devices are unavailable: {}", kEngineBindingName,
                    "compute devices could not be listed (see the log for why)");
    return;
  }
  base::log::info(kTranscriptionLogTarget, "{} initialized with {} compute device(s): [{}]", kEngineBindingName,
                  devices->size(), device_list_text(*devices));
}

AvailableAccelerators available_accelerators(TranscriptionManager& manager) {
  AvailableAccelerators out;
  if (running_under_arm64_emulation()) {
    out.transcribe = {"cpu"};
  } else {
    out.transcribe = {"auto", "cpu", "gpu"};
  }
  // GPU devices are listed even when the choices are cut to "cpu", so transcribe, not this list,
  // tells whether a GPU may be picked.
  if (auto devices = list_compute_devices(*manager.engine().supervisor)) out.gpu_devices = gpu_device_options(*devices);
  return out;
}

void start_engine_at_start(const std::shared_ptr<TranscriptionManager>& manager) {
  init_transcribe_engine(*manager);
  (void)available_accelerators(*manager);
}

}  // namespace vimse
