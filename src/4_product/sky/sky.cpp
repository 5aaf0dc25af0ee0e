/*
 * Connects dictation to the cloud: it picks the path that serves a take, and starts, cancels or
 * finishes the stream that may run beside it. The free functions go through sky_path, which
 * prefers a path managed by the application to the shared CloudSkyPath. The running stream sits in
 * one process-wide slot; cancel_current_sky_stream and finish_sky_stream both empty it under its
 * lock, so a given stream is handed to just one of them. The stream task itself is run_sky_stream,
 * which reaches the settings, the account and the feed through the callbacks of stream_env_of_app.
 */
#include "4_product/sky/sky.hpp"

#include <chrono>

#include "shell/application.hpp"
#include "1_ground/env/mic_probe.hpp"
#include "2_tools/dict_store/dictionary_terms.hpp"
#include "2_tools/konto/mod.hpp"
#include "4_product/sky/jobs_cloud.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/transcription_manager.hpp"

namespace kvisl::sky {

std::string_view consent_debug(MicrophoneConsent consent) {
  switch (consent) {
    case MicrophoneConsent::Granted: return "Granted";
    case MicrophoneConsent::Denied: return "Denied";
    case MicrophoneConsent::NotDetermined: return "NotDetermined";
    case MicrophoneConsent::Unknown: break;
  }
  return "Unknown";
}

namespace {

using namespace std::chrono_literals;

// Passes the stream's number along instead of closing whatever is live. With a null app, or no
// transcription manager in its state, it does nothing.
void close_feed_of(shell::App* app, std::uint64_t stream_id) {
  if (app == nullptr) return;
  if (auto tm = app->try_state<std::shared_ptr<vimse::TranscriptionManager>>(); tm && *tm)
    (*tm)->live_slots().close_stream_if_current(stream_id);
}

// The start of the application's stream: the account's token (a fresh one when it comes within
// 4 s), the client of the settings, the word list and the level, then the request.
base::Task<std::optional<SkyStreamOpen>> start_sky_stream(shell::App& app, vimse::AppKind kind) {
  base::Runtime& runtime = base::shared_runtime();
  base::JoinHandle<std::optional<std::string>> stored_job = runtime.spawn_blocking([] { return stored_access_token(); });
  auto stored = co_await std::move(stored_job);
  std::optional<std::string> token = stored ? *stored : std::nullopt;
  base::Task<std::optional<std::string>> renewal = fresh_token_within(app, std::nullopt, 4s);
  // The stored token stays as the fallback: a renewal that fails or comes too late leaves it in
  // place, and one that succeeds replaces it.
  if (auto fresh = co_await std::move(renewal)) token = std::move(fresh);
  auto client = sky_client_from_settings(app, usable_token(token));
  // Without a client there is no stream: stream_session gets none, marks the session broken and
  // stops.
  if (!client) co_return std::nullopt;
  std::optional<std::string> header = encode_list_header(dictionary_terms_snapshot());
  base::Task<std::optional<SkyStreamOpen>> starting =
      start_sky_stream_with(std::move(*client), std::move(header), current_level_value(kind));
  co_return co_await std::move(starting);
}

}  // namespace

base::Task<std::optional<std::string>> fresh_token_within(shell::App& app, std::optional<std::string> stale,
                                                          base::Nanos limit) {
  base::Runtime& runtime = base::shared_runtime();
  // The renewal runs in a task of its own, which giving up on it does not cut; the wait holds a
  // thread of the blocking pool, not a worker.
  base::JoinHandle<std::optional<std::string>> waiting =
      runtime.spawn_blocking([&app, &runtime, stale, limit]() -> std::optional<std::string> {
    auto renewal = runtime.spawn(konto::fresh_access_token(app, stale));
    // The limit counts from the moment this job runs on the pool, not from the call of
    // fresh_token_within.
    auto got = renewal.wait_until(runtime.clock(), runtime.clock().monotonic() + limit);
    // An empty got means the wait brought no result by the deadline; an empty *got means the
    // renewal yielded no token. The caller sees none for both.
    if (!got || !*got) return std::nullopt;
    return **got;
  });
  auto fresh = co_await std::move(waiting);
  if (!fresh) co_return std::nullopt;
  co_return *fresh;
}

base::PoisonMutex<std::optional<SkyStream>>& current_sky_stream() {
  static base::PoisonMutex<std::optional<SkyStream>> slot;
  return slot;
}

// The callbacks hold the application by reference, so it must outlive the stream task. in_use
// reads the settings at each call and may touch the disk, which is why run_sky_stream calls it on
// the blocking pool.
SkyStreamEnv stream_env_of_app(shell::App& app, vimse::AppKind kind) {
  SkyStreamEnv env;
  env.runtime = &base::shared_runtime();
  env.in_use = [&app] { return sky_in_use(vimse::read_app_settings().kvisl.sky, local_speech_model_ready(app)); };
  env.start = [&app, kind] { return start_sky_stream(app, kind); };
  env.close_feed = [&app](std::uint64_t stream_id) { close_feed_of(&app, stream_id); };
  return env;
}

base::Task<SkyDictation> CloudSkyPath::dictate(shell::App& app, std::shared_ptr<const std::vector<float>> samples,
                                               vimse::AppKind kind) {
  base::Task<SkyDictation> dictation = sky_cloud_dictation(app, std::move(samples), kind);
  co_return co_await std::move(dictation);
}

base::JoinHandle<void> CloudSkyPath::spawn_stream(SkyStreamStart start) {
  // The stream task writes its progress through this pointer without a null check, so a start
  // without a session gets a fresh one here.
  SharedSkyStreamSession session =
      start.session ? start.session : std::make_shared<base::PoisonMutex<SkyStreamSession>>();
  if (start.app == nullptr) {
    // Nobody to stream for: the feed closes with the receiver.
    return base::shared_runtime().spawn([] {});
  }
  return base::shared_runtime().spawn(
      run_sky_stream(stream_env_of_app(*start.app, start.kind), start.stream_id, std::move(start.audio), std::move(session)));
}

MicrophoneConsent CloudSkyPath::read_microphone_consent() {
  const auto status = vimse::microphone_permission_status();
  // A system without this permission reading gives Unknown, not Denied.
  if (!status.supported) return MicrophoneConsent::Unknown;
  switch (status.overall_access) {
    case vimse::PermissionAccess::allowed: return MicrophoneConsent::Granted;
    case vimse::PermissionAccess::denied: return MicrophoneConsent::Denied;
    case vimse::PermissionAccess::unknown: break;
  }
  return MicrophoneConsent::Unknown;
}

std::shared_ptr<SkyPath> sky_path(shell::App& app) {
  // A managed entry that holds a null pointer falls through to the cloud path as well, so callers
  // may use the result without a check.
  if (auto managed = app.try_state<std::shared_ptr<SkyPath>>(); managed && *managed) return *managed;
  static const std::shared_ptr<SkyPath> cloud = std::make_shared<CloudSkyPath>();
  return cloud;
}

base::Task<SkyDictation> sky_dictation(shell::App& app, std::shared_ptr<const std::vector<float>> samples,
                                       vimse::AppKind kind) {
  return sky_path(app)->dictate(app, std::move(samples), kind);
}

base::JoinHandle<void> spawn_sky_stream(SkyStreamStart start) {
  shell::App* app = start.app;
  // Without an application there is no managed path to look up. CloudSkyPath answers with an empty
  // task, so the caller still gets a handle.
  if (app == nullptr) return CloudSkyPath().spawn_stream(std::move(start));
  return sky_path(*app)->spawn_stream(std::move(start));
}

void cancel_sky_stream(SkyStream& stream) {
  stream.task.abort();
  stream.task = {};
  if (!stream.session) return;
  // The lock lasts for this statement only, and the delete works from the copy. If the stream
  // never opened, the copy has no session id and delete_sky_stream returns at once.
  const SkyStreamSession copy = *stream.session->lock();
  delete_sky_stream(copy, false);
}

void cancel_current_sky_stream(shell::App* app) {
  std::optional<SkyStream> stream = std::exchange(*current_sky_stream().lock(), std::nullopt);
  if (!stream) return;
  close_feed_of(app, stream->stream_id);
  cancel_sky_stream(*stream);
}

base::Task<std::optional<SkyStreamSession>> finish_sky_stream(shell::App& app) {
  std::optional<SkyStream> stream = std::exchange(*current_sky_stream().lock(), std::nullopt);
  if (!stream) co_return std::nullopt;
  close_feed_of(&app, stream->stream_id);
  // Abort first, then wait. Once the task has ended it no longer writes to the session, so the
  // copy below holds a sample count and a check value that belong together and stay final.
  stream->task.abort();
  (void)co_await std::move(stream->task);
  if (!stream->session) co_return std::nullopt;
  co_return SkyStreamSession(*stream->session->lock());
}

MicrophoneConsent read_microphone_consent(shell::App& app) { return sky_path(app)->read_microphone_consent(); }

base::PoisonMutex<std::optional<CloudStreamSupport>>& cloud_stream_support() { return sky_stream_support(); }

}  // namespace kvisl::sky
