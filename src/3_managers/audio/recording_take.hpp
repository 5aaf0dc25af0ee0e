#pragma once
// A take: the recording of one dictation on the manager's open microphone. Its sink watches for
// the first chunk, digital silence and the level, filters by voice activity and keeps the audio;
// the stop keeps recording for the extra buffer, collects the samples and hands them on; the
// readiness wait reacts to the first chunk with the event, the start sound and the output mute.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "2_tools/audio_toolkit/audio/visualizer.hpp"
#include "2_tools/audio_toolkit/vad/smoothed.hpp"
#include "base/channel.hpp"
#include "1_ground/env/app_kind.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "sink.hpp"

namespace shell {
class App;
}

namespace vimse {
class DictationRecord;
class TranscriptionManager;
class LiveStreamSlots;
class TakeServices;
struct TakeTranscript;
}  // namespace vimse

namespace vimse::audio {

enum class VadMode : std::uint8_t { Off = 0, ShortHangover = 1, LongHangover = 2 };

struct FinishedTake {
  std::vector<float> samples;
  audio_toolkit::ManagerVad detector;
  bool only_zeros = false;
};

struct Ready {};

class RecordingSink final : public vimse_recorder::Sink {
 public:
  RecordingSink(audio_toolkit::ManagerVad detector, VadMode mode, LevelCallback level_callback,
                LiveConsumer live_consumer, std::optional<base::Sender<Ready>> readiness_sender);

  // The recorder's delivery thread: one chunk.
  void deliver(const vimse_recorder::AudioChunk& chunk) override;
  void push_block(std::span<const float> samples, std::size_t frames, std::uint32_t sample_rate,
                  std::uint16_t channels);
  // Keeps what the take keeps and forwards it to the live consumer.
  void deliver_samples(std::span<const float> block);

  std::uint64_t frames_seen() const { return frames_seen_; }

 private:
  friend FinishedTake finish_recording_sink(std::unique_ptr<RecordingSink> sink);
  std::optional<base::Sender<Ready>> readiness_sender_;
  audio_toolkit::LevelMeter meter_;
  // The take in blocks of fixed capacity, joined once at the end: a growing vector would leave its
  // outgrown buffers resident in the allocator's arena, about doubling the take's footprint.
  std::vector<std::vector<float>> blocks_;
  audio_toolkit::ManagerVad detector_;
  LevelCallback level_callback_;
  LiveConsumer live_consumer_;
  std::uint64_t frames_seen_ = 0;
  bool nonzero_seen_ = false;
  bool first_speech_marked_ = false;
  VadMode vad_mode_ = VadMode::Off;
};

std::unique_ptr<RecordingSink> new_recording_sink(audio_toolkit::ManagerVad detector, VadMode mode,
                                                  LevelCallback level_callback, LiveConsumer live_consumer,
                                                  std::optional<base::Sender<Ready>> readiness_sender);

// Hears every block a take's sink gets, before voice activity detection (its valid frames, rate
// and channels; `first` marks the take's first block). The test build's desktop sets one, to tell
// a test when a recording it played has reached the take. One for the process; an empty one
// clears it.
using TakeListener = std::function<void(std::span<const float> samples, std::size_t frames, std::uint32_t rate,
                                        std::uint16_t channels, bool first)>;
void set_take_listener(TakeListener listener);
FinishedTake finish_recording_sink(std::unique_ptr<RecordingSink> sink);
// The sink a caller placed in the manager's slot, finished; none when the slot was empty.
std::optional<FinishedTake> take_recorded_samples(AudioRecordingManager& manager);
// Stops the recorder of the slot (whose lock the caller holds, or which it owns) and collects the take.
std::vector<float> stop_and_collect_take(AudioRecordingManager& manager, RecorderSlot& slot);

// Ends this binding's take; none when the take was another binding's, already stopping, or cancelled.
std::optional<std::vector<float>> stop_recording(AudioRecordingManager& manager, std::string_view binding_id,
                                                 std::uint64_t take_id);

// Aborts the take's live stream and the second hearing's live thread.
void stop_live_stream(LiveStreamSlots& slots, std::atomic<bool>& streaming_flag);

// What a take start needs beside the manager.
struct TakeStart {
  std::shared_ptr<AudioRecordingManager> manager;
  VadMode vad_mode = VadMode::Off;
  // The pill is shown (its style is not none).
  bool overlay_enabled = false;
  // Called on the readiness wait when the first chunk arrived for a current take: the event to the
  // pill (when the overlay is enabled) and the start sound; none in tests.
  std::function<void()> emit_recording_ready;
  std::function<void()> play_start_sound;
  std::uint64_t dictation_id = 0;
  // Where the readiness wait runs: the given runtime's blocking pool, by default the shared one's;
  // with own_thread, a thread of its own.
  base::Runtime* runtime = nullptr;
  bool own_thread = false;
  // Told the kind of the recorder failure that ends a start ("Failed to start recorder: ...").
  std::function<void(vimse_recorder::RecorderErrorKind)> on_recorder_failure;
};

// The readiness wait's context.
struct ReadinessContext {
  base::Receiver<Ready> ready;
  std::shared_ptr<AudioRecordingManager> manager;
  std::uint64_t dictation_id = 0;
  std::uint64_t token = 0;
  bool overlay_enabled = false;
  std::function<void()> emit_recording_ready;
  std::function<void()> play_start_sound;
};
void wait_for_microphone_ready(ReadinessContext context);

// The microphone start of a dictation: opens the stream, lends the detector, hands the take's sink
// to the recorder and sets the take fields. Fails with "Already recording", the open's error,
// "Recorder not available" or "Failed to start recorder: ...". On success the readiness wait has
// been started on the runtime's blocking pool (or a thread of its own without one).
base::Result<void, std::string> start_recording(const TakeStart& start, std::string_view binding_id);

// The hand-over of a finished take: the live stream's final answer when one belongs to the take,
// else (or when it says so) the whole take in batch, its text shaped for the application of `kind`.
base::Result<TakeTranscript, std::string> transcribe_take(const std::shared_ptr<TranscriptionManager>& manager,
                                                          std::vector<float> samples, const TakeServices& services,
                                                          AppKind kind);

// Gives the keyboard focus back to the window the record's start remembered when the pill holds it.
void restore_foreground_from_pill(DictationRecord& record);

}  // namespace vimse::audio
