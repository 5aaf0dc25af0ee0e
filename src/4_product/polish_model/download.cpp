/*
 * Downloads the models for one of two chains and reports the progress of the whole run.
 * run_downloads claims the shared PolishDownloadState and takes its files one after another: a
 * single file for stykkevis, otherwise the main model, the draft and the speech model. Model files
 * pass through download_model_file on the blocking pool, which resumes a partial file and gives it
 * its final name only once size and SHA-256 match. The shared state also carries the cancel flag
 * to the transfer, so it can serve just one run at a time.
 */
#include "4_product/polish_model/download.hpp"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "base/crypto.hpp"
#include "base/json.hpp"
#include "2_tools/net_policy/hosts.hpp"
#include "2_tools/net_policy/net.hpp"
#include "2_tools/polish/polish.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "1_ground/product_settings/app_handle.hpp"
#include "base/log.hpp"
#include "3_managers/model/download/progress.hpp"
#include "3_managers/model/model_manager.hpp"

namespace kvisl {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kProgressEvery = 100ms;

std::mutex g_config_mutex;
std::optional<FinpussDownloadConfig> g_config_override;  // under g_config_mutex

std::uint64_t download_saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::string errno_text(int code) { return std::generic_category().message(code); }

// The hub's file endpoint: the first model-hub domain the build allows.
std::string default_hub_base() {
  std::string_view hub = net_host_settings().hub;
  // With a list such as "one,two" this leaves "one". Without a comma, find gives npos and the
  // whole text stays.
  hub = hub.substr(0, hub.find(','));
  return "https://" + std::string(hub);
}

// Closes the file when the download leaves, whichever way.
struct FileCloser {
  std::FILE* file = nullptr;
  // Covers the early returns, where a close failure no longer matters because another error is
  // already being reported.
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
  // The close's own failure, as a text.
  std::optional<std::string> close() {
    if (file == nullptr) return std::nullopt;
    const int rc = std::fclose(file);
    // Cleared even when fclose fails: the stream is gone either way, and the destructor must not
    // close it a second time.
    file = nullptr;
    if (rc != 0) return errno_text(errno);
    return std::nullopt;
  }
};

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The partial file lies beside the final one, so the final name appears in one step and never on a
// half-written file.
base::Result<void, std::string> rename_into_place(const fs::path& partial, const fs::path& final_path) {
  std::error_code ec;
  fs::rename(partial, final_path, ec);
  if (ec) return base::err(ec.message());
  return {};
}

}  // namespace

FinpussDownloadConfig finpuss_download_config() {
  {
    std::lock_guard lock(g_config_mutex);
    // An override replaces the whole configuration; no default is merged into it. It is copied
    // while the lock is held.
    if (g_config_override) return *g_config_override;
  }
  FinpussDownloadConfig config;
  config.hub_base = default_hub_base();
  config.speech_download = manager_speech_download();
  config.start_server = [] { ensure_polish_server_started(); };
  return config;
}

void set_finpuss_download_config_for_tests(std::optional<FinpussDownloadConfig> config) {
  std::lock_guard lock(g_config_mutex);
  g_config_override = std::move(config);
}

SpeechModelDownload manager_speech_download() {
  return [](std::shared_ptr<vimse::model::ModelManager> manager,
            std::string model_id) -> base::Task<base::Result<void, std::string>> {
    return manager->start_model_download(std::move(model_id));
  };
}

// The closures hold `app` by reference, so it must outlive each copy of the result. Calling what
// `listen` returns removes the listener again.
FinpussApp finpuss_app_of(shell::App& app) {
  FinpussApp out;
  out.emit = [&app](std::string_view event, std::string_view json) { app.emit(event, json); };
  out.listen = [&app](std::string event, std::function<void(std::string_view)> handler) -> std::function<void()> {
    const shell::ListenerId id = app.listen(std::move(event), std::move(handler));
    return [&app, id] { app.unlisten(id); };
  };
  return out;
}

// Trailing slashes are dropped first: base "h//", repo "r", revision "v" and file "f" give
// "h/r/resolve/v/f".
std::string finpuss_file_url(std::string_view hub_base, const FinpussModelFile& row) {
  std::string base(hub_base);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return fmt::format("{}/{}/resolve/{}/{}", base, row.repo, row.revision, row.file);
}

fs::path finpuss_partial_path(const fs::path& final_path) {
  fs::path partial = final_path;
  // Only the last extension is replaced, so "m.gguf" becomes "m.gguf.partial".
  partial.replace_extension("gguf.partial");
  return partial;
}

// `hearing_missing` counts only for the chain that also fetches the speech model; stykkevis
// ignores it.
std::uint64_t finpuss_run_total(bool stykkevis, const FinpussDownloadConfig& config, std::uint64_t hearing_missing) {
  if (stykkevis) return config.stykkevis.size;
  return download_saturating_add(download_saturating_add(config.helhet.size, config.draft.size), hearing_missing);
}

namespace {

std::shared_ptr<vimse::model::ModelManager> current_model_manager() {
  auto handle = product_app_handle();
  if (!handle || !handle->model_manager) return nullptr;
  return handle->model_manager();
}

}  // namespace

// Zero also when there is no manager or it does not know the model, so an unknown size adds
// nothing to the total. The size is in units of 1'048'576 bytes: 500 gives 524'288'000, and a
// product too large for the type becomes UINT64_MAX.
std::uint64_t hearing_model_missing_bytes() {
  auto manager = current_model_manager();
  if (!manager) return 0;
  auto info = manager->lookup_model_info(kHearingSpeechModel);
  if (!info || info->is_downloaded) return 0;
  return info->size_mb > UINT64_MAX / 1'048'576 ? UINT64_MAX : info->size_mb * 1'048'576;
}

std::string finpuss_progress_json(const PolishDownloadState& state) {
  const std::uint64_t total = state.total.load();
  std::uint64_t downloaded = download_saturating_add(state.done.load(), state.current.load());
  // run_downloads raises `done` before it clears `current`, so a reader in between counts a file
  // twice. The cap hides that at the end: done 900, current 200 and total 1000 report 1000. A
  // total of zero means not known yet and sets no cap.
  if (total > 0) downloaded = std::min(downloaded, total);
  return fmt::format(R"({{"downloaded":{},"total":{},"helhet":{}}})", downloaded, total,
                     state.helhet.load() ? "true" : "false");
}

void emit_finpuss_download_progress(const FinpussApp& app) {
  if (app.emit) app.emit(kFinpussProgressEvent, finpuss_progress_json(polish_download_state()));
}

// Blocks the calling thread until the transfer ends, hence the blocking pool in fetch_file. After
// a network error or a cancel the partial file stays for the next run to continue; one that is too
// long or has the wrong hash is removed.
base::Result<void, std::string> download_model_file(const std::string& url, const fs::path& final_path,
                                                    const FinpussModelFile& row, PolishDownloadState& state,
                                                    const FinpussApp& app) {
  std::error_code ec;
  // A complete file is never fetched (or hashed) again.
  if (fs::is_regular_file(fs::symlink_status(final_path, ec))) return {};

  if (auto allowed = check_address(NetPurpose::ModelDownload, url); !allowed) return base::err(allowed.error().text());

  fs::create_directories(final_path.parent_path(), ec);
  if (ec) return base::err(ec.message());

  const fs::path partial = finpuss_partial_path(final_path);
  std::uint64_t offset = 0;
  if (fs::is_regular_file(partial, ec)) {
    offset = fs::file_size(partial, ec);
    // With the size unreadable, the file is opened for writing from the start and its old content
    // is dropped.
    if (ec) offset = 0;
  }
  // More bytes than the finished file has cannot be the beginning of it.
  if (offset > row.size) {
    remove_quietly(partial);
    offset = 0;
  }

  base::Sha256 hash;
  if (offset > 0) {
    // The checksum covers the whole file, so the bytes from earlier runs must go in before the new
    // ones.
    if (auto hashed = base::hash_file(hash, partial, offset); !hashed) return base::err(hashed.error().message());
  }

  // A partial file that already holds every byte: a range past its end would be refused on every
  // run, so it is settled here without a request.
  if (offset == row.size && offset > 0) {
    if (hash.finish_hex() == row.sha256) {
      TRY_VOID(rename_into_place(partial, final_path));
      state.current = offset;
      emit_finpuss_download_progress(app);
      return {};
    }
    remove_quietly(partial);
    offset = 0;
  }

  const FinpussDownloadConfig config = finpuss_download_config();
  const base::Clock& clock = polish_clock();
  vimse::net::HttpRequest request;
  request.url = url;
  // With 1000 bytes on disk this asks for "bytes=1000-", the first byte still missing.
  if (offset > 0) request.headers.push_back({"Range", fmt::format("bytes={}-", offset), false});
  request.connect_timeout = config.connect_timeout;
  // The request sets no total limit, since a large file may rightly take long; a transfer that
  // stops moving is what ends it.
  request.stall_timeout = config.stall_timeout;

  FileCloser out;
  std::optional<std::string> failure;  // set by a handler that stopped the transfer
  bool cancelled = false;
  bool overflow = false;
  // Counts from the start of the file, resumed part included, so it can be compared with row.size.
  std::uint64_t written = offset;
  base::Instant last_event = clock.monotonic();

  vimse::net::ResponseHandlers handlers;
  // The order matters: a full answer resets `offset` before it picks the open mode, and a status
  // outside 200 to 299 is refused before fopen, so an error page neither empties the partial file
  // nor is appended to it.
  handlers.on_head = [&](const vimse::net::HttpResponse& head) {
    if (offset > 0 && head.status == 200) {
      // The whole file again: start over.
      hash = base::Sha256();
      offset = 0;
      written = 0;
    }
    if (head.status < 200 || head.status > 299) {
      failure = fmt::format("http {}", head.status);
      return false;
    }
    // "a" continues after the bytes already there, "w" empties the file. The "e" keeps the
    // descriptor from being inherited by programs started meanwhile.
    out.file = std::fopen(partial.c_str(), offset > 0 ? "abe" : "wbe");
    if (out.file == nullptr) {
      failure = errno_text(errno);
      return false;
    }
    state.current = written;
    last_event = clock.monotonic();
    return true;
  };
  handlers.on_body = [&](std::string_view piece) {
    if (state.cancel.load()) {
      cancelled = true;
      return false;
    }
    if (std::fwrite(piece.data(), 1, piece.size(), out.file) != piece.size()) {
      failure = errno_text(errno);
      return false;
    }
    hash.update(piece);
    written += piece.size();
    state.current = written;
    // Stops a body that runs past the expected size at the first block too many instead of filling
    // the disk.
    if (written > row.size) {
      overflow = true;
      return false;
    }
    const base::Instant now = clock.monotonic();
    if (now - last_event >= kProgressEvery) {
      last_event = now;
      emit_finpuss_download_progress(app);
    }
    return true;
  };
  // A stalled body brings no block, so the cancel flag is read here as well.
  handlers.on_wake = [&] {
    if (state.cancel.load()) {
      cancelled = true;
      return false;
    }
    return true;
  };

  const vimse::net::HttpClient client = net_client(NetPurpose::ModelDownload, url, &clock);
  auto sent = client.send(std::move(request), std::move(handlers));
  // Stopping for overflow makes send fail too, but that case goes on so the oversized file is
  // closed and removed below. Cancel and handler failures are tested first because they say more
  // than the transfer's own error.
  if (!sent && !overflow) {
    if (cancelled) return base::err(std::string("cancelled"));
    if (failure) return base::err(*failure);
    return base::err(sent.error().message);
  }
  // Buffered bytes may reach the disk only at the close, so a full disk can show first here. It
  // has to succeed before the rename.
  if (auto closed = out.close()) return base::err(*closed);

  // For a row of 1000 bytes, 990 is incomplete and stays for resuming; 1000 with the wrong hash is
  // removed as a mismatch; 1005 is removed with "size 1005 != 1000".
  if (written < row.size) return base::err(fmt::format("incomplete: {} of {} bytes", written, row.size));
  if (written == row.size && hash.finish_hex() == row.sha256) {
    TRY_VOID(rename_into_place(partial, final_path));
    emit_finpuss_download_progress(app);
    return {};
  }
  remove_quietly(partial);
  if (written == row.size) return base::err(std::string("sha256 mismatch"));
  return base::err(fmt::format("size {} != {}", written, row.size));
}

namespace {

base::Runtime& runtime_of(const FinpussApp& app) { return app.runtime != nullptr ? *app.runtime : base::shared_runtime(); }

// One file on the runtime's blocking pool.
base::Task<base::Result<void, std::string>> fetch_file(FinpussApp app, std::string url, fs::path final_path,
                                                       FinpussModelFile row) {
  // By value: an aborted task leaves a running blocking job behind, which must not outlive its inputs.
  // Named, not a temporary inside the await: g++ 12 destroys such temporaries twice.
  auto job = [app, url, final_path, row] { return download_model_file(url, final_path, row, polish_download_state(), app); };
  auto joined = co_await runtime_of(app).spawn_blocking(std::move(job));
  // The outer result tells whether the job itself ran to its end, the inner one how the download
  // went.
  if (!joined) co_return base::err(std::string(joined.error().text()));
  co_return std::move(*joined);
}

// Steps over the speech model: the manager's own download, whose progress counts towards the run.
base::Task<void> fetch_hearing_model(FinpussApp app, SpeechModelDownload download, std::uint64_t missing) {
  auto manager = current_model_manager();
  if (!manager) co_return;
  auto info = manager->lookup_model_info(kHearingSpeechModel);
  // A download the manager is already running is neither started again nor waited for.
  if (!info || info->is_downloaded || info->is_downloading) co_return;

  std::function<void()> stop_listening;
  if (app.listen) {
    // Subscribed before the download starts, so its first events are not lost.
    stop_listening = app.listen(std::string(vimse::model::kModelDownloadProgressEvent), [app, missing](std::string_view json) {
      auto progress = base::json::from_str<vimse::model::DownloadProgress>(json);
      if (!progress || progress->model_id != kHearingSpeechModel) return;
      // Held to the share reserved in the total, even if the manager reports more bytes than its
      // rounded size promised.
      polish_download_state().current = std::min(progress->downloaded, missing);
      emit_finpuss_download_progress(app);
    });
  }
  std::string id(kHearingSpeechModel);
  // Stands as the outcome when the configuration has no speech download.
  base::Result<void, std::string> outcome = base::err(std::string("No download source for model"));
  if (download) outcome = co_await download(manager, id);
  // Must come before the caller resets `current`, or a late event could write into the finished
  // run's figures.
  if (stop_listening) stop_listening();
  // Logged and told to the page but not returned: the run still succeeds without the speech model.
  if (!outcome) {
    base::log::warn(kFinpussTarget, "finpuss: the second hearing's model did not download ({})", outcome.error());
    if (app.emit) app.emit(kModelDownloadCancelledEvent, fmt::format("\"{}\"", kHearingSpeechModel));
  }
}

// Whatever can fail early is checked before the claim on `downloading`. After the claim there is
// no return until the flag is cleared, and a new step must keep to that.
base::Task<base::Result<void, std::string>> run_downloads(FinpussApp app, bool stykkevis) {
  if (!polish_facts().server_program) co_return base::err(std::string(kNoServerProgramText));

  auto handle = product_app_handle();
  if (!handle || !handle->app_data_dir) co_return base::err(std::string("the application data folder is not known yet"));
  auto data = handle->app_data_dir();
  if (!data) co_return base::err(std::move(data).error());

  const FinpussDownloadConfig config = finpuss_download_config();
  const FinpussModelFile first = stykkevis ? config.stykkevis : config.helhet;
  const fs::path first_path = finpuss_model_path(*data, first.file);

  PolishDownloadState& state = polish_download_state();
  // Tests and claims in one step, so of two simultaneous calls only one goes on. The fields below
  // are set after it, because a refused call must not change those of the running one.
  if (state.downloading.exchange(true)) co_return base::err(std::string(kAlreadyDownloadingText));
  state.helhet = !stykkevis;
  // Drops a cancel left from before this run.
  state.cancel = false;

  // Taken once and used for the total, the cap and `done`, so the sums agree: files of 4000 and
  // 500 with 300 missing make 4800, and `done` goes 4000, 4500, 4800.
  const std::uint64_t missing = stykkevis ? 0 : hearing_model_missing_bytes();
  state.done = 0;
  state.current = 0;
  state.total = finpuss_run_total(stykkevis, config, missing);

  const std::string first_url = finpuss_file_url(config.hub_base, first);
  base::Result<void, std::string> outcome = co_await fetch_file(app, first_url, first_path, first);
  if (outcome) {
    // A file that was already complete is credited too, since the total includes it.
    state.done += first.size;
    state.current = 0;
  }
  if (outcome && !stykkevis) {
    const fs::path draft_path = finpuss_model_path(*data, config.draft.file);
    const std::string draft_url = finpuss_file_url(config.hub_base, config.draft);
    outcome = co_await fetch_file(app, draft_url, draft_path, config.draft);
    if (outcome) {
      state.done += config.draft.size;
      state.current = 0;
    }
  }
  if (outcome && !stykkevis) {
    co_await fetch_hearing_model(app, config.speech_download, missing);
    state.done += missing;
    state.current = 0;
  }

  // Reached after success, failure and cancel alike; otherwise later runs would keep being told
  // that one is going on.
  state.downloading = false;
  emit_finpuss_download_progress(app);
  const PolishSettings settings = read_polish_settings();
  polish_off_reason(settings);

  // The settings were read again because the user may have switched chains during the run; the
  // server starts only if the fetched chain is still the chosen one.
  if (outcome && selects_stykkevis(settings) == stykkevis && config.start_server) config.start_server();
  co_return outcome;
}

base::Task<base::Result<void, std::string>> finpuss_download_task(FinpussApp app) {
  const bool stykkevis = selects_stykkevis(read_polish_settings());
  const PolishDownloadState& state = polish_download_state();
  // A run for this same chain is the one the page asks for.
  if (state.downloading.load() && state.helhet.load() == !stykkevis) co_return base::Result<void, std::string>{};
  co_return co_await run_downloads(app, stykkevis);
}

}  // namespace

// Plain functions in front of the coroutines: g++ 12 destroys a prvalue argument of a coroutine's
// by-value parameter twice, so the arguments reach them as named values.
base::Task<base::Result<void, std::string>> download_finpuss_models(FinpussApp app, bool stykkevis) {
  return run_downloads(app, stykkevis);
}

base::Task<base::Result<void, std::string>> finpuss_download_for(FinpussApp app) { return finpuss_download_task(app); }

// Fetches the non-stykkevis chain whatever the settings choose. A call during a run gets an error,
// as the same-chain shortcut is not on this path.
base::Task<base::Result<void, std::string>> mote_modell_download_for(FinpussApp app) { return run_downloads(app, false); }

base::Task<base::Result<void, std::string>> kvisl_finpuss_download(shell::App& app) {
  FinpussApp a = finpuss_app_of(app);
  return finpuss_download_task(a);
}

base::Task<base::Result<void, std::string>> kvisl_mote_modell_download(shell::App& app) {
  FinpussApp a = finpuss_app_of(app);
  return run_downloads(a, false);
}

// Just raises the flag and returns; the transfer ends when its body or wake handler next reads it.
// With no run going it has no effect, since the next one clears it.
void kvisl_finpuss_cancel_download() { polish_download_state().cancel = true; }

}  // namespace kvisl
