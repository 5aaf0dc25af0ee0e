/*
 * Waits, decides from one reading of the settings, the models and the disk whether a model may be
 * fetched unasked, and if so runs the ordinary download. The decision is kept apart from the task
 * and returns the first reason against as a text, which goes straight into the log. At most one
 * such task is started in a process.
 */
#include "4_product/polish_model/background.hpp"

#include <atomic>

#include <fmt/core.h>

#include "platform/free_disk.hpp"
#include "1_ground/product_settings/app_handle.hpp"
#include "base/log.hpp"

namespace kvisl {

namespace {

constexpr std::uint64_t kGigabyte = 1'000'000'000;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::uint64_t ceil_div(std::uint64_t n, std::uint64_t d) { return n / d + (n % d != 0 ? 1 : 0); }

base::Task<void> background_task(FinpussApp app) {
  co_await base::sleep_for(kBackgroundDownloadDelay);

  // Read after the wait, so a setting changed in the meantime counts.
  const PolishState state = polish_state(read_polish_settings());
  const std::uint64_t total =
      finpuss_run_total(state.stykkevis, finpuss_download_config(), state.stykkevis ? 0 : hearing_model_missing_bytes());
  std::optional<std::uint64_t> free_bytes;
  if (auto data = product_data_dir()) free_bytes = platform::free_disk_bytes(*data);

  if (auto reason = background_download_refusal(state, total, free_bytes)) {
    base::log::info(kFinpussTarget, "finpuss: no background download ({})", *reason);
    co_return;
  }
  base::log::info(kFinpussTarget, "finpuss: background download of the {} MB model starts", total / 1'000'000);
  const bool stykkevis = state.stykkevis;
  auto outcome = co_await download_finpuss_models(app, stykkevis);
  if (outcome) {
    base::log::info(kFinpussTarget, "finpuss: background download done");
  } else {
    base::log::warn(kFinpussTarget, "finpuss: background download stopped ({})", outcome.error());
  }
  polish_off_reason(read_polish_settings());
}

}  // namespace

// The text rounds free space down and the need up, so the two figures never look equal: with a
// total of 3'000'000'000 the need is 7'294'967'296, and 7'000'000'000 free gives "7 GB free, needs
// 8 GB".
std::optional<std::string> background_download_refusal(const PolishState& s, std::uint64_t total,
                                                       std::optional<std::uint64_t> free_bytes) {
  // An unset switch refuses only when the memory is known to be too small; unknown memory does not
  // refuse.
  if (s.enabled == PolishSwitch::off ||
      (s.enabled == PolishSwitch::unset && s.memory_known && s.memory_gib < kPolishMemoryGib))
    return std::string("the finpuss is off for this machine");
  if (!s.server_program) return std::string("no llama-server next to the app");
  if (s.model_on_disk) return std::string("the model is on disk");
  if (s.downloading) return std::string("a download is running");
  const std::uint64_t needed = saturating_add(total, kBackgroundDiskReserve);
  if (free_bytes && *free_bytes < needed)
    return fmt::format("{} GB free, needs {} GB", *free_bytes / kGigabyte, ceil_div(needed, kGigabyte));
  if (!free_bytes) return std::string("free disk space unknown");
  return std::nullopt;
}

// A plain function in front of the coroutine: g++ 12 destroys a prvalue argument of a coroutine's
// by-value parameter twice.
base::Task<void> background_finpuss_download(FinpussApp app) { return background_task(app); }

void start_background_finpuss_download(shell::App& app) {
  static std::atomic<bool> started{false};
  // The flag is never reset, so a refused or failed run is not tried again in this process.
  if (started.exchange(true)) return;
  // Keeps a reference to `app`, which must therefore outlive the detached task.
  FinpussApp a = finpuss_app_of(app);
  // Detached: nobody waits for it.
  (void)base::shared_runtime().spawn(background_finpuss_download(a));
}

}  // namespace kvisl
