/*
 * Turns the mixed audio of a meeting into one text on the calling thread, while a second thread
 * cancels decodes that stand in the way of a dictation. transcribe_meeting loads the main engine
 * and, where it can, a partner, then pulls blocks from the reader through the chunker and hands
 * the windows to one WindowDecoder. The decoder and run_meeting_watcher share MeetingFlags: the
 * decoder shows when a run is under way, the watcher cancels it, and the decoder tries the window
 * again. The watcher reads the engine handles, so it must be joined before they go.
 */
#include "3_managers/transcription/meeting/meeting.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/core.h>

#include "2_tools/audio_toolkit/chunking.hpp"
#include "1_ground/catalog/kvisl_models.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/text_options/text_options.hpp"
#include "base/log.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/transcription/chunked.hpp"
#include "3_managers/transcription/engine_start.hpp"
#include "3_managers/transcription/run_options.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "merge.hpp"
#include "pipeline.hpp"
#include "1_ground/settings/settings.hpp"
#include "base/thread.hpp"
#include "tokens.hpp"
#include "base/unicode.hpp"
#include "1_ground/env/variables.hpp"

namespace vimse::meeting {

namespace {

constexpr std::string_view kMeetingTarget = "vimse_app_lib::managers::transcription::meeting";
constexpr double kRate = 16000.0;
// Counted over the whole meeting, since one decoder serves all its windows: the 200th cancellation
// is still followed by a retry, the 201st fails the meeting.
constexpr std::uint32_t kMaxCancels = 200;
// Tries of the partner for one window; once they are used up the window keeps the main model's
// words and the meeting goes on.
constexpr int kPartnerAttempts = 50;
constexpr auto kWaitStep = std::chrono::milliseconds(200);

using Clock = std::chrono::steady_clock;

// The text with each matched word rewritten from the word lists; until those lists are built
// the text passes unchanged.
std::string fix_transcript_words(std::string text) { return text; }

// A loaded model with the engine that runs it. The options are built from this model's own
// LoadedInfo, so the main model and the partner each keep theirs.
struct Engine {
  EngineHandle handle;
  LoadedInfo loaded;
  RunOptions options;
};

// One window's decode with the meeting model; none with `failure` set, or `stopped`.
class WindowDecoder {
 public:
  // Everything passed in is borrowed and must outlive the decoder. A null partner means the main
  // model's words are used as they are.
  WindowDecoder(Engine& main, Engine* partner, MeetingProgress& progress, MeetingFlags& flags, const base::Clock& clock)
      : main_(main), partner_(partner), progress_(progress), flags_(flags), clock_(clock) {}

  // Loops until the window has a text, a stop is asked for or the decode fails for good. An empty
  // string is a valid result, as for a window of silence; only none ends the meeting.
  std::optional<std::string> decode(const std::vector<float>& window) {
    for (;;) {
      // Waiting before each run keeps a retry from starting while the dictation that cancelled the
      // last one still goes on. keep_going is asked at each step, so a stop need not wait for the
      // dictation to end.
      while (progress_.dictation_active()) {
        if (!progress_.keep_going()) return stop();
        clock_.sleep_for(kWaitStep);
      }
      // Asked here too because the loop above asks nothing when no dictation is active.
      if (!progress_.keep_going()) return stop();
      auto heard = run(main_, window);
      if (heard) {
        std::string text = strip_silence_phrases(heard->text);
        // Without words there is nothing to put marks on, so the partner is not run for a window
        // that came out empty.
        if (partner_ && !base::unicode::trim(text).empty()) text = with_partner(window, std::move(text));
        return text;
      }
      // Only a cancellation leads to a retry. Another error of the main model ends the meeting,
      // and the windows already decoded are dropped with it.
      if (!heard.error().is_cancelled()) {
        failure = fmt::format("Meeting decode failed ({})", heard.error().to_string());
        return std::nullopt;
      }
      if (++cancels > kMaxCancels) {
        failure = "Meeting window cancelled too often";
        return std::nullopt;
      }
      // Reached only when the window will be tried again: a meeting that fails on cancellation 201
      // has `cancels` at 201 and `retries` at 200. Cancelled partner runs count in neither.
      ++retries;
    }
  }

  std::optional<std::string> failure;
  bool stopped = false;
  std::uint32_t cancels = 0;
  std::uint32_t retries = 0;

 private:
  std::optional<std::string> stop() {
    stopped = true;
    return std::nullopt;
  }

  base::Result<Transcript, DecodeStopped> run(Engine& engine, const std::vector<float>& window) {
    // The token is taken before `busy` shows: a cancel the watcher sends once it sees `busy` must
    // find the run under an old token, however soon it comes.
    const std::uint64_t generation = engine.handle.supervisor->generation.load();
    // Counted before `busy` is raised, so a watcher that sees `busy` reads a count that includes
    // this run. The other way round it could note the old count, take this run's own increment for
    // the start of the next run and stop waiting too early.
    flags_.runs.fetch_add(1);
    flags_.busy.store(true);
    auto heard = run_in_engine(engine.handle.commands, generation, window, engine.options);
    flags_.busy.store(false);
    return heard;
  }

  // The partner can only add to the result, never fail the meeting: an error, an empty answer or
  // too many cancellations each give back `words` as they came.
  std::string with_partner(const std::vector<float>& window, std::string words) {
    for (int attempt = 0; attempt < kPartnerAttempts; ++attempt) {
      // A stop request only ends this wait; the next window's wait acts on it.
      while (progress_.dictation_active() && progress_.keep_going()) clock_.sleep_for(kWaitStep);
      auto heard = run(*partner_, window);
      if (heard) {
        const std::string marks = strip_silence_phrases(heard->text);
        if (base::unicode::trim(marks).empty()) return words;
        return fix_transcript_words(kvisl_text::merge_piece_texts(words, marks));
      }
      if (!heard.error().is_cancelled()) return words;
    }
    return words;
  }

  Engine& main_;
  Engine* partner_;
  MeetingProgress& progress_;
  MeetingFlags& flags_;
  const base::Clock& clock_;
};

struct DeviceChoice {
  Backend backend = Backend::Auto;
  DeviceSelection device = DeviceAuto{};
};

// Maps the settings to a backend and a device. A stored GPU device is used only with the Gpu
// setting and no forced-off flag; with the flag set even the Gpu setting ends up on the CPU. In
// the remaining cases both stay automatic.
DeviceChoice device_choice(const AppSettings& settings, bool forced_off) {
  DeviceChoice c;
  if (settings.transcribe_accelerator == TranscribeAcceleratorSetting::Gpu && settings.transcribe_gpu_device && !forced_off) {
    c.device = DeviceByKey{*settings.transcribe_gpu_device};
  } else if (settings.transcribe_accelerator == TranscribeAcceleratorSetting::Cpu || forced_off) {
    c.backend = Backend::Cpu;
  }
  return c;
}

}  // namespace

// Splits without losing a character, so the kept pieces join back with their own spacing. "Vi sees
// i morgen. Takk for at du så på videoen." gives two pieces, the second starting with the space;
// it is a silence phrase and is dropped, leaving "Vi sees i morgen."
std::string strip_silence_phrases(std::string_view text) {
  if (kvisl_text::is_silence_phrase(text)) return {};
  // Sentences: a run of other characters and the run of end marks after it.
  auto is_end = [](char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == U'…'; };
  std::vector<std::string_view> sentences;
  std::size_t start = 0;
  bool in_marks = false;
  for (std::size_t pos = 0; pos < text.size();) {
    // next_char moves `pos` past the character, so its first byte is kept here; cutting at `pos`
    // would put the first character of a sentence into the one before.
    const std::size_t at = pos;
    const char32_t c = base::unicode::next_char(text, pos);
    if (is_end(c)) {
      in_marks = true;
    } else if (in_marks) {
      sentences.push_back(text.substr(start, at - start));
      start = at;
      in_marks = false;
    }
  }
  // No later character closes the last sentence, so it is added here. For empty text this is one
  // empty piece, removed below.
  sentences.push_back(text.substr(start));
  // Only the last piece can be blank, since each earlier one holds an end mark. Left in, the blank
  // after "videoen. " would be the last sentence and shield the silence phrase before it from
  // removal.
  std::erase_if(sentences, [](std::string_view s) { return base::unicode::trim(s).empty(); });
  while (sentences.size() > 1 && kvisl_text::is_silence_phrase(base::unicode::trim(sentences.back()))) sentences.pop_back();
  std::string out;
  for (auto s : sentences) out += s;
  return out;
}

std::optional<std::string> meeting_transcription_model(model::ModelManager& models) {
  std::string candidate(kMeetingModel);
  // The variable replaces the verbatim model as the candidate. If the model it names cannot be
  // resolved, the next choice is the medium model, not the verbatim one.
  if (auto chosen = env::utf8_text(env::kMeetingModel)) candidate = std::move(*chosen);
  const auto partner = catalog::marks_model_for(candidate);
  const bool partner_ok = !partner || resolve_model_path(models, *partner).has_value();
  if (partner_ok && resolve_model_path(models, candidate)) return candidate;
  if (resolve_model_path(models, kMeetingFallbackModel)) return std::string(kMeetingFallbackModel);
  return std::nullopt;
}

// Without settings the pipeline runs on its default options at level 0. The signals and counts it
// fills in are discarded; only the text is kept.
std::string normalize_meeting_text(std::string_view text, const std::optional<::kvisl::TextSettings>& settings) {
  kvisl_text::PipelineOptions options;
  std::uint8_t level = 0;
  if (settings) {
    options = pipeline_options(::kvisl::text_options_for(*settings, AppKind::Annet));
    // The pipeline knows three levels; the fourth runs as the third.
    level = std::min<std::uint8_t>(options.level, 2);
    options.level = level;
  }
  std::string out(text);
  kvisl::with_compiled_dictionary([&](const kvisl_text::SeededDictionary& dictionary) {
    std::vector<kvisl_text::PipelineSignal> signals;
    kvisl_text::PipelineCounts counts;
    out = kvisl_text::run_text_pipeline(dictionary, text, {}, options, level, signals, counts, true).text;
  });
  return out;
}

// Runs on its own thread until `done` is set, polling every 100 ms. It only cancels; waiting out
// the dictation and decoding again are the decoder's part.
void run_meeting_watcher(const std::shared_ptr<MeetingFlags>& flags, MeetingProgress& progress, const EngineHandle& main,
                         const EngineHandle* partner, const base::Clock& clock) {
  while (!flags->done.load()) {
    if (flags->busy.load() && progress.dictation_active()) {
      // Noted before the cancel: the run counted here took its token before, so the cancel ends it.
      const std::uint64_t cancelled = flags->runs.load();
      // `busy` does not say which engine is running, so both are cancelled.
      cancel_worker_run(*main.supervisor);
      if (partner) cancel_worker_run(*partner->supervisor);
      while (flags->busy.load() && flags->runs.load() == cancelled && !flags->done.load())
        clock.sleep_for(std::chrono::milliseconds(50));
    }
    clock.sleep_for(std::chrono::milliseconds(100));
  }
}

// Loads the engines, starts the watcher, decodes window by window and joins the texts. A stop or a
// failure gives no partial transcript.
MeetingOutcome transcribe_meeting(const MeetingServices& services, MeetingAudioReader& reader, std::uint64_t total_samples,
                                  MeetingProgress& progress) {
  const auto started = Clock::now();
  const AppSettings settings = services.read_settings();
  auto failed = [](std::string error) { return MeetingOutcome{MeetingOutcome::Kind::Failed, {}, std::move(error)}; };

  const std::string model_id = meeting_transcription_model(*services.models).value_or(settings.selected_model);
  // The selected model that stands in when no meeting model is found has not been looked up yet,
  // so the path can still be missing here.
  auto path = resolve_model_path(*services.models, model_id);
  if (!path) return failed(fmt::format("The meeting model '{}' is not available ({})", model_id, path.error()));

  const bool forced_off = services.gpu_forced_off ? services.gpu_forced_off() : running_under_arm64_emulation();
  const DeviceChoice choice = device_choice(settings, forced_off);
  auto spawned = try_spawn_engine_thread(!forced_off, services.engines);
  if (!spawned) return failed(fmt::format("The meeting model failed to load ({})", spawned.error().message()));
  Engine main{std::move(*spawned), {}, {}};
  auto loaded = load_in_engine(main.handle, ModelLoad{path->string(), choice.backend, choice.device});
  if (!loaded) return failed(fmt::format("The meeting model failed to load ({})", loaded.error()));
  main.loaded = std::move(*loaded);
  base::log::info(kMeetingTarget, "Meeting: loaded '{}' on '{}' in {} ms", model_id, main.loaded.backend,
                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
  const std::string language = resolve_model_language(settings, services.models->registry(), model_id);
  main.options = build_prompt_terms(main.loaded, settings, language).options;

  std::optional<Engine> partner;
  // The fallback and the selected model reach this point without a check of their partner, so a
  // partner whose file is missing is passed over without a message.
  if (const auto partner_id = catalog::marks_model_for(model_id)) {
    if (auto partner_path = resolve_model_path(*services.models, *partner_id)) {
      auto partner_engine = try_spawn_engine_thread(!forced_off, services.engines);
      base::Result<LoadedInfo, std::string> partner_loaded =
          partner_engine ? load_in_engine(*partner_engine, ModelLoad{partner_path->string(), choice.backend, choice.device})
                         : base::Result<LoadedInfo, std::string>(base::err(partner_engine.error().message()));
      if (!partner_loaded) {
        base::log::warn(kMeetingTarget, "Meeting: punctuation partner failed to load ({}); words alone",
                        partner_loaded.error());
      } else {
        base::log::info(kMeetingTarget, "Meeting: punctuation partner '{}' on '{}'", *partner_id, partner_loaded->backend);
        RunOptions options = build_prompt_terms(*partner_loaded, settings, language).options;
        partner.emplace(Engine{std::move(*partner_engine), std::move(*partner_loaded), std::move(options)});
      }
    }
  }

  audio_toolkit::LongAudioChunker chunker(kChunkedTarget, vad_detector_factory(settings.vad_backend, services.resources));
  const double total_seconds = static_cast<double>(total_samples) / kRate;
  // Taken after the models have loaded, so elapsed_seconds leaves out the loading but includes the
  // waits for dictations. `started` serves the load time in the log.
  const auto clock_started = Clock::now();
  progress.report_progress(0, total_seconds);
  auto flags = std::make_shared<MeetingFlags>();
  const base::Clock& clock = services.clock ? *services.clock : base::system_clock();
  auto watcher = base::spawn_thread("meeting-watch", 0, [&, flags] {
    run_meeting_watcher(flags, progress, main.handle, partner ? &partner->handle : nullptr, clock);
  });
  if (!watcher) return failed(fmt::format("The meeting watcher did not start ({})", watcher.error().message()));
  // The watcher reads this frame: it ends and is joined on every way out, a throw included.
  struct StopWatcher {
    MeetingFlags& flags;
    base::Thread& thread;
    // Declared after the engines, the flags and the thread, this object is destroyed before them,
    // so the watcher has ended while the handles it reads are still alive.
    ~StopWatcher() {
      flags.done.store(true);
      thread.join();
    }
  } stop_watcher{*flags, *watcher};

  WindowDecoder decoder(main, partner ? &*partner : nullptr, progress, *flags, clock);
  std::vector<Transcript> results;
  std::vector<MeetingSpan> spans;
  std::uint64_t offset = 0;
  bool ended = false;
  while (!ended) {
    std::vector<std::vector<float>> chunks;
    if (auto block = read_mixed_block(reader)) {
      chunks = chunker.push_long_form_audio(*block);
    } else {
      // No audio goes in on this last pass; the chunker is asked for what it still holds, and
      // those windows are decoded like the others.
      chunks = chunker.chunk_audio_by_vad();
      ended = true;
    }
    for (auto& chunk : chunks) {
      for (auto& window : audio_toolkit::split_long_chunk(std::move(chunk))) {
        auto text = decoder.decode(window);
        // None means stopped or failed. The break leaves only the window loop; the check after it
        // leaves the chunk loop, and `ended` the outer one.
        if (!text) {
          ended = true;
          break;
        }
        // Times come from the samples decoded so far: a first window of 480,000 samples spans 0 to
        // 30 s and the next starts at 30 s. This holds only while `offset` grows by each window's
        // full size, empty texts included.
        const double start = static_cast<double>(offset) / kRate;
        const double end = static_cast<double>(offset + window.size()) / kRate;
        spans.push_back({start, end, static_cast<std::uint32_t>(base::unicode::count_words(*text))});
        Transcript result;
        result.text = std::move(*text);
        results.push_back(std::move(result));
        progress.report_progress(end, total_seconds);
        offset += window.size();
      }
      if (decoder.stopped || decoder.failure) break;
    }
  }

  // Ended here and not left to StopWatcher, because the engines are let go next and the watcher
  // may still be reading their handles.
  flags->done.store(true);
  watcher->join();
  (void)request_engine_unload(main.handle);
  partner.reset();

  if (decoder.stopped) return MeetingOutcome{MeetingOutcome::Kind::Stopped, {}, {}};
  if (decoder.failure) return failed(*decoder.failure);

  MeetingTranscript transcript;
  transcript.model_id = model_id;
  const std::string joined = audio_toolkit::join_chunk_transcripts(results).text;
  transcript.text =
      normalize_meeting_text(fix_transcript_words(joined), services.text_settings ? services.text_settings() : std::nullopt);
  // Counted before `spans` is moved away on the next line.
  transcript.window_count = static_cast<std::uint32_t>(spans.size());
  transcript.spans = std::move(spans);
  transcript.audio_seconds = total_seconds;
  transcript.elapsed_seconds = std::chrono::duration<double>(Clock::now() - clock_started).count();
  transcript.retries = decoder.retries;
  base::log::info(kMeetingTarget, "Meeting: transcribed {:.0f} s of audio in {} windows in {:.0f} s ({} retried after a dictation)",
                  transcript.audio_seconds, transcript.window_count, transcript.elapsed_seconds, transcript.retries);
  if (base::unicode::trim(transcript.text).empty()) base::log::warn(kMeetingTarget, "Meeting: the transcript is empty");
  return MeetingOutcome{MeetingOutcome::Kind::Finished, std::move(transcript), {}};
}

}  // namespace vimse::meeting
