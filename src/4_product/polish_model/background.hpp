#pragma once
// The polish model's unasked download: a while after start, when the machine and the disk allow
// it and nothing is on disk yet, the model of the chain chosen in the settings is fetched. The
// task decides, logs its decision and runs the download; it reports only through the log.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "4_product/polish_model/download.hpp"
#include "2_tools/polish/state/state.hpp"

namespace shell {
class App;
}

namespace kvisl {

// The wait after start before the task decides.
inline constexpr std::chrono::seconds kBackgroundDownloadDelay{45};
// Room the disk keeps beside the model files.
inline constexpr std::uint64_t kBackgroundDiskReserve = 4'294'967'296;

// The reason not to download, or none when the download may start. `free_bytes` none: unknown.
std::optional<std::string> background_download_refusal(const PolishState& state, std::uint64_t total,
                                                       std::optional<std::uint64_t> free_bytes);

// The task body: waits on the runtime's clock, decides, downloads, logs.
base::Task<void> background_finpuss_download(FinpussApp app);

// Starts the task once on the shared runtime and lets it go; a second call does nothing.
void start_background_finpuss_download(shell::App& app);

}  // namespace kvisl
