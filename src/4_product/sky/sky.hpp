#pragma once
// The cloud dictation path as the dictation actions see it: whether the cloud takes a finished
// take, the cloud stream that may run beside a take, the microphone consent of the system's
// privacy store, and whether a local speech model could serve instead.
//
// The process's path is the cloud's own; the application may manage another
// std::shared_ptr<SkyPath> (tests do).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"
#include "3_managers/transcription/take.hpp"
#include "4_product/sky/mod.hpp"
#include "4_product/sky/stream_wire.hpp"
#include "base/runtime.hpp"
#include "1_ground/env/app_kind.hpp"

namespace shell {
class App;
}

namespace kvisl::sky {

inline constexpr std::string_view kSkyLogTarget = "vimse_app_lib::kvisl::sky";

enum class MicrophoneConsent : std::uint8_t { Granted, Denied, NotDetermined, Unknown };
// "Granted", "Denied", "NotDetermined", "Unknown".
std::string_view consent_debug(MicrophoneConsent consent);

// What a cloud stream task starts with.
struct SkyStreamStart {
  base::Receiver<std::vector<float>> audio;
  std::uint64_t stream_id = 0;
  shell::App* app = nullptr;
  SharedSkyStreamSession session;
  // The application kind the stream's text level is asked for: the latest stop's, since this
  // take's own is known only at its stop.
  vimse::AppKind kind = vimse::AppKind::Annet;
};

// A running cloud stream, as the dictation start stores it: its number, its task and the state
// it shares.
struct SkyStream {
  std::uint64_t stream_id = 0;
  base::JoinHandle<void> task;
  SharedSkyStreamSession session;
};
using SkyStreamHandle = SkyStream;

// The stream of the take being recorded, or of the one that just ended and is not yet finished.
base::PoisonMutex<std::optional<SkyStream>>& current_sky_stream();

// What the cloud made of a take: its transcript, or none when it hands the take back (the caller
// runs the local chain, or reports the failure when no local model can write). A take handed back
// without a local model carries the reason of the card the cloud raised, which the dictation's
// failure display shows.
struct SkyDictation {
  std::optional<vimse::TakeTranscript> transcript;
  std::optional<vimse::SkyKortReason> card;
};

class SkyPath {
 public:
  virtual ~SkyPath() = default;
  // The take's dictation by the cloud. Awaited on the shared runtime; the caller drops it (aborts
  // it) when the take is cancelled. `kind` is the application the text goes into.
  virtual base::Task<SkyDictation> dictate(shell::App& app, std::shared_ptr<const std::vector<float>> samples,
                                           vimse::AppKind kind) = 0;
  // Starts the stream task on the shared runtime.
  virtual base::JoinHandle<void> spawn_stream(SkyStreamStart start) = 0;
  virtual MicrophoneConsent read_microphone_consent() = 0;
};

// The cloud's own path: the stream runs against the service, the consent comes from the
// system's microphone switches.
class CloudSkyPath final : public SkyPath {
 public:
  base::Task<SkyDictation> dictate(shell::App& app, std::shared_ptr<const std::vector<float>> samples,
                                   vimse::AppKind kind) override;
  base::JoinHandle<void> spawn_stream(SkyStreamStart start) override;
  MicrophoneConsent read_microphone_consent() override;
};

// The managed path, or the signed-out one.
std::shared_ptr<SkyPath> sky_path(shell::App& app);

base::Task<SkyDictation> sky_dictation(shell::App& app, std::shared_ptr<const std::vector<float>> samples,
                                       vimse::AppKind kind);
// The cloud's own dictation of a take: the stream's tail or the whole take, with the text steps
// for the application of `kind`.
base::Task<SkyDictation> sky_cloud_dictation(shell::App& app, std::shared_ptr<const std::vector<float>> samples,
                                             vimse::AppKind kind);
base::JoinHandle<void> spawn_sky_stream(SkyStreamStart start);
// Aborts the stream's task and deletes its server session without a reason; its feed is closed by
// the caller's next stream or the take's end.
void cancel_sky_stream(SkyStream& stream);
// Takes the current stream out and cancels it, closing its feed.
void cancel_current_sky_stream(shell::App* app);
// Takes the current stream out, closes its feed, aborts its task and waits for its end: a copy of
// its shared state, or none without a stream.
base::Task<std::optional<SkyStreamSession>> finish_sky_stream(shell::App& app);
// A fresh access token (renewed first when due or when `stale` is still current) if it comes
// within `limit`; none otherwise.
base::Task<std::optional<std::string>> fresh_token_within(shell::App& app, std::optional<std::string> stale,
                                                          base::Nanos limit);
// What the application's stream task uses: the settings, the account and the service.
SkyStreamEnv stream_env_of_app(shell::App& app, vimse::AppKind kind);
MicrophoneConsent read_microphone_consent(shell::App& app);

// The refusal of streaming remembered by the stream opener (sky_stream_support).
base::PoisonMutex<std::optional<CloudStreamSupport>>& cloud_stream_support();

}  // namespace kvisl::sky
