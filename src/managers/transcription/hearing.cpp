/*
 * Gives a take a second transcription on the hearing engine and hands the text over through a
 * one-answer channel. load_hearing_model puts the receiving end into the process-wide slot first,
 * then either starts a thread that cuts, decodes and joins the take, or answers with an empty text
 * and starts loading the model. The caller waits for neither thread, and failures to decode or to
 * start the decoding thread are logged, not returned.
 */
#include "managers/transcription/hearing.hpp"

#include <utility>

#include "audio_toolkit/chunking.hpp"
#include "clock.hpp"
#include "log.hpp"
#include "managers/model/model_manager.hpp"
#include "managers/transcription/chunked.hpp"
#include "managers/transcription/run_options.hpp"
#include "managers/transcription/transcription_manager.hpp"
#include "settings/settings.hpp"
#include "thread.hpp"

namespace vimse {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Runs on the hearing thread with samples of its own. The answer is sent only after the last
// window has decoded, so a reader never gets part of a take.
void decode_second_hearing(const EngineHandle& engine, std::vector<float> samples, const RunOptions& options,
                           VadBackend vad_backend, const audio_toolkit::ResourceResolver& resources,
                           const base::Sender<std::string>& answer) {
  const auto started = SteadyClock::now();
  audio_toolkit::LongAudioChunker chunker(kHearingChunkTarget, vad_detector_factory(vad_backend, resources));
  std::vector<std::vector<float>> windows;
  // Chunks pass through split_long_chunk and are appended in the order they arrive, which is the
  // order their transcripts are joined in.
  auto take = [&](std::vector<std::vector<float>> chunks) {
    for (auto& chunk : chunks)
      for (auto& piece : audio_toolkit::split_long_chunk(std::move(chunk))) windows.push_back(std::move(piece));
  };
  take(chunker.push_long_form_audio(samples));
  // Collects what the chunker still holds after the push, so it has to come second.
  take(chunker.chunk_audio_by_vad());

  // The hearing engine's own generation: a cancel of the dictation does not stop the polish's
  // second opinion.
  const std::uint64_t generation = engine.supervisor->generation.load();
  std::vector<Transcript> transcripts;
  for (auto& window : windows) {
    auto heard = run_in_engine(engine.commands, generation, std::move(window), options);
    // One failed window ends the whole hearing without a send, and the reader finds the channel
    // closed.
    if (!heard) {
      base::log::warn(kTranscriptionLogTarget, "Second hearing decode stopped ({})", heard.error().to_string());
      return;
    }
    transcripts.push_back(std::move(*heard));
  }
  auto joined = audio_toolkit::join_chunk_transcripts(transcripts);
  base::log::info(kTranscriptionLogTarget, "Second hearing: {} window(s), {} ms", windows.size(),
                  base::ms_since(started));
  (void)answer.send(std::move(joined.text));
}

}  // namespace

base::PoisonMutex<std::optional<PendingSecondHearing>>& pending_second_hearing() {
  static base::PoisonMutex<std::optional<PendingSecondHearing>> slot;
  return slot;
}

void load_hearing_model(const std::shared_ptr<TranscriptionManager>& manager, const std::vector<float>& samples,
                        SteadyClock::time_point take_start, const TakeServices& services) {
  // Returns before touching the slot, so an earlier take's pending answer stays there.
  if (!manager->second_hearing_available() || samples.empty()) return;

  // Room for one answer lets the send go through before anybody reads.
  auto [answer, result] = base::make_channel<std::string>(1);
  auto& slot = pending_second_hearing();
  if (!slot.is_poisoned()) {
    *slot.lock() = PendingSecondHearing{std::move(result), take_start, static_cast<double>(samples.size()) / 16000.0};
  }
  // A live dictation stream would answer with its own second hearing here; there is none in this
  // program yet, so the hearing engine always decodes the take.

  if (auto loaded = loaded_model_info(manager->hearing_engine())) {
    // Settings are read once here, so a later change does not affect a hearing already started.
    const AppSettings settings = manager->read_settings();
    const std::string language =
        resolve_model_language(settings, manager->models().registry(), kSecondHearingModelId);
    RunOptions options = build_prompt_terms(*loaded, settings, language).options;
    // The thread gets its own copy of the samples, since the caller's vector is only borrowed and
    // may be gone before decoding ends.
    auto started = base::spawn_thread(
        "kvisl-hearing", 0,
        [engine = manager->hearing_engine(), samples = samples, options = std::move(options),
         vad_backend = settings.vad_backend, resources = services.resources(), answer]() mutable {
          decode_second_hearing(engine, std::move(samples), options, vad_backend, resources, answer);
        });
    // Without a thread no answer is sent, and the reader sees a closed channel instead of waiting.
    if (!started)
      base::log::warn(kTranscriptionLogTarget, "Second hearing thread failed to start ({})", started.error().message());
    return;
  }

  (void)answer.send(std::string());
  // Before the first main load there is no backend and device to reuse, so nothing is loaded.
  // Otherwise the load serves later takes; this one already has its empty answer.
  if (auto choice = manager->last_load_choice()) {
    // The manager is held only by the load, which a dropped manager lets go of at its end.
    (void)base::spawn_thread("kvisl-hearing-load", 0, [manager, choice = *choice] {
      manager->load_second_hearing_model(choice.backend, choice.device);
    });
  }
}

}  // namespace vimse
