#pragma once
// The cloud dictation path as the dictation actions see it: whether the cloud takes a finished
// take, the cloud stream that may run beside a take, the microphone consent of the system's
// privacy store, and whether a local speech model could serve instead.
//
// Until the cloud client lands, the process's path answers as with no signed-in account: every
// take is handed back to the local engine and a stream task ends at once. The application may
// manage another std::shared_ptr<SkyPath> (tests do).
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
#include "runtime.hpp"

namespace shell {
class App;
}

namespace kvisl::sky {

inline constexpr std::string_view kSkyLogTarget = "vimse_app_lib::kvisl::sky";

enum class MicrophoneConsent : std::uint8_t { Granted, Denied, NotDetermined, Unknown };
// "Granted", "Denied", "NotDetermined", "Unknown".
std::string_view consent_debug(MicrophoneConsent consent);

// What the cloud did with a take: took it (its transcript or its error), or handed it back.
struct SkyAnswer {
  bool taken = false;
  std::optional<base::Result<vimse::TakeTranscript, std::string>> result;  // when taken
  static SkyAnswer handed_back();
};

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
  // Awaited on the shared runtime; the caller drops it (aborts it) when the take is cancelled.
  virtual base::Task<SkyAnswer> dictate(shell::App& app, std::shared_ptr<const std::vector<float>> samples) = 0;
  // Starts the stream task on the shared runtime.
  virtual base::JoinHandle<void> spawn_stream(SkyStreamStart start) = 0;
  virtual MicrophoneConsent read_microphone_consent() = 0;
};

// No account: every take is handed back, a stream ends at once (its feed is closed), the consent
// comes from the system's microphone switches.
class SignedOutSkyPath final : public SkyPath {
 public:
  base::Task<SkyAnswer> dictate(shell::App& app, std::shared_ptr<const std::vector<float>> samples) override;
  base::JoinHandle<void> spawn_stream(SkyStreamStart start) override;
  MicrophoneConsent read_microphone_consent() override;
};

// The managed path, or the signed-out one.
std::shared_ptr<SkyPath> sky_path(shell::App& app);

base::Task<SkyAnswer> sky_dictation(shell::App& app, std::shared_ptr<const std::vector<float>> samples);
base::JoinHandle<void> spawn_sky_stream(SkyStreamStart start);
// Aborts the stream's task; its feed is closed by the caller's next stream or the take's end.
void cancel_sky_stream(SkyStream& stream);
MicrophoneConsent read_microphone_consent(shell::App& app);

// A model is loaded in the dictation engine, or the selected model resolves to a model file.
bool local_speech_model_ready(shell::App& app);

// The refusal of streaming remembered by the stream opener: false after HTTP 404 or 405, true
// after a stream id, with the moment of that answer.
struct CloudStreamSupport {
  bool streams = false;
  base::Instant moment{};
};
base::PoisonMutex<std::optional<CloudStreamSupport>>& cloud_stream_support();

}  // namespace kvisl::sky
