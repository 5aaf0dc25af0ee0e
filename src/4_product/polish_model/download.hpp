#pragma once
// The polish model downloads: the pinned language-model files from the model hub's file endpoint
// (resumed with a Range request, hashed while the bytes stream, renamed into place only when size
// and digest match) and, for the whole-text set, the second hearing's speech model through the
// model manager. One run at a time; its progress lives in polish_download_state() and reaches the
// pages as "kvisl-finpuss-download-progress".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "2_tools/polish/state/state.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}
namespace vimse::model {
class ModelManager;
}

namespace kvisl {

inline constexpr std::string_view kFinpussProgressEvent = "kvisl-finpuss-download-progress";
inline constexpr std::string_view kModelDownloadCancelledEvent = "model-download-cancelled";
// The second hearing's speech model, fetched last by a whole-text run.
inline constexpr std::string_view kHearingSpeechModel = "nb-whisper-small-q5_0";
inline constexpr std::string_view kNoServerProgramText = "finpuss: no llama-server on this PC yet";
inline constexpr std::string_view kAlreadyDownloadingText = "already downloading";

// What a run uses of the application: events out to the pages and in from the model manager,
// and the runtime its blocking work goes to.
struct FinpussApp {
  // To every page; a failed send is ignored.
  std::function<void(std::string_view event, std::string_view json)> emit;
  // Starts listening to an event; the returned function stops it. Empty: nothing is heard.
  std::function<std::function<void()>(std::string event, std::function<void(std::string_view json)> handler)> listen;
  // Null: the process's shared runtime.
  base::Runtime* runtime = nullptr;
};
// The application's own events and the shared runtime.
FinpussApp finpuss_app_of(shell::App& app);

// The model manager's download of one registered model; progress arrives as its
// "model-download-progress" events.
using SpeechModelDownload = std::function<base::Task<base::Result<void, std::string>>(
    std::shared_ptr<vimse::model::ModelManager> manager, std::string model_id)>;

// The settings of the downloads that tests replace: the rows, the hub, the speech-model step, the
// server start and the transfer limits.
struct FinpussDownloadConfig {
  // "https://{host}" of the hub's file endpoint; the host is the first hub domain of the build.
  std::string hub_base;
  FinpussModelFile stykkevis = kStykkevisModel;
  FinpussModelFile helhet = kHelhetModel;
  FinpussModelFile draft = kHelhetDraftModel;
  SpeechModelDownload speech_download;
  // Starts the polish server after a run for the chain the settings select.
  std::function<void()> start_server;
  std::chrono::nanoseconds connect_timeout = std::chrono::seconds(15);
  // A body that brings no byte this long fails; there is no total limit (a file is gigabytes).
  std::chrono::nanoseconds stall_timeout = std::chrono::seconds(60);
};
FinpussDownloadConfig finpuss_download_config();
// Tests only: replaces the configuration (none: the build's own again).
void set_finpuss_download_config_for_tests(std::optional<FinpussDownloadConfig> config);

// The build's speech-model step: the manager's own start_model_download.
SpeechModelDownload manager_speech_download();

// "{hub}/{repo}/resolve/{revision}/{file}".
std::string finpuss_file_url(std::string_view hub_base, const FinpussModelFile& row);
// The partial file beside a final path: its extension replaced by "gguf.partial".
std::filesystem::path finpuss_partial_path(const std::filesystem::path& final_path);

// The run's bytes: the main row for stykkevis; both whole-text files plus `hearing_missing`.
std::uint64_t finpuss_run_total(bool stykkevis, const FinpussDownloadConfig& config, std::uint64_t hearing_missing);
// The speech model's size while the manager knows it and it is not downloaded, else 0.
std::uint64_t hearing_model_missing_bytes();

// Sends the progress event from the current state.
void emit_finpuss_download_progress(const FinpussApp& app);
// Its payload: {"downloaded": done + current capped at total, "total", "helhet"}.
std::string finpuss_progress_json(const PolishDownloadState& state);

// One language-model file into `final_path`; blocks until it is on disk or failed.
base::Result<void, std::string> download_model_file(const std::string& url, const std::filesystem::path& final_path,
                                                    const FinpussModelFile& row, PolishDownloadState& state,
                                                    const FinpussApp& app);

// One run for a chain: its files in order, then (whole text) the speech model.
base::Task<base::Result<void, std::string>> download_finpuss_models(FinpussApp app, bool stykkevis);

// The page commands' bodies over a given application.
base::Task<base::Result<void, std::string>> finpuss_download_for(FinpussApp app);
base::Task<base::Result<void, std::string>> mote_modell_download_for(FinpussApp app);

// The page commands.
base::Task<base::Result<void, std::string>> kvisl_finpuss_download(shell::App& app);
base::Task<base::Result<void, std::string>> kvisl_mote_modell_download(shell::App& app);
void kvisl_finpuss_cancel_download();

}  // namespace kvisl
