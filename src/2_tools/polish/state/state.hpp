#pragma once
// What every polish path asks before it works: the user's polish settings, the machine facts kept
// from the first use (memory, the server program), the gate, the model table and the choice of
// model files, the state line in the log, the progress of the polish model downloads, and the
// whole-text report line. The status the pages ask for is in 4_product/polish_model/status.hpp.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "2_tools/polish/helhet/whole_text.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "1_ground/product_settings/settings.hpp"

namespace kvisl {

inline constexpr std::string_view kFinpussTarget = "kvisl_finpuss";
// Polish is on by default from this much memory (whole GiB).
inline constexpr std::uint32_t kPolishMemoryGib = 12;

// The polish settings of the stored record, read afresh; the defaults before the product start-up
// stored its handle.
PolishSettings read_polish_settings();

// The machine facts polish reads, each taken at its first use and kept until the process ends.
struct PolishFacts {
  std::optional<std::uint32_t> memory_gib;  // none: unknown
  bool server_program = false;              // the server program was found at first use
};
PolishFacts polish_facts();
// Tests only: fixes the facts (none: back to those of the process).
void override_polish_facts_for_tests(std::optional<PolishFacts> facts);

// Whether polish may run: the program was found, `enabled` is not off, and an unset `enabled`
// does not meet a known figure below 12.
bool polish_gate(const PolishSettings& settings, const PolishFacts& facts);
bool polish_gate(const PolishSettings& settings);

// One row of the model table.
struct FinpussModelFile {
  std::string_view repo;
  std::string_view revision;
  std::string_view file;
  std::string_view sha256;
  std::string_view licence;
  std::uint64_t size = 0;
};
extern const FinpussModelFile kStykkevisModel;
extern const FinpussModelFile kHelhetModel;
extern const FinpussModelFile kHelhetDraftModel;

// An existing regular file (links followed); size and checksum are not looked at.
bool finpuss_file_on_disk(const std::filesystem::path& path);

// The main model file of a chain, and whether it lies in the polish model folder.
const FinpussModelFile& main_model(bool stykkevis);
bool model_on_disk(const FinpussModelFile& row);

// The chain the settings select; unset is stykkevis.
bool selects_stykkevis(const PolishSettings& settings);
std::string_view chain_name(bool stykkevis);

enum class PolishSwitch : std::uint8_t { unset, on, off };

struct PolishState {
  bool memory_known = false;
  std::uint32_t memory_gib = 0;
  bool server_program = false;  // found at first use and still found now
  bool model_on_disk = false;   // the selected chain's main model
  bool downloading = false;     // any polish model download
  bool stykkevis = true;
  PolishSwitch enabled = PolishSwitch::unset;
  Phase phase = Phase::stopped;
};

PolishState polish_state(const PolishSettings& settings);
// The one-line summary of a state, without the "finpuss " prefix.
std::string polish_state_line(const PolishState& state);
// Logs "finpuss {line}" when the line differs from the last one logged.
void polish_off_reason(const PolishSettings& settings);
// Tests only: forgets the last line.
void reset_polish_state_line_for_tests();

// The server configuration for a chain: none without a handle, data folder, main model file or
// server program.
std::optional<SidecarConfig> resolve_finpuss_models(bool stykkevis);

// The progress of the polish model downloads: written only by the downloads, read without a lock.
struct PolishDownloadState {
  std::atomic<std::uint64_t> current{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> downloading{false};
  std::atomic<bool> cancel{false};
  std::atomic<bool> helhet{false};
};
PolishDownloadState& polish_download_state();

// The whole-text report line for `text`, with `elapsed_ms` from the deadline's base to now.
std::string helhet_report_line(std::string_view text, const HelhetReport& report, std::string_view timings,
                               double elapsed_ms);
// Logs that line at info.
void log_helhet_report(std::string_view text, base::Instant base_time, const HelhetReport& report);

// The clock polish reads: the handle's, else the system's.
const base::Clock& polish_clock();

}  // namespace kvisl
