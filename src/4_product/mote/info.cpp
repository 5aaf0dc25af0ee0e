/*
 * Gathers the meeting page's answer from the audio host, the download state, the settings, the
 * disk and the model registry. meeting_info reads these sources and leaves the size calculation to
 * meeting_model_bytes, which works only from its arguments and one file check. A source that gives
 * nothing leads to a default or to the full download size, not to an error.
 */
#include "4_product/mote/info.hpp"

#include <system_error>

#include "shell/application.hpp"
#include "1_ground/env/portable.hpp"
#include "4_product/mote/capture/setup.hpp"
#include "2_tools/referat/model_check.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "2_tools/polish/state/state.hpp"
#include "3_managers/model/model_manager.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "loopback/loopback_host.hpp"

namespace kvisl::mote {

namespace {

constexpr std::uint64_t kMebibyte = 1'048'576;

// The speech model's size in MiB when the managed registry knows it and it is not downloaded.
std::optional<std::uint64_t> speech_model_missing_mb(shell::App& app) {
  auto managed = app.try_state<std::shared_ptr<vimse::model::ModelManager>>();
  // The state may be unregistered or hold a null pointer; either way the size is unknown and adds
  // nothing to the total.
  if (!managed || !*managed) return std::nullopt;
  auto info = (*managed)->lookup_model_info(kMeetingSpeechModel);
  if (!info || info->is_downloaded) return std::nullopt;
  return info->size_mb;
}

}  // namespace

std::uint64_t meeting_model_bytes(bool set_downloading, std::uint64_t download_total,
                                  const std::optional<std::filesystem::path>& data_dir,
                                  std::optional<std::uint64_t> speech_model_missing_mb) {
  // While the set downloads, its own total is used without looking at the disk.
  if (set_downloading) return download_total;
  if (data_dir) {
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link at this path does not count as the
    // model. A failed check also falls through to the full size.
    const auto status = std::filesystem::symlink_status(finpuss_model_path(*data_dir, referat::kMinutesModelFile), ec);
    if (!ec && std::filesystem::is_regular_file(status)) return 0;
  }
  // With 100 MiB of speech model missing this gives 5,075,824,832 + 104,857,600 = 5,180,682,432
  // bytes.
  return kMinutesModelBytes + speech_model_missing_mb.value_or(0) * kMebibyte;
}

MoteInfo meeting_info(shell::App& app) {
  MoteInfo info;
  if (auto host = vimse_capture::loopback::current_loopback_host()) info.systemlyd = system_audio_available(*host);
  // The download state's atomics, one by one.
  PolishDownloadState& download = polish_download_state();
  // Read once into a local so that `modell` and `modell_laster` can never both be true in one
  // answer, even if the download starts or ends meanwhile.
  const bool set_downloading = download.downloading.load() && download.helhet.load();
  info.modell = referat::minutes_model_on_disk().has_value() && !set_downloading;
  const vimse::AppSettings settings = vimse::read_app_settings();
  info.behold_lyd = settings.kvisl.mote.behold_lyd;
  info.andre_talere = settings.kvisl.mote.andre_talere;
  std::optional<std::filesystem::path> data_dir;
  if (auto data = vimse::app_data_dir()) data_dir = std::move(*data);
  // The registry is not asked during a download, since the size would go unused. Without a data
  // directory the disk check is skipped.
  info.modell_bytes = meeting_model_bytes(set_downloading, download.total.load(), data_dir,
                                          set_downloading ? std::nullopt : speech_model_missing_mb(app));
  info.modell_laster = set_downloading;
  return info;
}

}  // namespace kvisl::mote
