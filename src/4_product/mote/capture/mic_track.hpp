#pragma once
// The meeting's microphone track, mikrofon.wav: the recorder's sink that writes each 16 kHz block
// (or silence of its length while the user's voice must stay out), and the supervision thread
// `kvisl-mote-mikrofon` that opens the microphone again when it fails or sends only zeros.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "4_product/mote/capture/meeting_wav.hpp"
#include "4_product/mote/capture/mute.hpp"
#include "4_product/mote/capture/teller.hpp"
#include "4_product/mote/spor/start_settle.hpp"
#include "base/poison.hpp"
#include "recorder.hpp"
#include "recorder_error.hpp"
#include "sink.hpp"

namespace kvisl::mote {

inline constexpr const char* mic_thread_name = "kvisl-mote-mikrofon";
inline constexpr std::string_view opptak_target = "vimse_app_lib::kvisl::mote::opptak";

// The microphone's writer, shared by the sinks, the supervision and the stop.
using MeetingWavSlot = base::PoisonMutex<std::unique_ptr<MeetingWavWriter>>;

// What travels from one recorder to the next: the writer slot, the sink epoch counter, the
// counters, and the epoch a sink made from it writes in.
struct WriterPart {
  std::shared_ptr<MeetingWavSlot> slot;
  std::shared_ptr<std::atomic<std::uint64_t>> epochs;
  std::shared_ptr<OpptakTeller> teller;
  std::uint64_t epoch = 0;
};

// What a microphone sink reads besides its part.
struct MicSinkEnv {
  MicMuteInputs mute;
  const base::Clock* clock = &base::system_clock();
  // Where the track begins, on the meeting's timeline that the system track shares: a sink puts
  // silence from where the track stands to its first heard frame (a track still empty from here).
  std::optional<base::Instant> origin;
};

// The microphone sink (its delivery is `meeting_mic_sink`).
class MeetingMicSink final : public vimse_recorder::Sink {
 public:
  MeetingMicSink(WriterPart part, MicSinkEnv env);
  // Blocks still kept for their instants go to the track's end.
  ~MeetingMicSink() override;
  void deliver(const vimse_recorder::AudioChunk& chunk) override;
  WriterPart take_part();
  std::optional<base::Nanos> first_audio() const { return first_audio_; }
  std::uint64_t frames() const { return frames_; }

 private:
  // A block of a stretch's first second, with its frame number in the stream.
  struct Kept {
    std::vector<float> samples;
    std::size_t frames = 0;
    std::size_t channels = 1;
    std::int64_t rate = 0;
    std::uint64_t at = 0;
    base::Instant delivered;
  };

  void settle_start(base::Instant heard, bool may_be_early, std::int64_t rate, std::size_t channels);
  void write_silence(std::uint64_t frames, std::size_t channels);
  void write_block(std::span<const float> samples, std::size_t frames, std::size_t channels, std::int64_t rate,
                   std::uint64_t at, base::Instant delivered);
  void write_kept();

  WriterPart part_;
  MicSinkEnv env_;
  base::Instant start_;
  std::optional<base::Nanos> first_audio_;
  // What the track holds past where it stood when this sink began: the frames this sink put on
  // it, silence included. The track's own length is the one count of them.
  std::uint64_t written() const;
  // The frames of the kept blocks, which follow one another in the stream.
  std::uint64_t kept_frames() const { return kept_.empty() ? 0 : frames_ - kept_.front().at; }

  // Frames the recorder gave or counted lost, those kept included.
  std::uint64_t frames_ = 0;
  // While the track has an origin, the blocks of a stretch's first second (StartSettle::kWindow
  // frames) wait here, and the silence its instants put before them: the earliest places them.
  bool keeping_ = false;
  std::vector<Kept> kept_;
  std::uint64_t owed_ = 0;
  std::size_t owed_channels_ = 1;
  // The track's length as this sink began.
  std::uint64_t joined_at_ = 0;
  // When the stretch's first frame was heard, moved back whenever a block would end after its
  // delivery; its frame n was heard n / rate later.
  std::optional<base::Instant> heard_from_;
  // What the start's instants are counted from: the origin for a track still empty, else where
  // the first heard frame joins the track.
  std::optional<base::Instant> anchor_;
  // Where the start settles, and what it still cuts from the front.
  StartSettle settle_;
  // The frame the stretch being placed begins at: 0, or the first after a step of the instants.
  std::uint64_t segment_ = 0;
};

// One block to the track, under the slot's lock; a sink of an old epoch writes nothing.
void write_mic_block(const WriterPart& part, std::span<const float> samples, bool muted);

struct MicNotice {
  enum class Kind : std::uint8_t { Failed, Stop };
  Kind kind = Kind::Stop;
  vimse_recorder::RecorderErrorKind failure = vimse_recorder::RecorderErrorKind::Processing;
  std::uint64_t generation = 0;

  static MicNotice stop() { return {}; }
  static MicNotice failed(vimse_recorder::RecorderErrorKind kind, std::uint64_t generation) {
    return {Kind::Failed, kind, generation};
  }
};

// Where a recorder opened with this generation sends its failure.
struct NoticeTarget {
  base::Sender<MicNotice> sender;
  std::uint64_t generation = 0;
};

// An opened meeting microphone, as the supervision drives it.
class MeetingRecorder {
 public:
  virtual ~MeetingRecorder() = default;
  virtual base::Result<void, vimse_recorder::StartError> start(std::unique_ptr<vimse_recorder::Sink> sink) = 0;
  // With `heard_until`, what was heard up to that instant is delivered first (Recorder::stop).
  virtual base::Result<vimse_recorder::StopReport, vimse_recorder::RecorderError> stop(
      std::optional<base::Instant> heard_until) = 0;
  virtual base::Result<void, vimse_recorder::RecorderError> close() = 0;
};

std::unique_ptr<MeetingRecorder> wrap_recorder(std::unique_ptr<vimse_recorder::Recorder> recorder);

using MicOpener =
    std::function<base::Result<std::unique_ptr<MeetingRecorder>, vimse_recorder::RecorderError>(NoticeTarget)>;

// A failed start gives the error and the writer part back.
struct MicStartFailure {
  vimse_recorder::RecorderError error;
  WriterPart part;
};

// Starts delivery into a microphone sink made from the part.
base::Result<void, MicStartFailure> send_recorder_command(MeetingRecorder& recorder, WriterPart part,
                                                         const MicSinkEnv& env);
// Stops the recorder and gives back its sink's writer part; a sink that does not come back is
// shut out by a new epoch. Then closes the recorder. Where the meeting has its end, the recorder
// delivers what was heard up to it before it stops.
WriterPart stop_meeting_recorder(std::unique_ptr<MeetingRecorder> recorder, WriterPart part,
                                 std::optional<base::Instant> origin = std::nullopt);
void close_meeting_recorder_stream(MeetingRecorder& recorder);
void drop_meeting_recorder(std::unique_ptr<MeetingRecorder> recorder);
// Takes the writer out of the slot and finalises its file; an empty slot is left as it is.
void close_meeting_recorder_slot(MeetingWavSlot& slot);
// The microphone track's end: silence up to the stop's end (OpptakTeller::slutt), then closed.
// Past a track's audio, that silence is audio lost (the recorder read on up to the stop, or the
// microphone was away), and logged so.
void end_mic_track(const WriterPart& part);

inline constexpr std::array<base::Nanos, 6> kReopenWaits = {
    std::chrono::milliseconds(250), std::chrono::milliseconds(500), std::chrono::seconds(1),
    std::chrono::seconds(2),        std::chrono::seconds(4),        std::chrono::seconds(5)};

// The closure of `kvisl-mote-mikrofon`.
struct MicSupervision {
  std::unique_ptr<MeetingRecorder> recorder;
  WriterPart part;
  base::Receiver<MicNotice> notices;
  base::Sender<MicNotice> notice_sender;
  MicOpener opener;
  std::shared_ptr<std::atomic<std::uint64_t>> generation;
  std::array<base::Nanos, 6> waits = kReopenWaits;
  MicSinkEnv sink_env;
};

void supervise_meeting_mic(MicSupervision s);
// Opens and starts the microphone again, trying on without end; none when the recording stopped
// meanwhile (the track is then closed).
std::unique_ptr<MeetingRecorder> reopen_meeting_mic(MicSupervision& s);

}  // namespace kvisl::mote
