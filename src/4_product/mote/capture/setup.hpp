#pragma once
// The two-track capture of a meeting: set up when the meeting starts (mikrofon.wav from the
// microphone, system.wav from the loopback of the default output, the three threads that keep
// them) and ended by `finish_meeting_tracks`, which dropping the capture also runs.
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "4_product/mote/capture/mic_track.hpp"
#include "4_product/mote/capture/teller.hpp"
#include "4_product/mote/systemlyd/loopback.hpp"
#include "base/result.hpp"
#include "base/thread.hpp"

namespace vimse_recorder {
class CaptureBackend;
}

namespace kvisl::mote {

// What a capture records from; every member left empty takes the process's own.
struct CaptureEnv {
  std::shared_ptr<vimse_recorder::CaptureBackend> backend;
  std::shared_ptr<vimse_capture::loopback::LoopbackHost> host;
  const base::Clock* clock = &base::system_clock();
  // Empty: the meeting flag and the dictation signal.
  std::optional<MicMuteInputs> mute;
  std::array<base::Nanos, 6> reopen_waits = kReopenWaits;
  base::Nanos guard_tick = std::chrono::seconds(1);
};

struct MeetingCapture {
  MeetingCapture() = default;
  MeetingCapture(MeetingCapture&&) = default;
  MeetingCapture& operator=(MeetingCapture&&) = delete;
  // Runs finish_meeting_tracks.
  ~MeetingCapture();

  // The microphone part.
  base::Thread mic_thread;
  base::Sender<MicNotice> mic_notices;
  std::shared_ptr<std::atomic<std::uint64_t>> generation;
  std::shared_ptr<MeetingWavSlot> mic_wav;
  // The system part.
  base::Thread system_writer;
  base::Thread guard_thread;
  base::Sender<systemlyd::Unit> guard_stop;

  std::filesystem::path folder;
  // The instant both tracks begin at; `started` is when the set-up was done.
  base::Instant origin;
  base::Instant started;
  const base::Clock* clock = &base::system_clock();
  bool systemlyd = false;
  std::shared_ptr<OpptakTeller> teller;
};

struct MeetingCaptureError {
  // A track file could not be made ("the meeting could not be saved: …"); else a plain failure.
  bool storage = false;
  std::string text;
};

base::Result<std::unique_ptr<MeetingCapture>, MeetingCaptureError> set_up_meeting_capture(
    const std::filesystem::path& folder, const std::optional<std::string>& chosen_microphone, CaptureEnv env = {});

// Ends the tracks (microphone, guard, system writer, in this order), both at the instant of the
// call, logs the summary when a microphone thread ran, and gives the audio length in seconds. A
// second call finds nothing left.
double finish_meeting_tracks(MeetingCapture& capture);

// The recorder for a meeting microphone: 16 kHz, 480-frame chunks, the channels averaged, the
// recorder's default timings; its failure goes to the notice target.
base::Result<std::unique_ptr<MeetingRecorder>, vimse_recorder::RecorderError> open_meeting_recorder_on(
    const std::shared_ptr<vimse_recorder::CaptureBackend>& backend, const std::optional<std::string>& device_id,
    NoticeTarget target, const base::Clock& clock);

// The chosen microphone (the first device whose name is exactly this), else the default one.
base::Result<std::unique_ptr<MeetingRecorder>, vimse_recorder::RecorderError> open_meeting_microphone(
    const std::shared_ptr<vimse_recorder::CaptureBackend>& backend, const std::optional<std::string>& chosen,
    NoticeTarget target, const base::Clock& clock);

// The system has a default output for the console role.
bool system_audio_available(vimse_capture::loopback::LoopbackHost& host);

}  // namespace kvisl::mote
