// ModelManager::download_from_hub: the attempt loop, the back-off, the check and the mirror.
#include "3_managers/model/hub/hub_download.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "base/debug_fmt.hpp"
#include "base/log.hpp"
#include "3_managers/model/download/progress.hpp"
#include "3_managers/model/download/resume.hpp"
#include "3_managers/model/download/running.hpp"
#include "3_managers/model/download/verify.hpp"
#include "3_managers/model/file_state.hpp"
#include "3_managers/model/hf_cache.hpp"
#include "3_managers/model/hub/hub_client.hpp"
#include "3_managers/model/hub/hub_progress.hpp"
#include "3_managers/model/model_manager.hpp"

namespace vimse::model {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Follows the table's length, so an added entry is an added attempt. The loop in hub_attempts
// counts from 1 and reads entry n - 1 for the running attempt and entry n for the next one.
constexpr std::size_t kHubAttempts = HUB_STREAMS_BY_ATTEMPT.size();

// Accepts lower-case hex only, exactly 64 digits. A list entry such as "unknown" fails on its 7
// characters, and a digest in upper case is turned down as well.
bool is_sha256_hex(std::string_view digest) {
  return digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// What one attempt came to.
struct Finished {
  fs::path path;
};
// Covers a user's cancel, a stall found by the watchdog and a transfer that gave no answer.
// run_attempt does not tell them apart; hub_attempts does, by asking the download's own token.
struct Cancelled {};
struct Failed {
  std::string error;
  // Ends the whole download instead of leading to a back-off and another attempt.
  bool disk_full = false;
};
using AttemptOutcome = std::variant<Finished, Cancelled, Failed>;

// Meeting point of an attempt's transfer, its token and the waiter.
struct AttemptWait {
  std::mutex mutex;
  std::condition_variable changed;
  // Holds a value as soon as the transfer ended by itself, with a path or with an error; empty
  // means that no answer has come.
  std::optional<base::Result<fs::path, HubError>> answer;
  bool fired = false;
  bool abandoned = false;  // the transfer job is gone without an answer (dropped at shutdown)
};

// Travels with the transfer job: gives its answer, and on its way out tells the waiter that no
// answer will come, also when the pool drops the job before it ran.
class AnswerPublisher {
 public:
  explicit AnswerPublisher(std::shared_ptr<AttemptWait> wait) : wait_(std::move(wait)) {}
  AnswerPublisher(const AnswerPublisher&) = delete;
  AnswerPublisher& operator=(const AnswerPublisher&) = delete;
  // Runs after publish too, so abandoned can be true beside an answer. The waiter hands back the
  // answer whichever flag woke it.
  ~AnswerPublisher() {
    {
      // The flag changes under the mutex: otherwise a waiter that had just tested its condition,
      // but was not yet asleep, would miss the notification.
      std::lock_guard lock(wait_->mutex);
      wait_->abandoned = true;
    }
    wait_->changed.notify_all();
  }
  void publish(base::Result<fs::path, HubError> answer) {
    {
      std::lock_guard lock(wait_->mutex);
      wait_->answer = std::move(answer);
    }
    wait_->changed.notify_all();
  }

 private:
  std::shared_ptr<AttemptWait> wait_;
};

// A wait on the clock that the token ends early; true when the token ended it.
struct CancellableWait {
  std::mutex mutex;
  std::condition_variable changed;
  bool fired = false;
};

// The flag is never set back, so a wait that begins after this call returns at once.
void end_wait(CancellableWait& wait) {
  {
    std::lock_guard lock(wait.mutex);
    wait.fired = true;
  }
  wait.changed.notify_all();
}

// However the call ends (an abort at shutdown included), a back-off wait still running on the
// pool ends with it.
struct EndWaitOnExit {
  std::shared_ptr<CancellableWait> wait;
  ~EndWaitOnExit() { end_wait(*wait); }
};

// However the attempt ends, its transfer and the pool's wait for it end too: an attempt abandoned
// by an abort must not hold the pool (and so the runtime's shutdown) for as long as the hub is silent.
struct TriggerOnExit {
  base::CancelToken token;
  // Triggers the attempt's token only. The download's own token stays as it was, which
  // hub_attempts relies on when it asks why an attempt ended.
  ~TriggerOnExit() { token.trigger(); }
};

// Blocks its thread, so it belongs on the blocking pool. False means the deadline passed, and the
// next attempt may start.
bool wait_or_cancel(const base::Clock& clock, const std::shared_ptr<CancellableWait>& wait, base::Instant deadline) {
  std::unique_lock lock(wait->mutex);
  return clock.wait_until(lock, wait->changed, deadline, [&] { return wait->fired; });
}

// The callback keeps its own share of the wait, so a token triggered after the caller has gone
// still finds a live object.
std::shared_ptr<CancellableWait> cancellable_wait(const base::CancelToken& token) {
  auto wait = std::make_shared<CancellableWait>();
  token.on_trigger([wait] { end_wait(*wait); });
  return wait;
}

// The transfer until it answers; once the attempt token has fired, at most HUB_STALL_GRACE more.
base::Task<AttemptOutcome> run_attempt(ModelManager& manager, const HubClient& client, const std::string& model_id,
                                       const std::string& repo_id, const std::string& revision,
                                       const std::string& filename, const base::CancelToken& attempt_token) {
  base::Runtime& runtime = manager.runtime();
  const base::Clock& clock = runtime.clock();
  auto wait = std::make_shared<AttemptWait>();
  // Registered before the transfer exists, so no trigger during its run goes unnoticed by the
  // waiter.
  attempt_token.on_trigger([wait] {
    {
      std::lock_guard lock(wait->mutex);
      wait->fired = true;
    }
    wait->changed.notify_all();
  });

  const TriggerOnExit end_attempt{attempt_token};
  // A download cancelled before this point starts neither a watchdog nor a transfer.
  if (attempt_token.is_triggered()) co_return Cancelled{};
  HubProgressHandler handler(manager, model_id, clock);
  auto watchdog = runtime.spawn(hub_progress_watchdog(handler, attempt_token));
  auto publisher = std::make_shared<AnswerPublisher>(wait);
  // The job owns copies of all it uses, because an aborted call destroys this coroutine's locals
  // while the job may still be running on the pool.
  auto transfer = runtime.spawn_blocking([client, repo_id, revision, filename, sink = handler.sink(), attempt_token,
                                          publisher]() mutable {
    publisher->publish(client.download_file_blocking(repo_id, revision, filename, sink, attempt_token));
  });
  // Leaves the job as the only owner. With a share kept here, a job dropped without running would
  // not destroy the publisher, abandoned would stay false, and the waiter would wait for an answer
  // that cannot come.
  publisher.reset();

  // Waits in two stages: first without a limit of its own until there is an answer, a trigger or a
  // lost job, then, after a trigger alone, up to HUB_STALL_GRACE for the transfer to wind down. A
  // transfer that answers 2 s after the trigger still has its answer used; one silent for 5 s
  // yields an empty optional. The hour in the loop is no limit, as the loop goes round again.
  auto waiter = [wait, &clock]() -> std::optional<base::Result<fs::path, HubError>> {
    std::unique_lock lock(wait->mutex);
    const auto settled = [&] { return wait->answer || wait->fired || wait->abandoned; };
    while (!settled()) clock.wait_until(lock, wait->changed, clock.monotonic() + 1h, settled);
    if (!wait->answer && !wait->abandoned)
      clock.wait_until(lock, wait->changed, clock.monotonic() + HUB_STALL_GRACE,
                       [&] { return wait->answer || wait->abandoned; });
    return std::move(wait->answer);
  };
  // The wait blocks on a condition variable, so it takes a pool thread and leaves the runtime's
  // workers free for the watchdog and other tasks.
  auto waited = co_await runtime.spawn_blocking(std::move(waiter));
  // The outcome is known: nothing of this attempt reports any more.
  watchdog.abort();

  // Two layers can be empty: the pool's join result, when the waiter itself was lost, and the
  // optional inside it, when the transfer never answered.
  if (!waited || !*waited) co_return Cancelled{};
  auto& answer = **waited;
  if (answer) co_return Finished{std::move(*answer)};
  if (answer.error().is_cancelled()) co_return Cancelled{};
  co_return Failed{answer.error().debug_text(), answer.error().is_disk_full()};
}

// The file against the digest and size a list gives for it; a file that fails loses its blob and
// its snapshot entry, so the next attempt starts over.
base::Task<base::Result<void, std::string>> verify_hub_file(ModelManager& manager, std::string model_id,
                                                            fs::path snapshot, ExpectedFile expected) {
  std::error_code ec;
  // The snapshot entry can be a link into the blobs folder, so size and digest are taken from the
  // file it leads to. Removing just the link would leave a blob that a later attempt can reuse
  // without fetching its content again.
  const fs::path blob = fs::canonical(snapshot, ec);
  const auto drop = [&] {
    std::error_code ignored;
    if (!ec) fs::remove(blob, ignored);
    fs::remove(snapshot, ignored);
  };
  if (ec) {
    drop();
    co_return base::err(fmt::format("Failed to verify download for model {}: {}. Please retry.", model_id,
                                    base::io_error_text(ec)));
  }
  // The size is compared first because it costs no read of the content, while the digest needs the
  // whole file.
  const auto size = fs::file_size(blob, ec);
  if (ec || size != expected.size) {
    drop();
    co_return base::err(fmt::format("Download verification failed for model {}: expected {} bytes, got {}", model_id,
                                    expected.size, ec ? 0 : size));
  }
  const DownloadEventSink sink(manager, model_id);
  auto verifying = verify_download(manager.runtime(), std::optional<std::string>(expected.sha256), model_id, blob, sink);
  auto verified = co_await std::move(verifying);
  if (!verified) {
    drop();
    co_return base::err(std::move(verified.error()));
  }
  co_return base::Result<void, std::string>{};
}

// The order matters: the complete event goes out last, so a page that asks for the model's state
// on hearing it gets the refreshed one.
void finish_success(ModelManager& manager, DownloadGuard& guard, const std::string& model_id) {
  guard.disarm();
  // The token goes first: the refresh keeps the downloading flag of an id that still has one.
  {
    // The braces release the token map before the refresh, which consults the tokens itself.
    auto tokens = manager.cancel_tokens().lock();
    tokens->erase(model_id);
  }
  refresh_model_file_states(manager);
  emit_download_complete(manager, model_id);
  base::log::info(kModelLogTarget, "HF model {} downloaded", model_id);
}

// Runs the whole download for one caller. A user's cancel comes back as success, but without the
// complete event; errors come back as text. Only the paths through finish_success disarm the
// guard, so all other ways out, an abort included, leave the clean-up to it. The strings are taken
// by value because the coroutine outlives the expression that created it.
base::Task<DownloadResult> hub_attempts(ModelManager& manager, std::string model_id, std::string repo_id,
                                        std::string revision, std::string filename) {
  base::CancelToken token = begin_download(model_id, manager.registry(), manager.cancel_tokens());
  // Follows begin_download directly, so that no early return below can leave the model marked as
  // downloading.
  DownloadGuard guard(model_id, manager.registry(), manager.cancel_tokens());

  base::log::info(kModelLogTarget, "Downloading HF model {} from {}@{} ({})", model_id, repo_id, revision, filename);
  const base::Clock& clock = manager.runtime().clock();
  const auto roots = manager.hf_cache_roots();
  if (roots.empty()) co_return base::err(std::string("Failed to init Hugging Face API: no hub cache folder is known"));
  const auto expected = expected_hub_file(manager.catalog(), repo_id, filename);
  // Tested ahead of the loop, so a listed file without a usable digest costs no request, no
  // back-off and no mirror try.
  if (expected && !is_sha256_hex(expected->sha256)) {
    // The list names the file but not its digest: no download could pass the check, so none is made.
    base::log::warn(kModelLogTarget, "No SHA256 known for model {}; refusing to install it", model_id);
    co_return base::err(
        fmt::format("Download verification failed for model {}: no checksum is known for this file.", model_id));
  }
  // One wait serves all back-offs, since a cancel is final. It listens to the download's token, so
  // a stall, which triggers just the attempt's token, does not cut the back-off short.
  const auto backoff_wait = cancellable_wait(token);
  const EndWaitOnExit end_backoff{backoff_wait};

  std::string last_error;
  std::size_t attempts = 0;
  for (std::size_t n = 1; n <= kHubAttempts; ++n) {
    attempts = n;
    const std::uint64_t streams = HUB_STREAMS_BY_ATTEMPT[n - 1];
    base::log::info(kModelLogTarget, "HF download attempt {}/{} for {} using {} concurrent stream(s)", n, kHubAttempts,
                    model_id, streams);
    auto settings = hub_client_settings_from_env(roots.front(), static_cast<std::size_t>(streams));
    // A settings error ends the call here, without a retry or the mirror.
    if (!settings) co_return base::err(fmt::format("Failed to init Hugging Face API: {}", settings.error()));
    const HubClient client(std::move(*settings), manager.runtime());

    // A cancel of the download reaches the attempt through this child, while a stall triggered on
    // the child does not reach the download.
    const base::CancelToken attempt_token = token.child();
    auto attempt = run_attempt(manager, client, model_id, repo_id, revision, filename, attempt_token);
    AttemptOutcome outcome = co_await std::move(attempt);

    if (auto* finished = std::get_if<Finished>(&outcome)) {
      // A file that neither list names has nothing to be compared with and is accepted as it came.
      if (!expected) {
        finish_success(manager, guard, model_id);
        co_return DownloadResult{};
      }
      auto checking = verify_hub_file(manager, model_id, finished->path, *expected);
      auto checked = co_await std::move(checking);
      if (checked) {
        finish_success(manager, guard, model_id);
        co_return DownloadResult{};
      }
      // A file that fails its check counts as a failed attempt, with the same back-off and the
      // same road to the mirror.
      outcome = Failed{std::move(checked.error())};
    }

    // After attempt 1 this is entry 1 of the table, one stream. The 0 of the last attempt is not
    // logged, as both branches leave the loop before their warning.
    const std::uint64_t next_streams = n < kHubAttempts ? HUB_STREAMS_BY_ATTEMPT[n] : 0;
    // Gives 2, 4 and 8 s after attempts 1 to 3; the 16 s computed for attempt 4 is not waited out.
    const auto backoff = std::chrono::seconds(1ll << n);
    // Fixed before the warning is logged, so time that passes from that line on already counts
    // towards the back-off.
    const base::Instant deadline = clock.monotonic() + backoff;
    if (std::holds_alternative<Cancelled>(outcome)) {
      // If the download's own token is quiet, the attempt ended without the user asking for it and
      // is handled as a stall.
      if (token.is_triggered()) {
        base::log::info(kModelLogTarget, "HF download cancelled for: {}", model_id);
        co_return DownloadResult{};
      }
      last_error = fmt::format("transfer stalled: no progress for {}s", kHubStallLimit.count());
      // Retrying a stall pays only while the stream count can still drop. Attempt 1 stalls with
      // four streams and is retried with one; if attempt 2 stalls too, the loop ends after 2
      // attempts and the mirror is next. A failed attempt, by contrast, uses all four.
      if (streams == 1 || n == kHubAttempts) break;
      base::log::warn(kModelLogTarget,
                      "HF download attempt {}/{} stalled for {} using {} concurrent stream(s); retrying with {} "
                      "stream(s) in {}s",
                      n, kHubAttempts, model_id, streams, next_streams, backoff.count());
    } else {
      last_error = std::get<Failed>(outcome).error;
      if (std::get<Failed>(outcome).disk_full) {
        // Another attempt, or the mirror, would only fill the disk again.
        base::log::error(kModelLogTarget, "HF download stopped for {} after {} attempt(s): {}", model_id, n,
                         last_error);
        // The log has the detailed error; the caller gets the fixed text.
        co_return base::err(std::string(kModelDiskFullText));
      }
      if (n == kHubAttempts) break;
      base::log::warn(kModelLogTarget,
                      "HF download attempt {}/{} failed for {} using {} concurrent stream(s): {}; retrying with {} "
                      "stream(s) in {}s",
                      n, kHubAttempts, model_id, streams, last_error, next_streams, backoff.count());
    }

    // A stalled and a failed attempt wait out the same backoff, which the download's cancel ends.
    auto waiting = manager.runtime().spawn_blocking([&clock, backoff_wait, deadline] {
      return wait_or_cancel(clock, backoff_wait, deadline);
    });
    auto cancelled = co_await std::move(waiting);
    // An empty result means the pool lost the wait, which is treated like a cancel, so no new
    // attempt starts.
    if (!cancelled || *cancelled) {
      base::log::info(kModelLogTarget, "HF download cancelled for: {}", model_id);
      co_return DownloadResult{};
    }
  }

  base::log::error(kModelLogTarget, "HF download failed for {} after {} attempt(s): {}", model_id, attempts, last_error);
  const auto mirrors = find_hub_mirrors(manager.catalog(), model_id, manager.mirror_base_url());
  if (mirrors.empty())
    co_return base::err(fmt::format("Hugging Face download failed after {} attempt(s): {}", attempts, last_error));
  for (const HubMirror& mirror : mirrors) {
    // Takes the download's token rather than a child, as no hub watchdog runs for a mirror.
    auto fetching = download_from_mirror(manager, model_id, filename, mirror, token);
    auto fetched = co_await std::move(fetching);
    // The mirror reports errors as plain text, so a full disk is recognised by equality with this
    // constant. Wrapping that text on the way would turn it into an ordinary failure and move on
    // to the next mirror.
    if (!fetched && fetched.error() == kModelDiskFullText) co_return base::err(std::move(fetched.error()));
    if (!fetched) continue;  // logged by download_from_mirror
    if (*fetched == MirrorOutcome::Cancelled) co_return DownloadResult{};
    finish_success(manager, guard, model_id);
    co_return DownloadResult{};
  }
  co_return base::err(
      fmt::format("Download failed from Hugging Face ({}) and {} mirror(s)", last_error, mirrors.size()));
}

}  // namespace

// Fetches into the partial file, has it checked against the mirror's digest and size, and then
// gives it its final name. Errors are logged here, which is why the caller moves on silently.
base::Task<base::Result<MirrorOutcome, std::string>> download_from_mirror(ModelManager& manager, std::string model_id,
                                                                         std::string filename, HubMirror mirror,
                                                                         base::CancelToken token) {
  base::log::info(kModelLogTarget, "Falling back to mirror for {}: {}", model_id, mirror.url);
  const auto failed = [&](std::string error) {
    base::log::warn(kModelLogTarget, "Mirror download failed for {} from {}: {}", model_id, mirror.url, error);
    return base::Result<MirrorOutcome, std::string>(base::err(std::move(error)));
  };
  std::error_code ec;
  fs::create_directories(manager.models_dir(), ec);
  if (ec) co_return failed(base::io_error_text(ec));
  const fs::path target = manager.models_dir() / filename;
  const fs::path partial = manager.models_dir() / (filename + ".partial");
  if (fs::exists(target, ec)) co_return MirrorOutcome::Installed;

  auto transfer = download_with_resume(manager.runtime(), manager, model_id, mirror.url, partial, token,
                                       std::optional<std::string>(mirror.sha256),
                                       std::optional<std::uint64_t>(mirror.size));
  auto outcome = co_await std::move(transfer);
  if (!outcome) co_return failed(std::move(outcome.error()));
  // True means that the token stopped the transfer, not that it succeeded.
  if (*outcome) {
    base::log::info(kModelLogTarget, "Mirror download cancelled for: {}", model_id);
    co_return MirrorOutcome::Cancelled;
  }
  // Both names are in the same folder, so the rename moves no data, and the final name does not
  // appear before the content is complete.
  fs::rename(partial, target, ec);
  if (ec) co_return failed(base::io_error_text(ec));
  base::log::info(kModelLogTarget, "Mirror download of {} completed and verified ({})", model_id, target.string());
  co_return MirrorOutcome::Installed;
}

base::Task<base::Result<void, std::string>> ModelManager::download_from_hub(std::string model_id, std::string repo_id,
                                                                            std::string revision,
                                                                            std::string filename) {
  std::error_code ec;
  // A model can be in either of two places: the hub cache after a hub download, or the models
  // folder after a mirror download. The empty name is excluded because it would stand for the
  // folder itself.
  const bool present = find_in_hf_cache(hf_cache_roots(), repo_id, revision, filename).has_value() ||
                       (!filename.empty() && fs::is_regular_file(models_dir() / filename, ec));
  if (present) {
    refresh_model_file_states(*this);
    emit_download_complete(*this, model_id);
    co_return base::Result<void, std::string>{};
  }

  // One download per model: a second call waits for the running one's outcome.
  auto mine = std::make_shared<RunningDownload>();
  auto joining = join_running_download(*this, model_id, mine);
  // A value here is the outcome of another call's download, returned as this call's own; without
  // one, this call does the work.
  if (auto joined = co_await std::move(joining)) co_return std::move(*joined);
  RunningRegistration registration(*this, model_id, mine);
  auto attempts = hub_attempts(*this, model_id, std::move(repo_id), std::move(revision), std::move(filename));
  DownloadResult result = co_await std::move(attempts);
  // Passes the result on before returning it, so that calls which joined this download get the
  // same outcome.
  registration.finish(result);
  co_return result;
}

}  // namespace vimse::model
