/*
 * Transcribes a take a second time and delivers the text through a channel that carries one
 * answer. During the take, start_live_hearing runs hear_live on its own thread, fed with samples
 * through the returned sender. At the end, load_hearing_model puts the answer's receiver in the
 * pending slot and then picks who answers: the live thread, a thread that decodes the whole take,
 * or itself with an empty text. Both decoding paths cut the audio with the same chunk target and
 * read the engine's generation once, before their first window.
 */
#include "3_managers/transcription/hearing.hpp"

#include <utility>

#include "2_tools/audio_toolkit/chunking.hpp"
#include "base/clock.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/text_options/text_options.hpp"
#include "base/log.hpp"
#include "pipeline.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/transcription/chunked.hpp"
#include "3_managers/transcription/run_options.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "1_ground/settings/settings.hpp"
#include "base/thread.hpp"

namespace vimse {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Cuts the whole take into windows first, then decodes them in order and joins the transcripts.
// One failed window ends the run without sending anything, so a text with a gap is never passed on
// as an answer.
void decode_second_hearing(const EngineHandle& engine, std::vector<float> samples, const RunOptions& options,
                           VadBackend vad_backend, const vimse::ResourceResolver& resources,
                           const base::Sender<HearingResult>& answer) {
  const auto started = SteadyClock::now();
  audio_toolkit::LongAudioChunker chunker(kHearingChunkTarget, vad_detector_factory(vad_backend, resources));
  std::vector<std::vector<float>> windows;
  auto take = [&](std::vector<std::vector<float>> chunks) {
    // One chunk may yield several windows, so the count logged below is of the pieces, not of the
    // chunker's chunks.
    for (auto& chunk : chunks)
      for (auto& piece : audio_toolkit::split_long_chunk(std::move(chunk))) windows.push_back(std::move(piece));
  };
  take(chunker.push_long_form_audio(samples));
  // Flushes the audio the chunker still holds after the push; without this step the end of the
  // take would go undecoded.
  take(chunker.chunk_audio_by_vad());

  // The hearing engine's own generation: a cancel of the dictation does not stop the polish's
  // second opinion.
  const std::uint64_t generation = engine.supervisor->generation.load();
  std::vector<Transcript> transcripts;
  for (auto& window : windows) {
    auto heard = run_in_engine(engine.commands, generation, std::move(window), options);
    if (!heard) {
      base::log::warn(kTranscriptionLogTarget, "Second hearing decode stopped ({})", heard.error().to_string());
      return;
    }
    transcripts.push_back(std::move(*heard));
  }
  auto joined = audio_toolkit::join_chunk_transcripts(transcripts);
  base::log::info(kTranscriptionLogTarget, "Second hearing: {} window(s), {} ms", windows.size(),
                  base::ms_since(started));
  (void)answer.send(HearingResult{std::move(joined.text), static_cast<double>(base::ms_since(started))});
}

double ms_between(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

// The failure flag lives in the caller's windows and is never reset here. Results from before the
// failure stay in the list, but hear_live ignores them and replies with an empty text.
void decode_hearing_window(const EngineHandle& engine, std::uint64_t generation, std::vector<float> window,
                           const RunOptions& options, LiveHearingWindows& windows) {
  if (windows.failed) return;
  auto heard = run_in_engine(engine.commands, generation, std::move(window), options);
  if (!heard) {
    base::log::warn(kTranscriptionLogTarget, "Second hearing decode stopped ({})", heard.error().to_string());
    windows.failed = true;
    return;
  }
  windows.results.push_back(std::move(*heard));
}

std::string normalize_hearing_text(std::string_view text, const TakeServices& services, AppKind kind) {
  // When the text settings cannot be had, the default ones are used, so the text still goes
  // through the pipeline.
  const kvisl::TextOptions options =
      kvisl::text_options_for(services.text_settings().value_or(kvisl::TextSettings{}), kind);
  const kvisl_text::PipelineOptions pipeline = pipeline_options(options);
  // Starts as a copy of the input, so the raw text is returned if the callback below does not run.
  std::string out(text);
  kvisl::with_compiled_dictionary([&](const kvisl_text::SeededDictionary& dictionary) {
    out = kvisl_text::process_text(dictionary, text, {}, pipeline).text;
  });
  return out;
}

// Decoding runs on the receiving thread, so a Finish is reached only after the windows closed by
// earlier samples have been dealt with. The chunker and the results live as long as this call,
// which therefore serves exactly one take.
void hear_live(EngineHandle engine, base::Receiver<HearingFeed> feed, RunOptions options, VadBackend vad_backend,
               TakeServices services) {
  audio_toolkit::LongAudioChunker chunker(kHearingChunkTarget, vad_detector_factory(vad_backend, services.resources()));
  // The hearing engine's own generation, as for the whole take.
  const std::uint64_t generation = engine.supervisor->generation.load();
  LiveHearingWindows windows;
  std::uint64_t before = 0;
  while (auto message = feed.recv()) {
    if (auto* samples = std::get_if<HearingSamples>(&*message)) {
      for (auto& window : chunker.push_long_form_audio(samples->samples)) {
        // Counts windows handed over, including those skipped after a failure.
        ++before;
        decode_hearing_window(engine, generation, std::move(window), options, windows);
      }
      continue;
    }
    if (std::holds_alternative<HearingStop>(*message)) return;
    auto& finish = std::get<HearingFinish>(*message);
    // Taken when this thread picks up the Finish, so the time that message waited behind earlier
    // decoding is not in elapsed_ms.
    const auto key_up = SteadyClock::now();
    std::uint64_t after = 0;
    for (auto& window : chunker.chunk_audio_by_vad()) {
      ++after;
      decode_hearing_window(engine, generation, std::move(window), options, windows);
    }
    // The text stays empty both when a window failed and when the take gave no windows; the reply
    // goes out in either case, so the waiting side gets an answer.
    HearingResult result;
    if (!windows.failed && !windows.results.empty()) {
      auto joined = audio_toolkit::join_chunk_transcripts(windows.results);
      result.text = normalize_hearing_text(joined.text, services, finish.kind);
    }
    result.elapsed_ms = ms_between(key_up, SteadyClock::now());
    base::log::info(kTranscriptionLogTarget,
                    "Second hearing (live): {} window(s) before key-up, {} after, {:.0f} ms after key-up{}", before,
                    after, result.elapsed_ms, windows.failed ? ", failed" : "");
    (void)finish.reply.send(std::move(result));
    return;
  }
}

std::optional<base::Sender<HearingFeed>> start_live_hearing(const std::shared_ptr<TranscriptionManager>& manager,
                                                            const TakeServices& services) {
  if (!manager->second_hearing_available()) return std::nullopt;
  auto loaded = loaded_model_info(manager->hearing_engine());
  if (!loaded) return std::nullopt;
  const AppSettings settings = manager->read_settings();
  const std::string language = resolve_model_language(settings, manager->models().registry(), kSecondHearingModelId);
  // The options are fixed here for the whole take; settings changed while it records do not reach
  // the running thread.
  RunOptions options = build_prompt_terms(*loaded, settings, language).options;
  auto [sender, receiver] = base::make_channel<HearingFeed>();
  auto started = base::spawn_thread(
      "kvisl-hearing-live", 0,
      [engine = manager->hearing_engine(), receiver = std::move(receiver), options = std::move(options),
       vad_backend = settings.vad_backend, services]() mutable {
        hear_live(std::move(engine), std::move(receiver), std::move(options), vad_backend, std::move(services));
      });
  if (!started) return std::nullopt;
  // Nobody joins this thread. It ends on a Finish, a Stop or a closed feed, so the returned sender
  // has to be kept for as long as the take records.
  started->detach();
  return std::move(sender);
}

void load_hearing_model(const std::shared_ptr<TranscriptionManager>& manager, const std::vector<float>& samples,
                        SteadyClock::time_point take_start, const TakeServices& services, AppKind kind) {
  if (!manager->second_hearing_available() || samples.empty()) return;

  // Room for one message lets the empty answer further down be sent from this thread before anyone
  // receives it.
  auto [answer, result] = base::make_channel<HearingResult>(1);
  auto& slot = pending_second_hearing();
  // The slot is filled before an answerer is chosen, so the receiver is in place by the time an
  // answer can arrive. The length is in seconds: 48,000 samples give 3.0.
  if (!slot.is_poisoned()) {
    *slot.lock() = PendingSecondHearing{std::move(result), take_start, static_cast<double>(samples.size()) / 16000.0};
  }
  // A live hearing has most of the take decoded already; it answers for the whole take.
  if (auto live = manager->live_slots().take_stream_worker()) {
    // The answer's sender is copied, not moved: if the live thread has already ended and the send
    // fails, the paths below still need it to answer from the full samples.
    if (live->send(HearingFinish{answer, kind})) return;
  }

  if (auto loaded = loaded_model_info(manager->hearing_engine())) {
    const AppSettings settings = manager->read_settings();
    const std::string language =
        resolve_model_language(settings, manager->models().registry(), kSecondHearingModelId);
    RunOptions options = build_prompt_terms(*loaded, settings, language).options;
    auto started = base::spawn_thread(
        "kvisl-hearing", 0,
        [engine = manager->hearing_engine(), samples = samples, options = std::move(options),
         vad_backend = settings.vad_backend, resources = services.resources(), answer]() mutable {
          decode_second_hearing(engine, std::move(samples), options, vad_backend, resources, answer);
        });
    if (!started)
      base::log::warn(kTranscriptionLogTarget, "Second hearing thread failed to start ({})", started.error().message());
    return;
  }

  (void)answer.send(HearingResult{std::string(), 0});
  // This take already has its empty answer; the load can only help later ones. It reuses the
  // backend and device of the last load, and without such a choice nothing is loaded.
  if (auto choice = manager->last_load_choice()) {
    // The manager is held only by the load, which a dropped manager lets go of at its end.
    (void)base::spawn_thread("kvisl-hearing-load", 0, [manager, choice = *choice] {
      manager->load_second_hearing_model(choice.backend, choice.device);
    });
  }
}

}  // namespace vimse
