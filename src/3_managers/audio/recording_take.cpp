/*
 * Carries one dictation take from key press to transcript input. start_recording borrows the
 * manager's voice detector, puts it into a sink and hands that to the recorder, which feeds it
 * blocks until stop_recording takes the sink back, returns the detector and passes on the samples.
 * transcribe_take then asks the live worker for its answer before turning to transcribe_audio.
 * take_state admits one take at a time. Two counters cover what runs outside its lock:
 * stop_sequence tells the readiness wait that its take is over, and take_id tells a running stop
 * that the take was cancelled.
 */
#include "3_managers/audio/recording_take.hpp"

#include <fmt/core.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include "3_managers/transcription/dictation_record.hpp"
#include "1_ground/env/variables.hpp"
#include "platform/audio_output.hpp"
#include "platform/foreground.hpp"
#include "2_tools/latency/latency.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/live_stream_slots.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/hearing.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "1_ground/application/pill_slots.hpp"
#include "base/runtime.hpp"
#include "base/thread.hpp"

namespace vimse::audio {
namespace {

constexpr std::string_view kRecordingTakeLogTarget = "vimse_app_lib::managers::audio";
constexpr std::string_view kSinkTarget = "vimse_app_lib::audio_toolkit::audio::sink";
constexpr std::string_view kActionsTarget = "vimse_app_lib::actions";
constexpr std::uint64_t kSilenceFrames = 8000;
constexpr std::size_t kPadTo = 20000;
constexpr std::size_t kPadBelow = 16000;

// Set or not is read first on its own, so that a take without a listener (the user's program)
// takes no lock per block.
struct ListenerSlot {
  std::atomic<bool> set{false};
  std::mutex mutex;
  TakeListener listener;
};
ListenerSlot& listener_slot() {
  static ListenerSlot slot;
  return slot;
}

}  // namespace

// The mutex is also held while push_block calls the listener, so this waits for a running call to
// end, and a listener must not call it from inside itself.
void set_take_listener(TakeListener listener) {
  ListenerSlot& slot = listener_slot();
  std::lock_guard lock(slot.mutex);
  // Read before the move, which leaves the parameter's state unspecified. A block that sees the
  // flag early still waits for the mutex and tests the listener itself again.
  slot.set.store(static_cast<bool>(listener));
  slot.listener = std::move(listener);
}

RecordingSink::RecordingSink(audio_toolkit::ManagerVad detector, VadMode mode, LevelCallback level_callback,
                             LiveConsumer live_consumer, std::optional<base::Sender<Ready>> readiness_sender)
    : readiness_sender_(std::move(readiness_sender)),
      detector_(std::move(detector)),
      level_callback_(std::move(level_callback)),
      live_consumer_(std::move(live_consumer)),
      vad_mode_(mode) {
  // The detector is passed from take to take, so its hangover is set anew for this mode and its
  // state is reset before the first block. ShortHangover uses prefill_frames; the other modes with
  // detection use long_span_frames.
  if (mode != VadMode::Off && detector_.vad) {
    detector_.vad->set_hangover_frames(mode == VadMode::ShortHangover ? detector_.prefill_frames
                                                                      : detector_.long_span_frames);
    detector_.vad->reset();
  }
}

std::unique_ptr<RecordingSink> new_recording_sink(audio_toolkit::ManagerVad detector, VadMode mode,
                                                  LevelCallback level_callback, LiveConsumer live_consumer,
                                                  std::optional<base::Sender<Ready>> readiness_sender) {
  return std::make_unique<RecordingSink>(std::move(detector), mode, std::move(level_callback),
                                         std::move(live_consumer), std::move(readiness_sender));
}

void RecordingSink::deliver(const vimse_recorder::AudioChunk& chunk) {
  push_block(chunk.samples, chunk.valid_frames, chunk.sample_rate, chunk.channels);
}

void RecordingSink::push_block(std::span<const float> samples, std::size_t frames,
                               std::uint32_t sample_rate, std::uint16_t channels) {
  if (ListenerSlot& slot = listener_slot(); slot.set.load()) {
    std::lock_guard lock(slot.mutex);
    // The last argument marks the first block of the take. It holds because frames_seen_ is raised
    // only further down.
    if (slot.listener) slot.listener(samples, frames, sample_rate, channels, frames_seen_ == 0);
  }
  // Ready goes out once per take, on the first block, even when that block holds only zeros. The
  // sender is cleared so later blocks skip this; a sink destroyed before its first block takes the
  // sender with it, which ends the wait in wait_for_microphone_ready.
  if (readiness_sender_) {
    auto sender = std::move(*readiness_sender_);
    readiness_sender_.reset();
    (void)sender.send(Ready{});
  }
  // Scans only until the first nonzero sample of the take, after which blocks skip the loop. The
  // bound leaves out padding: 480 valid frames of 2 channels mean at most 960 samples, and a
  // channel count of 0 is treated as 1. The negated comparison makes NaN count as signal.
  if (!nonzero_seen_) {
    const std::size_t n = std::min(samples.size(), frames * std::max<std::size_t>(channels, 1));
    for (std::size_t i = 0; i < n; ++i)
      if (!(samples[i] == 0.0f)) {
        nonzero_seen_ = true;
        break;
      }
  }
  frames_seen_ += frames;
  const auto level_part = samples.first(std::min(frames, samples.size()));
  // Metered ahead of the detector, so levels are also reported for audio that deliver_samples then
  // drops.
  if (auto level = meter_.compute_spectrum_levels(level_part); level && level_callback_)
    level_callback_(std::move(*level));
  // Only the chunk's valid frames are audio; the recorder pads its last chunk with zeros.
  deliver_samples(samples.first(std::min(samples.size(), frames * std::max<std::size_t>(channels, 1))));
}

// Four seconds of 16 kHz audio: the blocks a take is kept in.
constexpr std::size_t kTakeBlockSamples = 64'000;

void RecordingSink::deliver_samples(std::span<const float> block) {
  std::span<const float> kept = block;
  if (vad_mode_ != VadMode::Off && detector_.vad) {
    // A verdict of no speech drops the block for both the stored take and the live consumer. With
    // a speech verdict, the samples the detector hands out replace the block; without any verdict
    // the block is kept as it came, so a detector that fails costs no audio.
    auto judged = detector_.vad->push_frame(block);
    if (judged) {
      if (!judged->is_speech()) return;
      kept = judged->samples;
    }
    if (!first_speech_marked_) {
      first_speech_marked_ = true;
      kvisl::latency_mark(kvisl::Mark::FirstSpeech);
    }
  }
  // Fills the last block before opening another. With 63,900 samples in it and 480 to store, 100
  // complete it and 380 start a new one. As each block reserves its full size up front, a growing
  // take never has its earlier audio copied during capture.
  for (std::span<const float> rest = kept; !rest.empty();) {
    if (blocks_.empty() || blocks_.back().size() == kTakeBlockSamples) blocks_.emplace_back().reserve(kTakeBlockSamples);
    std::vector<float>& block = blocks_.back();
    const std::size_t n = std::min(rest.size(), kTakeBlockSamples - block.size());
    block.insert(block.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
    rest = rest.subspan(n);
  }
  if (live_consumer_) live_consumer_(kept);
}

// Consumes the sink and gives back its samples together with the borrowed detector.
// start_recording also uses it on its failure paths, only to recover the detector.
FinishedTake finish_recording_sink(std::unique_ptr<RecordingSink> sink) {
  FinishedTake out;
  if (sink->vad_mode_ != VadMode::Off && sink->detector_.vad) {
    if (auto stats = sink->detector_.vad->tail_stats()) {
      // Frames are converted to time at 16 kHz for the log: 10 withheld frames of 480 samples are
      // 4,800 samples, or 300 ms.
      const std::size_t frame = sink->detector_.vad->frame_size();
      base::log::debug(kSinkTarget,
                       "VAD at stop: withheld tail {} frames (~{}ms, {} voiced), in_speech={}, onset_counter={}, "
                       "hangover_counter={}",
                       stats->withheld_frames, stats->withheld_frames * frame * 1000 / 16000, stats->withheld_voiced,
                       stats->in_speech, stats->onset_counter, stats->hangover_counter);
    }
  }
  // Needs at least 8000 frames without a nonzero sample, so a very short take is not judged a dead
  // microphone.
  out.only_zeros = !sink->nonzero_seen_ && sink->frames_seen_ >= kSilenceFrames;
  std::size_t total = 0;
  for (const auto& block : sink->blocks_) total += block.size();
  out.samples.reserve(total);
  for (auto& block : sink->blocks_) {
    out.samples.insert(out.samples.end(), block.begin(), block.end());
    // Swapping with an empty vector frees the block as soon as it is copied; clear() would keep
    // its capacity until the sink is gone.
    std::vector<float>().swap(block);
  }
  out.detector = std::move(sink->detector_);
  return out;
}

// Empties the manager's own sink slot, holding its lock only for the move. The slot is empty for
// takes begun by start_recording, whose sink belongs to the recorder; nullopt then sends
// stop_recording to stop_and_collect_take.
std::optional<FinishedTake> take_recorded_samples(AudioRecordingManager& manager) {
  std::unique_ptr<RecordingSink> held;
  {
    auto slot = manager.sink.lock();
    held = std::move(*slot);
  }
  if (!held) return std::nullopt;
  return finish_recording_sink(std::move(held));
}

// Runs with the recorder lock held by the caller; the detector lock taken inside comes after it in
// the manager's lock order. A failed stop yields no samples, while a microphone failure during the
// take still yields the audio captured before it.
std::vector<float> stop_and_collect_take(AudioRecordingManager& manager, RecorderSlot& slot) {
  auto stopped = slot.recorder->stop();
  if (!stopped) {
    base::log::error(kRecordingTakeLogTarget, "Failed to stop recording: {}", stopped.error().text());
    manager.last_take_silent.store(false);
    // NotRecording says nothing against the device, so only other errors mark the recorder for
    // reopening.
    if (stopped.error().kind != vimse_recorder::RecorderErrorKind::NotRecording) slot.needs_reopen->store(true);
    // The take's detector stayed with the recorder: the next take loads a new one.
    *manager.detector.lock() = DetectorSlot{};
    return {};
  }
  auto& report = *stopped;
  switch (report.outcome.kind) {
    case vimse_recorder::RecordingOutcome::Kind::Failed:
      slot.needs_reopen->store(true);
      base::log::warn(kRecordingTakeLogTarget, "Recording cut short by a microphone failure; keeping the audio before it: {}",
                      report.outcome.error ? report.outcome.error->text() : std::string());
      break;
    case vimse_recorder::RecordingOutcome::Kind::SinkPanicked:
      base::log::error(kRecordingTakeLogTarget, "Recording cut short; audio processing panicked: {}", report.outcome.panic_message);
      break;
    case vimse_recorder::RecordingOutcome::Kind::Completed: break;
  }
  if (report.dropped_frames > 0)
    base::log::warn(kRecordingTakeLogTarget, "Recording completed after dropping {} microphone frames", report.dropped_frames);
  auto sink = report.take_sink<RecordingSink>();
  if (!sink) {
    manager.last_take_silent.store(false);
    return {};
  }
  FinishedTake finished = finish_recording_sink(std::move(sink));
  if (finished.only_zeros) {
    slot.needs_reopen->store(true);
    base::log::warn(kRecordingTakeLogTarget, "Microphone sent only zeros; reopening it before the next recording");
  }
  manager.return_vad_detector(std::move(finished.detector));
  manager.last_take_silent.store(finished.only_zeros);
  return std::move(finished.samples);
}

// Returns nullopt when there is nothing to deliver: no take is running, the binding is another
// one, or the take was cancelled. An empty vector instead means the take ended without usable
// samples.
std::optional<std::vector<float>> stop_recording(AudioRecordingManager& manager, std::string_view binding_id,
                                                 std::uint64_t take_id) {
  // Raised before the extra buffer, so a readiness wait still pending gives up at once instead of
  // playing its sound or muting during the stop.
  ++manager.stop_sequence;
  {
    auto state = manager.take_state.lock();
    if (state->kind != TakeState::Kind::Recording || state->binding_id != binding_id) return std::nullopt;
    // Stopping keeps a new start out while take_state is unlocked for the buffer and the
    // collecting below.
    state->kind = TakeState::Kind::Stopping;
    manager.take_live.store(true);
  }
  const AppSettings settings = manager.read_settings();
  // Capture goes on during this wait, which keeps the last words. Sleeping in slices of at most 25
  // ms lets a cancellation be noticed soon: a 60 ms buffer sleeps about 25, 25 and 10 ms. A
  // cancelled take leaves only the loop, since the recorder and detector must still be given back.
  if (settings.extra_recording_buffer_ms > 0) {
    base::log::debug(kRecordingTakeLogTarget, "Extra recording buffer: sleeping {}ms before stopping", settings.extra_recording_buffer_ms);
    const base::Clock& clock = manager.clock();
    const auto buffer = std::chrono::milliseconds(settings.extra_recording_buffer_ms);
    const base::Instant began = clock.monotonic();
    for (;;) {
      const auto elapsed = clock.monotonic() - began;
      if (elapsed >= buffer) break;
      if (manager.take_id.load() != take_id) {
        base::log::debug(kRecordingTakeLogTarget, "Recording stop cancelled during extra buffer");
        break;
      }
      const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(buffer - elapsed);
      clock.sleep_for(std::min<std::chrono::nanoseconds>(rest, std::chrono::milliseconds(25)));
    }
  }
  std::optional<FinishedTake> fed = take_recorded_samples(manager);
  std::vector<float> samples;
  {
    auto slot = manager.recorder.lock();
    if (fed) {
      manager.return_vad_detector(std::move(fed->detector));
      manager.last_take_silent.store(fed->only_zeros);
      samples = std::move(fed->samples);
    } else if (*slot && (*slot)->recorder) {
      samples = stop_and_collect_take(manager, **slot);
    } else {
      base::log::error(kRecordingTakeLogTarget, "Recorder not available");
      manager.last_take_silent.store(false);
    }
  }
  *manager.capturing.lock() = false;
  {
    // Idle comes only after the detector is back and capturing is false, because from here another
    // start may go ahead.
    auto state = manager.take_state.lock();
    *state = TakeState{};
    manager.take_live.store(false);
  }
  // The guard is a temporary that ends with the condition, so on_demand is not locked while the
  // stream is closed or its close is scheduled.
  if (*manager.on_demand.lock()) {
    if (manager.read_settings().lazy_stream_close) manager.schedule_idle_close();
    else manager.close_microphone_stream();
  }
  // Checked after the clean-up, so a cancelled take frees the microphone like any other and loses
  // only its samples.
  if (manager.take_id.load() != take_id) {
    base::log::debug(kRecordingTakeLogTarget, "Recording stop cancelled; discarding captured samples");
    return std::nullopt;
  }
  // Short takes are lengthened with silence: 9,000 samples become 20,000 with 11,000 zeros at the
  // end, while 16,000 stay as they are. An empty take stays empty, so callers can still tell that
  // nothing was heard.
  if (!samples.empty() && samples.size() < kPadBelow) samples.resize(kPadTo, 0.0f);
  return samples;
}

// Taking the feed and the worker out of their slots leaves nothing there for a later
// transcribe_take to ask.
void stop_live_stream(LiveStreamSlots& slots, std::atomic<bool>& streaming_flag) {
  if (auto feed = slots.take_live_result()) {
    // Set before the message, so the request to stop stands even when the queue has no room for
    // it.
    feed->stop->store(true);
    // A full feed closes instead when the sender goes here: the worker drops what is queued and ends.
    (void)feed->sender.try_send(LiveStop{});
  }
  if (auto worker = slots.take_stream_worker()) (void)worker->send(HearingStop{});
  streaming_flag.store(false);
}

// Blocks until the sink's first block or the loss of its sender, so it runs off the thread that
// started the take. The token is compared again before each effect, because a stop can arrive
// between any two of them.
void wait_for_microphone_ready(ReadinessContext context) {
  auto got = context.ready.recv();
  if (!got) {
    base::log::debug(kActionsTarget, "Microphone readiness wait ended without receiving samples");
    return;
  }
  kvisl::latency_mark_for(context.dictation_id, kvisl::Mark::MicFirstSample);
  auto& manager = *context.manager;
  if (manager.stop_sequence.load() != context.token) {
    base::log::debug(kActionsTarget, "Microphone became ready for an inactive recording");
    return;
  }
  base::log::debug(kActionsTarget, "Microphone is receiving samples; recording is ready");
  if (context.overlay_enabled && context.emit_recording_ready) context.emit_recording_ready();
  if (manager.stop_sequence.load() == context.token && manager.read_settings().audio_feedback &&
      context.play_start_sound)
    context.play_start_sound();
  // Muting comes after the start sound, which a muted output would swallow.
  if (manager.stop_sequence.load() != context.token || !manager.read_settings().mute_while_recording) return;
  // Held until the mute is recorded, so stream_open cannot change between the check and the mute.
  auto open = manager.stream_open.lock();
  auto mute = manager.mute_state.lock();
  // A mute already applied by the manager must not be recorded as the user's. If the output was
  // unmuted before, a second pass would store true and the earlier state would be lost.
  if (mute->muted_by_manager || !*open) return;
  mute->prior_mute = platform::audio_output()->output_muted();
  set_system_output_mute(true);
  mute->muted_by_manager = true;
  base::log::debug(kRecordingTakeLogTarget, "Mute applied (prev_muted={})",
                   mute->prior_mute ? fmt::format("Some({})", *mute->prior_mute) : std::string("None"));
}

base::Result<void, std::string> start_recording(const TakeStart& start, std::string_view binding_id) {
  auto& manager = *start.manager;
  // Held to the end of the start, so a stop that arrives meanwhile waits and then finds the
  // finished Recording state.
  auto state = manager.take_state.lock();
  if (state->kind != TakeState::Kind::Idle) return base::err(std::string("Already recording"));
  ++manager.close_generation;
  // The second pass exists for a recorder that fails on start: the first pass marks it for
  // reopening and goes round again. Other failures return at once.
  for (int pass = 0; pass < 2; ++pass) {
    if (auto opened = manager.open_microphone_stream(); !opened) {
      base::log::error(kActionsTarget, "Failed to open microphone stream: {}", opened.error());
      return base::err(opened.error());
    }
    auto detector = manager.take_vad_detector();
    if (!detector) return base::err(detector.error());
    auto [ready_tx, ready_rx] = base::make_channel<Ready>();
    auto sink = new_recording_sink(std::move(*detector), start.vad_mode, manager.level_callback,
                                   manager.live_consumer, std::move(ready_tx));
    auto slot = manager.recorder.lock();
    if (!*slot || !(*slot)->recorder) {
      slot.unlock();
      manager.return_vad_detector(finish_recording_sink(std::move(sink)).detector);
      return base::err(std::string("Recorder not available"));
    }
    auto started = (*slot)->recorder->start(std::move(sink));
    if (!started) {
      // A refused start hands the sink back inside the error. Its detector is returned here so the
      // next pass or take can borrow it again.
      auto back = std::move(started.error().sink);
      auto typed = std::unique_ptr<RecordingSink>(dynamic_cast<RecordingSink*>(back.release()));
      if (typed) manager.return_vad_detector(finish_recording_sink(std::move(typed)).detector);
      const auto& error = started.error().error;
      // AlreadyRecording is not cured by reopening, so it is reported on the first pass.
      if (pass == 0 && error.kind != vimse_recorder::RecorderErrorKind::AlreadyRecording) {
        base::log::warn(kActionsTarget, "Microphone failed before this recording ({}); reopening", error.text());
        (*slot)->needs_reopen->store(true);
        continue;
      }
      if (start.on_recorder_failure) start.on_recorder_failure(error.kind);
      return base::err(fmt::format("Failed to start recorder: {}", error.text()));
    }
    // Released before capturing is locked, since the lock order puts capturing ahead of recorder.
    slot.unlock();
    // The new value is this take's token. If it is 7, the next stop makes it 8 and the readiness
    // wait holding 7 gives up.
    const std::uint64_t token = ++manager.stop_sequence;
    *manager.capturing.lock() = true;
    state->kind = TakeState::Kind::Recording;
    state->binding_id = std::string(binding_id);
    manager.take_dictation_id.store(start.dictation_id);
    manager.take_live.store(true);
    base::log::debug(kActionsTarget, "Recording requested for binding {}", binding_id);

    ReadinessContext context{std::move(ready_rx), start.manager, start.dictation_id, token, start.overlay_enabled,
                             start.emit_recording_ready, start.play_start_sound};
    auto held = std::make_shared<ReadinessContext>(std::move(context));
    // Moves the context out of the shared holder, so the body is good for one run.
    auto body = [held] { wait_for_microphone_ready(std::move(*held)); };
    if (!start.own_thread) {
      base::Runtime& runtime = start.runtime ? *start.runtime : base::shared_runtime();
      (void)runtime.spawn_blocking(std::move(body));
    } else if (auto spawned = base::spawn_thread("<unnamed>", 0, std::move(body))) {
      spawned->detach();
    }
    return {};
  }
  // Not reached in practice: only the first pass can continue, and the second returns on every
  // path.
  return base::err(std::string("Failed to start recorder"));
}

// Prefers the live worker's transcript and passes it to transcribe_audio, which gets an empty one
// when there is no feed or no usable reply. A Failed reply ends the take with its error instead of
// falling back to batch.
base::Result<TakeTranscript, std::string> transcribe_take(const std::shared_ptr<TranscriptionManager>& manager,
                                                          std::vector<float> samples, const TakeServices& services,
                                                          AppKind kind) {
  const auto t0 = std::chrono::steady_clock::now();
  // The switch decides whether the hearing model is loaded before the live worker is asked or
  // after it has answered.
  const bool hearing_after = env::dictation_switches().hearing_after_live;
  if (!hearing_after) load_hearing_model(manager, samples, t0, services, kind);
  // The live worker's answer; a worker that has gone (closed channel) leaves the take to batch.
  std::optional<LiveDictationResult> live;
  if (auto feed = manager->live_slots().take_live_result()) {
    auto [reply_tx, reply_rx] = base::make_channel<LiveReply>();
    if (feed->sender.send(LiveFinish{samples.size(), std::move(reply_tx)})) {
      // Lets go of this side's feed before waiting for the reply.
      feed.reset();
      if (auto reply = reply_rx.recv()) {
        if (reply->kind == LiveReply::Kind::Failed) return base::err(reply->error);
        if (reply->kind == LiveReply::Kind::Transcript && reply->transcript) live = std::move(reply->transcript);
      }
    }
  }
  if (hearing_after) load_hearing_model(manager, samples, t0, services, kind);
  return transcribe_audio(manager, t0, std::move(samples), services, kind, std::move(live));
}

// Gives the foreground back to the remembered window, but only while the pill itself holds it. If
// another window is in front, it stays there.
void restore_foreground_from_pill(DictationRecord& record) {
  auto front = platform::foreground_window();
  if (!front) return;
  if (front->process_id == 0) return;
  const auto pill = vimse::pill_window_handle();
  if (!pill || front->root != *pill) return;
  auto remembered = record.remembered_foreground.lock();
  if (*remembered) (void)platform::set_foreground_window((*remembered)->window);
}

}  // namespace vimse::audio
