/*
 * Answers the status query from what holds at the call: the settings pick the chain, the disk
 * tells whether its main model is there, and the shared download state supplies the progress. A
 * running download is reported just when it is for the selected chain; during a run for the other
 * chain the answer looks idle.
 */
#include "4_product/polish_model/status.hpp"

#include <algorithm>

#include "1_ground/product_settings/app_handle.hpp"
#include "3_managers/model/model_manager.hpp"

namespace kvisl {

namespace {

// The second hearing's speech model, downloaded with the whole-text chain.
constexpr std::string_view kHearingModelId = "nb-whisper-small-q5_0";

std::uint64_t status_saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The whole-text chain's bytes: both of its files, and the hearing model while it is missing.
std::uint64_t helhet_bytes() {
  std::uint64_t bytes = kHelhetModel.size + kHelhetDraftModel.size;
  auto handle = product_app_handle();
  if (!handle || !handle->model_manager) return bytes;
  auto models = handle->model_manager();
  if (!models) return bytes;
  if (auto info = models->lookup_model_info(kHearingModelId); info && !info->is_downloaded) {
    const std::uint64_t mb = info->size_mb;
    // Megabytes to bytes, 190 giving 199'229'440; a size whose product would overflow becomes
    // UINT64_MAX.
    bytes = status_saturating_add(bytes, mb > UINT64_MAX / 1'048'576 ? UINT64_MAX : mb * 1'048'576);
  }
  return bytes;
}

}  // namespace

FinpussStatus kvisl_finpuss_status() {
  const PolishSettings settings = read_polish_settings();
  const bool stykkevis = selects_stykkevis(settings);
  PolishDownloadState& d = polish_download_state();
  const bool running = d.downloading.load();
  // The helhet flag marks a whole-text run, so it must be the opposite of stykkevis for run and
  // settings to agree.
  const bool this_chain = running && d.helhet.load() == !stykkevis;

  FinpussStatus s;
  s.enabled = polish_gate(settings);
  // In a whole-text run the main file can be in place while the draft is still being fetched, so
  // the run overrides the disk.
  s.model_downloaded = model_on_disk(main_model(stykkevis)) && !this_chain;
  const std::uint64_t total = d.total.load();
  if (this_chain) {
    s.model_bytes = total;
  } else {
    s.model_bytes = stykkevis ? kStykkevisModel.size : helhet_bytes();
  }
  s.downloading = this_chain;
  if (this_chain) {
    std::uint64_t bytes = status_saturating_add(d.done.load(), d.current.load());
    // A zero total sets no cap.
    if (total > 0) bytes = std::min(bytes, total);
    s.downloaded_bytes = bytes;
  }
  s.server_available = llama_server_path().has_value();
  s.server = sidecar_status(*polish_sidecar());
  s.chain = stykkevis ? Chain::Stykkevis : Chain::Helhet;
  return s;
}

}  // namespace kvisl
