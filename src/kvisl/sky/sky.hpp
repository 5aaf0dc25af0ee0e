#pragma once
// The cloud dictation path as the dictation actions see it: whether the cloud takes a finished
// take, the cloud stream that may run beside a take, the microphone consent of the system's
// privacy store, and whether a local speech model could serve instead.
//
// Until the account lands, the process's path answers as with no signed-in account: every take
// comes back absent (the local engine writes it) and a stream task ends at once. The application
// may manage another std::shared_ptr<SkyPath> (tests do).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel.hpp"
#include "clock.hpp"
#include "poison.hpp"
#include "result.hpp"
#include "managers/transcription/take.hpp"
#include "kvisl/sky/mod.hpp"
#include "runtime.hpp"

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
};

// A running cloud stream, as the dictation start stores it.
struct SkyStream {
  std::uint64_t stream_id = 0;
  base::JoinHandle<void> task;
};

class SkyPath {
 public:
  virtual ~SkyPath() = default;
  // The take's transcript from the cloud, or absent: the caller runs the local chain (or reports
  // the failure when no local model can write). Awaited on the shared runtime; the caller drops
  // it (aborts it) when the take is cancelled.
  virtual base::Task<std::optional<vimse::TakeTranscript>> dictate(shell::App& app, std::shared_ptr<const std::vector<float>> samples) = 0;
  // Starts the stream task on the shared runtime.
  virtual base::JoinHandle<void> spawn_stream(SkyStreamStart start) = 0;
  virtual MicrophoneConsent read_microphone_consent() = 0;
};

// No account: every take comes back absent, a stream ends at once (its feed is closed), the consent
// comes from the system's microphone switches.
class SignedOutSkyPath final : public SkyPath {
 public:
  base::Task<std::optional<vimse::TakeTranscript>> dictate(shell::App& app,
                                                           std::shared_ptr<const std::vector<float>> samples) override;
  base::JoinHandle<void> spawn_stream(SkyStreamStart start) override;
  MicrophoneConsent read_microphone_consent() override;
};

// The managed path, or the signed-out one.
std::shared_ptr<SkyPath> sky_path(shell::App& app);

base::Task<std::optional<vimse::TakeTranscript>> sky_dictation(shell::App& app, std::shared_ptr<const std::vector<float>> samples);
base::JoinHandle<void> spawn_sky_stream(SkyStreamStart start);
// Aborts the stream's task; its feed is closed by the caller's next stream or the take's end.
void cancel_sky_stream(SkyStream& stream);
MicrophoneConsent read_microphone_consent(shell::App& app);

// The refusal of streaming remembered by the stream opener: false after HTTP 404 or 405, true
// after a stream id, with the moment of that answer.
struct CloudStreamSupport {
  bool streams = false;
  base::Instant moment{};
};
base::PoisonMutex<std::optional<CloudStreamSupport>>& cloud_stream_support();

}  // namespace kvisl::sky
