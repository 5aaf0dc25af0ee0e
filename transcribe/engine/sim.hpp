#pragma once
// The simulation switches read from KVISL_TRANSCRIBE_SIM at backend start (README.md has the
// grammar). They let tests give the engine a GPU that fails, calls that fail on their N-th use,
// runs that crash or hang, native chatter on stdout and stderr, and decoders that drop, repeat
// or time-stamp words. Without the variable the engine behaves normally.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace transcribe::engine {

enum class FaultAction : std::uint8_t { None, Status, Crash, Hang };

// What a scoped knob set applies to one model.
struct ModelKnobs {
  FaultAction gpu_load = FaultAction::None;  // Status means status 8
  FaultAction load = FaultAction::None;      // on any device; Status means status 8
  FaultAction gpu_run = FaultAction::None;
  std::int64_t keep_words = -1;  // -1: all
  std::int64_t drop_every = 0;   // 0: none
  std::int64_t drop_lead = 0;    // words left out at a run's start
  std::int64_t repeat = 0;
  bool ts_tokens = false;
  double rtf = 0;
  std::string hold;  // a run waits while this file exists (empty: no wait)
};

struct SimFault {
  std::string scope;  // empty: every model; else a part of the model file's name
  std::string function;
  std::uint64_t nth = 1;
  bool onwards = false;  // "N+": the N-th call and every later one
  FaultAction action = FaultAction::Status;
  std::uint32_t status = 0;
  std::uint64_t seen = 0;
};

struct SimSetting {
  std::string scope;
  std::string name;
  std::string value;
};

struct SimConfig {
  bool gpu = false;
  std::string gpu_name = "SimGPU0";
  std::string gpu_description = "Simulated GPU";
  std::optional<std::string> gpu_id = std::string("sim-gpu-0");
  std::uint32_t gpu_type = 1;
  std::uint64_t gpu_memory = 8ull << 30;
  bool print_stdout = false;
  bool print_stderr = false;
  std::optional<std::string> version;
  std::vector<SimFault> faults;
  std::vector<SimSetting> scoped;    // the per-model knobs, in the order given
  std::vector<std::string> warnings; // items that could not be read, for the log

  // The knobs for a model file; later items win.
  ModelKnobs knobs_for(std::string_view model_path) const;
};

SimConfig parse_sim(std::string_view text);
// The variable's current value, parsed (the empty configuration when unset).
SimConfig read_sim_from_env();

// Counts one call of `function` (for the model at `model_path`, or none) against the faults
// and returns what the first matching fault asks for.
struct FaultHit {
  FaultAction action = FaultAction::None;
  std::uint32_t status = 0;
};
FaultHit count_call(SimConfig& sim, std::string_view function, std::string_view model_path);

bool scope_matches(std::string_view scope, std::string_view model_path);

// Crash and hang, as a native library would.
[[noreturn]] void sim_crash();
[[noreturn]] void sim_hang();

}  // namespace transcribe::engine
