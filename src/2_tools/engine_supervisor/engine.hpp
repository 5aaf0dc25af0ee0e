#pragma once
// The engine thread "transcribe-engine" of one EngineSupervisor: it owns the supervisor's worker
// process and serves the commands of its channel one at a time (load a model, unload it,
// transcribe a block of audio, begin, feed, finalize or end a live stream). A run that crashes
// its worker is repeated once in a fresh worker, a run that hangs on a GPU too; after a GPU
// failure the model is loaded in a CPU-only worker. Every wait for the worker has a time-out that
// grows with the audio it has to process.
//
// Callers build a command, send it on the channel and block on the one-shot reply channel they
// made for it; the helpers at the end do that for a load, an unload and a run.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "1_ground/engine_binding/options.hpp"
#include "1_ground/engine_binding/records.hpp"
#include "2_tools/engine_supervisor/supervisor.hpp"
#include "base/result.hpp"

namespace vimse {

inline constexpr std::string_view kEngineStoppedText = "the transcription engine has stopped";
inline constexpr std::string_view kNoModelLoadedText = "no transcription model is loaded";
inline constexpr std::string_view kDecodeCancelledText = "transcription was cancelled";
// The failure of a run that yields to an open live stream.
inline constexpr std::string_view kStreamOpenText = "a live stream is open";

// Why a run or a stream gave no result: a failure with its text, or a cancel.
class DecodeStopped {
 public:
  enum class Kind : std::uint8_t { Failed, Cancelled };

  static DecodeStopped failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  static DecodeStopped cancelled() { return {Kind::Cancelled, {}}; }

  Kind kind() const { return kind_; }
  bool is_cancelled() const { return kind_ == Kind::Cancelled; }
  // The failure's text; empty for a cancel.
  const std::string& text() const { return text_; }
  // The failure's text, or "transcription was cancelled".
  std::string to_string() const { return is_cancelled() ? std::string(kDecodeCancelledText) : text_; }

  friend bool operator==(const DecodeStopped&, const DecodeStopped&) = default;

 private:
  DecodeStopped(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// What the live callback gets after each Fed answer.
struct FeedOutcome {
  std::optional<StreamText> text;
  StreamUpdate update;
  std::chrono::nanoseconds elapsed{};  // from just before the Feed to just after its answer
};

// The successful end of a stream.
struct FinalizeOutcome {
  StreamText text;
  std::optional<std::string> language;
  StreamUpdate update;
  std::chrono::nanoseconds elapsed{};  // from just before the Finalize to just after its answer
};

// Runs on the engine thread, inside the serving of a feed.
using LiveCallback = std::function<void(const FeedOutcome&)>;

// The live stream a BeginStream registers; at most one at a time.
struct LiveStream {
  // Shared with the caller's stream handle; set there when the stream is abandoned.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  LiveCallback callback;
  std::uint64_t stream_id = 0;
  std::uint64_t generation = 0;     // the supervisor's generation when the stream began
  std::int64_t outstanding_ms = 0;  // audio received but not yet committed, after the last Fed
};

template <class T>
using Reply = base::Sender<T>;

// What a run does to a live stream that is open when it is served: the worker holds one stream
// and serves no run beside it, so a run either ends the stream or is not run. A warm-up yields:
// an open stream has woken the worker already, and ending it would freeze the take's preview.
enum class OpenStream : std::uint8_t { Reset, Yield };

namespace engine_command {
struct LoadModel {
  Reply<base::Result<LoadedInfo, std::string>> reply;
  ModelLoad load;
};
struct UnloadModel {
  Reply<Unit> reply;
};
struct Transcribe {
  Reply<base::Result<Transcript, DecodeStopped>> reply;
  std::vector<float> samples;  // 16 kHz mono
  RunOptions options;
  std::uint64_t generation = 0;
  // Yield: answered Failed "a live stream is open", without a run, while a stream is registered.
  OpenStream open_stream = OpenStream::Reset;
};
struct BeginStream {
  Reply<base::Result<void, DecodeStopped>> reply;
  RunOptions run;
  StreamOptions stream;
  LiveStream live;
};
struct FeedStream {
  std::vector<float> samples;
  std::uint64_t stream_id = 0;
};
// Answered with the stream's end, none when there is no result to give, or Cancelled.
struct FinalizeStream {
  Reply<base::Result<std::optional<FinalizeOutcome>, DecodeStopped>> reply;
  std::uint64_t stream_id = 0;
  std::uint64_t generation = 0;
  bool want_language = false;
};
struct EndStream {
  std::uint64_t stream_id = 0;
};
}  // namespace engine_command

using EngineCommand = std::variant<engine_command::LoadModel, engine_command::UnloadModel, engine_command::Transcribe,
                                   engine_command::BeginStream, engine_command::FeedStream,
                                   engine_command::FinalizeStream, engine_command::EndStream>;

// ---------------------------------------------------------------------------------------------
// Time-outs

// The larger of a floor and a factor times the audio's duration.
struct TimeoutRule {
  std::chrono::nanoseconds floor;
  double factor = 0;
  std::chrono::nanoseconds for_audio(double seconds) const;
};

// How long the engine thread waits for each answer. The defaults let long audio run without
// counting as a hang: ten times the audio on a GPU worker, twenty times on the CPU. Tests shorten
// them.
struct EngineTimeouts {
  TimeoutRule run_gpu{std::chrono::seconds(60), 10};
  TimeoutRule run_cpu{std::chrono::seconds(300), 20};
  TimeoutRule stream_gpu{std::chrono::seconds(30), 10};
  TimeoutRule stream_cpu{std::chrono::seconds(120), 20};
  std::chrono::nanoseconds stream_control = std::chrono::seconds(30);  // StreamBegin, StreamReset
  // How long a cancelled stream feed or finalize may still take before its worker is stopped.
  std::chrono::nanoseconds stream_cancel_grace = std::chrono::seconds(5);

  std::chrono::nanoseconds run(bool on_gpu, std::size_t samples) const;
  // A feed or a finalize that leaves this much audio for the engine to work through.
  std::chrono::nanoseconds stream(bool on_gpu, double seconds) const;
};

// The audio a Feed (with its new samples) or a Finalize (none) leaves for the engine, in seconds:
// the stream's outstanding milliseconds (0 when negative) plus the new samples.
double outstanding_seconds(std::int64_t outstanding_ms, std::size_t new_samples);

// ---------------------------------------------------------------------------------------------
// Starting an engine

// How an engine's workers are started and waited for.
struct EngineThreadOptions {
  WorkerLaunch launch;
  EngineTimeouts timeouts;
};

// One engine as its users hold it. The channel closes when the last copy goes, and the engine
// thread then stops its worker and ends.
struct EngineHandle {
  base::Sender<EngineCommand> commands;
  std::shared_ptr<EngineSupervisor> supervisor;
};

// Creates the supervisor's shared state and its channel and starts the detached engine thread.
// The error of a thread that could not start.
base::Result<EngineHandle, std::error_code> try_spawn_engine_thread(bool gpu_allowed, EngineThreadOptions options = {});
// The same for the engines the application cannot run without: a thread that cannot start ends
// the process with "failed to start the transcription engine thread".
EngineHandle spawn_engine_thread(bool gpu_allowed, EngineThreadOptions options = {});

// ---------------------------------------------------------------------------------------------
// Caller side

// Loads a model and blocks until the engine answers: the worker's LoadedInfo, or the failure's
// text ("the transcription engine has stopped" when the engine thread is gone).
base::Result<LoadedInfo, std::string> load_in_engine(const EngineHandle& engine, ModelLoad load);

// Counts the unload and clears the published record under the loaded-model lock, then sends
// UnloadModel; the acknowledgement's receiver, or none when the engine thread is gone.
std::optional<base::Receiver<Unit>> request_engine_unload(const EngineHandle& engine);

// A copy of the model record the engine publishes, or none.
std::optional<LoadedInfo> loaded_model_info(EngineSupervisor& supervisor);
inline std::optional<LoadedInfo> loaded_model_info(const EngineHandle& engine) {
  return loaded_model_info(*engine.supervisor);
}

// One run: sends Transcribe with the caller's generation token and waits without a time-out of
// its own (the engine thread's bound the wait).
base::Result<Transcript, DecodeStopped> run_in_engine(const base::Sender<EngineCommand>& commands,
                                                      std::uint64_t generation, std::vector<float> samples,
                                                      RunOptions options, OpenStream open_stream = OpenStream::Reset);

}  // namespace vimse
