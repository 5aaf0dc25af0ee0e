/*
 * Turns a stopped recording into text as one coroutine: it fetches the samples, tries the cloud,
 * falls back to the local engine, post-processes, then saves the history row while a separate
 * thread pastes. Blocking work runs on the runtime's blocking pool and is awaited. The take stays
 * current while the recorder's take_id equals the generation in the input; this is tested again
 * after long waits, and a mismatch ends the task quietly. Two guards cover the early exits:
 * SessionEnd closes the transcription session, and CancelledDictationKeeper can still save a text
 * cancelled with Esc.
 */
#include "actions/processing_task.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <future>
#include <limits>

#include "actions/dictation_events.hpp"
#include "actions/dictation_services.hpp"
#include "actions/paste_handover.hpp"
#include "actions/post_process.hpp"
#include "env/sky_kort.hpp"
#include "audio_toolkit/audio/wav.hpp"
#include "base/debug_fmt.hpp"
#include "env/app_work.hpp"
#include "env/dictation_ids.hpp"
#include "env/kept_take.hpp"
#include "kvisl/failed_audio.hpp"
#include "kvisl/latency/latency.hpp"
#include "kvisl/latency/timeline_record.hpp"
#include "kvisl/sky/sky.hpp"
#include "base/log.hpp"
#include "managers/audio/recording_manager.hpp"
#include "managers/audio/recording_take.hpp"
#include "managers/history/history_ops.hpp"
#include "managers/transcription/take.hpp"
#include "managers/transcription/transcription_coordinator.hpp"
#include "managers/transcription/transcription_manager.hpp"
#include "overlay/overlay.hpp"
#include "settings/user_errors.hpp"
#include "base/thread.hpp"

namespace vimse::actions {

namespace {

using namespace std::chrono_literals;
constexpr std::string_view kSkyTarget = "vimse_app_lib::kvisl::sky";
// Both a message and a marker: the failure branch compares the error with this text to decide
// whether a stored cloud reason picks the card.
constexpr std::string_view kNoLocalModel = "kvisl-sky: no local model";

// At most one of the two errors is set, because a failed save returns before the check runs.
// Without a reservation, file_name stays the name that was passed in.
struct WavOutcome {
  std::string file_name;
  std::optional<std::string> save_error;
  std::optional<std::string> verify_error;
};

WavOutcome write_take_wav(const std::filesystem::path& folder, std::string base_name, std::int64_t secs,
                          const std::vector<float>& samples) {
  WavOutcome out;
  out.file_name = std::move(base_name);
  auto reserved = reserve_recording_name(folder, secs);
  if (!reserved) {
    out.save_error = fmt::format("could not create a recording file in {}", folder.string());
    return out;
  }
  // The reserved name can differ from base_name, so the caller must take the name from the
  // outcome. The reservation has already created an empty file here, which the save then fills.
  out.file_name = *reserved;
  const auto path = folder / out.file_name;
  if (auto saved = audio_toolkit::save_wav_file(path, samples); !saved) {
    out.save_error = saved.error();
    return out;
  }
  // A failed check leaves the file and its name in place, but the task then counts the WAV as not
  // written and may keep the audio in memory instead.
  if (auto checked = audio_toolkit::check_wav_sample_count(path, samples.size()); !checked) out.verify_error = checked.error();
  return out;
}

// Chooses the failure card from the reason the cloud attempt left behind. No reason, or one
// without a case here, gives the general Failed.
overlay::FailureKind failure_for_reason(std::optional<SkyKortReason> reason) {
  if (!reason) return overlay::FailureKind::Failed;
  switch (*reason) {
    case SkyKortReason::nett:
    case SkyKortReason::server: return overlay::FailureKind::NetFailed;
    case SkyKortReason::mikrofon:
    case SkyKortReason::mikrofon_nektet: return overlay::FailureKind::MicFailed;
    default: break;
  }
  return overlay::FailureKind::Failed;
}

// The byte comes from the transcript. A value above Annet gives none, so no AppKind is made from
// an unknown number; the test relies on Annet having the highest value.
std::optional<AppKind> app_kind_of(std::uint8_t byte) {
  if (byte > static_cast<std::uint8_t>(AppKind::Annet)) return std::nullopt;
  return static_cast<AppKind>(byte);
}

// The session's end however the task ends, told whether it is unwinding from an exception.
class SessionEnd {
 public:
  explicit SessionEnd(DictationServices& services) : services_(services), uncaught_(std::uncaught_exceptions()) {}
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;
  ~SessionEnd() {
    // Compared with the count taken at construction, so an exception already in flight back then
    // does not make a normal end look like a failure.
    const bool unwinding = std::uncaught_exceptions() > uncaught_;
    // A destructor is noexcept by default, and an exception leaving it would terminate the
    // program, so a std::exception from end_session is logged here instead.
    try {
      services_.end_session(unwinding);
    } catch (const std::exception& e) {
      base::log::error(kActionsTarget, "The end of the transcription session failed: {}", e.what());
    }
  }

 private:
  DictationServices& services_;
  int uncaught_;
};

std::string format_since(base::Instant t) {
  auto d = base::system_clock().monotonic() - t;
  // A start moment later than now reads as zero instead of a negative duration.
  if (d.count() < 0) d = {};
  return base::format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(d));
}

}  // namespace

// Counts 16,000 samples per second, so 24,000 samples give 1,500 ms. The division cuts off
// fractions, and a result too large for 32 bits becomes the largest value instead of wrapping
// round.
std::uint32_t audio_ms_of(std::uint64_t samples) {
  const std::uint64_t ms = samples * 1000 / 16000;
  return ms > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                        : static_cast<std::uint32_t>(ms);
}

void clear_last_dictation_audio() { last_dictation_audio().lock()->reset(); }

// Stores the take as 16-bit samples under its history row's id, replacing what was kept before. A
// sample of 0.5 scales to 16383.5 and is stored as 16383; 1.5 is clamped to 32767. The conversion
// is done before the slot's lock is taken, so the lock covers just the final move.
void keep_last_dictation_audio(std::int64_t entry_id, const std::vector<float>& samples) {
  KeptTake kept;
  kept.history_id = entry_id;
  kept.samples.reserve(samples.size());
  for (float s : samples) {
    // Without the NaN test such a sample would end up as -32768, because std::max returns its
    // first argument when the comparison is false.
    const float scaled = std::isnan(s) ? 0.0f : s * 32767.0f;
    const float clamped = std::min(32767.0f, std::max(-32768.0f, scaled));
    kept.samples.push_back(static_cast<std::int16_t>(clamped));  // cut toward zero
  }
  *last_dictation_audio().lock() = std::move(kept);
}

// The limit of 12,800 samples is 800 ms at 16 kHz. A shorter take ends the pill without a notice;
// one of exactly 12,800 samples gets the notice.
void show_nothing_heard_notice(DictationServices& services, std::uint64_t samples) {
  if (samples < 12'800) {
    services.end_pill_session();
    return;
  }
  services.show_nothing(samples);
}

// Finds a free name by creating the file, which stays behind empty for the caller to fill. If
// vimse-1000.wav exists, the next try is vimse-1000-2.wav, and so on up to -999; after that the
// result is none.
std::optional<std::string> reserve_recording_name(const std::filesystem::path& folder, std::int64_t unix_seconds) {
  for (unsigned n = 1; n < 1000; ++n) {
    std::string name = n == 1 ? fmt::format("vimse-{}.wav", unix_seconds) : fmt::format("vimse-{}-{}.wav", unix_seconds, n);
    const auto path = folder / name;
    // O_EXCL makes the existence test and the creation one step, so two takes stopped in the same
    // second cannot both get the same name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    // An existing file just means trying the next number. Another error, such as a missing folder,
    // would not go away with a new name, so the search stops.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// ---- the keeper

CancelledDictationKeeper::CancelledDictationKeeper(std::shared_ptr<DictationServices> services,
                                                   std::shared_ptr<history::HistoryManager> history, std::string file_name,
                                                   std::shared_ptr<const std::vector<float>> samples,
                                                   std::uint64_t dictation_id, bool secure_input_at_stop,
                                                   bool post_process)
    : file_name(std::move(file_name)),
      services_(std::move(services)),
      history_(std::move(history)),
      samples_(std::move(samples)),
      dictation_id_(dictation_id),
      secure_input_at_stop_(secure_input_at_stop),
      post_process_(post_process) {}

// Runs on each way out of the task once the keeper exists. It saves when this dictation is the one
// cancelled with Esc, a text had already arrived and the task has not taken over the history row
// itself. That is why the task fills processed_text early and sets handled late.
CancelledDictationKeeper::~CancelledDictationKeeper() {
  try {
    if (cancelled_dictation_id.load() != dictation_id_) return;
    if (processed_text.empty() || secure_input_at_stop_ || handled || !history_) return;
    // The setting is read at this moment, so turning history off while the dictation was being
    // processed is respected.
    if (services_->settings().kvisl.privacy.history_retention == ::kvisl::HistoryRetention::DontKeep) return;
    // The save runs on its own detached thread, so the destructor does not wait for it. The
    // closure owns the history, the texts and the samples, since the keeper is gone before the
    // thread ends.
    auto spawned = base::spawn_thread(
        "<unnamed>", 0,
        [work = AppWork::begin(), history = history_, name = std::move(file_name), text = std::move(processed_text), pp = std::move(post_processed_text),
         post = post_process_, samples = std::move(samples_)]() mutable {
          save_cancelled_dictation(*history, std::move(name), std::move(text), std::move(pp), post, std::move(samples));
        });
    if (spawned) spawned->detach();
  } catch (const std::exception& e) {
    base::log::error(kActionsTarget, "Failed to save a dictation cancelled with Esc: {}", e.what());
  }
}

void save_cancelled_dictation(history::HistoryManager& history, std::string file_name, std::string processed_text,
                              std::optional<std::string> post_processed_text, bool post_process,
                              std::shared_ptr<const std::vector<float>> samples) {
  history::DictationCounts counts;
  // Null samples count as a length of zero.
  counts.audio_ms = audio_ms_of(samples ? samples->size() : 0);
  auto saved = history::save_dictation_to_history(history, std::move(file_name), std::move(processed_text),
                                                  post_process, std::move(post_processed_text), std::nullopt, counts);
  if (!saved) base::log::error(kActionsTarget, "Failed to save a dictation cancelled with Esc: {}", saved.error().to_string());
}

// ---- the task

base::Task<void> dictation_processing_task(DictationTaskInput input) {
  // The services, transcription and recording pointers are used without a test and must be set.
  // The history pointer may be null; then no WAV file and no row are written.
  DictationServices& services = *input.services;
  // Declared ahead of the other guards, so it is destroyed after them, and the keeper's destructor
  // runs before the session ends. It refers to services that the input owns, and a coroutine's
  // parameters outlive its locals.
  SessionEnd session_end(services);
  auto& tm = *input.transcription;
  auto& rm = *input.recording;
  const std::uint64_t generation = input.take_generation;
  const std::uint64_t dictation_id = input.dictation_id;
  auto recording = input.recording;
  // Holds the recorder by value, so copies of this test given to await_while_current keep the
  // recorder alive. If the take began as generation 7 and take_id has moved to 8, the take is no
  // longer current.
  const auto still_current = [recording, generation] { return recording->take_id.load() == generation; };
  const auto stop_live = [&tm] { audio::stop_live_stream(tm.live_slots(), tm.stream_flag()); };
  // The ending for a take that is no longer current: pill and recording state are cleared, with no
  // failure card and no completion event.
  const auto quiet_end = [&services] {
    services.end_pill_session();
    services.pill_recording_off();
  };
  base::Runtime& runtime = base::shared_runtime();

  // The recording stop, on the blocking pool: it waits out the extra recording buffer.
  base::log::debug(kActionsTarget, "Starting async transcription task for binding: {}", input.binding_id);
  const base::Instant began = base::system_clock().monotonic();
  // Lambdas and handles are named locals: temporaries inside a co_await expression are not safe
  // with this compiler.
  auto stop_job = [recording, binding = input.binding_id, generation] {
    return audio::stop_recording(*recording, binding, generation);
  };
  auto stop_handle = runtime.spawn_blocking(std::move(stop_job));
  auto stopped = co_await std::move(stop_handle);
  // A stop job that failed is treated like one that returned no samples.
  std::optional<std::vector<float>> taken = stopped ? std::move(*stopped) : std::nullopt;

  if (!taken) {
    base::log::debug(kActionsTarget, "No samples retrieved from recording stop");
    stop_live();
    quiet_end();
    // A take cancelled during the stop gets no completion event from here.
    if (still_current())
      services.tell_complete(TranscriptionOutcome::empty, 0, input.stop_moment, dictation_id);
    co_return;
  }

  // The take's length goes into the dictation's timeline.
  const std::uint64_t count = taken->size();
  ::kvisl::latency_mark_for(dictation_id, ::kvisl::Mark::SamplesReady);
  ::kvisl::latency_update(dictation_id, [&](::kvisl::DictationTimeline& r) { r.audio_s = static_cast<double>(count) / 16000.0; });
  // The flag belongs to the shared recorder and not to this take, so it is copied before the later
  // waits.
  const bool silent = rm.last_take_silent.load();
  base::log::debug(kActionsTarget, "Recording stopped and samples retrieved in {}, sample count: {}",
                   format_since(began), count);

  if (!still_current()) {
    base::log::debug(kActionsTarget, "Transcription operation cancelled after recording stop");
    stop_live();
    quiet_end();
    co_return;
  }

  // A take of digital silence: the card says why.
  last_sky_kort_reason().lock()->reset();
  if (silent) {
    const auto consent = services.microphone_consent();
    base::log::warn(kSkyTarget, "dictation: the whole take was silence, microphone permission {}",
                    ::kvisl::sky::consent_debug(consent));
    // A permission that was not yet decided is shown like a denied one; with other answers the
    // card names the microphone itself.
    const bool denied = consent == ::kvisl::sky::MicrophoneConsent::Denied ||
                        consent == ::kvisl::sky::MicrophoneConsent::NotDetermined;
    services.show_sky_card(denied ? SkyKortReason::mikrofon_nektet : SkyKortReason::mikrofon);
    last_sky_kort_reason().lock()->reset();
  }

  if (silent || count == 0) {
    base::log::debug(kActionsTarget, "Recording produced no audio samples; skipping persistence");
    if (count == 0 && !silent) base::log::warn(kActionsTarget, "dictation: no speech heard in the take; nothing sent");
    stop_live();
    // Zero is the initial value of mic_failed_dictation_id, so without the first test a dictation
    // with id 0 would count as having lost its microphone.
    if (silent || (dictation_id != 0 && dictation_id == mic_failed_dictation_id.load())) {
      services.show_failure(overlay::FailureKind::MicFailed);
    } else if (input.take_duration < 800ms) {
      services.end_pill_session();
    } else {
      // There are no samples to judge the length by, and take_duration has already passed the 800
      // ms test, so the limit itself is passed in to make the notice appear.
      show_nothing_heard_notice(services, 12'800);
    }
    services.pill_recording_off();
    services.tell_complete(silent ? TranscriptionOutcome::silent : TranscriptionOutcome::empty, 0,
                                input.stop_moment, dictation_id);
    co_return;
  }

  // The last dictation's audio is dropped before this one's is kept.
  clear_last_dictation_audio();
  const std::int64_t secs = input.history ? input.history->now_seconds()
                                          : std::chrono::duration_cast<std::chrono::seconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count();
  // A provisional name. It goes into the history row as it stands when no WAV job runs, and is
  // replaced by the reserved one when the job reports back.
  std::string file_name = fmt::format("vimse-{}.wav", secs);
  const std::filesystem::path recordings = input.history ? input.history->recordings_dir() : std::filesystem::path();
  // One read-only buffer shared by the WAV job, both transcription routes and the keeper. The
  // samples have been moved out of `taken`, so the code below uses `shared` and `count`.
  auto shared = std::make_shared<const std::vector<float>>(std::move(*taken));
  CancelledDictationKeeper keeper(input.services, input.history, file_name, shared, dictation_id, input.secure_input_at_stop, input.post_process);
  const AppSettings settings = services.settings();
  std::optional<base::JoinHandle<WavOutcome>> wav_job;
  // No file is written for a dictation stopped in a secure input field, nor without a history
  // manager, which supplies the folder. The job starts before the transcription so that the two
  // overlap.
  if (settings.kvisl.privacy.audio_retention != ::kvisl::AudioRetention::Off && !input.secure_input_at_stop &&
      input.history) {
    auto wav_body = [recordings, file_name, secs, shared] { return write_take_wav(recordings, file_name, secs, *shared); };
    wav_job = runtime.spawn_blocking(std::move(wav_body));
  }
  const base::Instant transcribing = base::system_clock().monotonic();

  // The cloud, else the local engine, looked after every 25 ms.
  const auto cancelled_while_working = [&] {
    base::log::debug(kActionsTarget, "Transcription operation cancelled while Sky worked");
    stop_live();
    quiet_end();
  };
  bool no_local_model = false;
  std::optional<base::Result<TakeTranscript, std::string>> result;
  auto sky_handle = runtime.spawn(services.transcribe_in_cloud(shared));
  auto sky_wait = await_while_current(std::move(sky_handle), still_current);
  auto sky = co_await std::move(sky_wait);
  // The result has three layers. An empty outer optional means the take stopped being current
  // during the wait; an error inside means the cloud task failed; an empty inner optional means
  // the cloud gave no transcript. The last two lead to the local engine.
  if (!sky) {
    cancelled_while_working();
    co_return;
  }
  // A task that failed counts as absent: the local chain writes the take.
  std::optional<TakeTranscript> from_cloud = sky->has_value() ? std::move(**sky) : std::nullopt;
  if (from_cloud) {
    result = std::move(*from_cloud);
    stop_live();
  } else {
    no_local_model = !services.local_model_ready();
    if (!no_local_model && still_current()) {
      auto manager = input.transcription;
      auto local_job = [held = input.services, manager, shared] {
        // The engine takes a vector of its own, so the samples are copied; the shared buffer is
        // still needed for keeping the audio.
        return held->transcribe_locally(manager, std::vector<float>(*shared));
      };
      auto local_handle = runtime.spawn_blocking(std::move(local_job));
      auto local_wait = await_while_current(std::move(local_handle), still_current);
      auto local = co_await std::move(local_wait);
      if (!local) {
        cancelled_while_working();
        co_return;
      }
      // The job's own failure and the engine's error are folded into one string error, so the code
      // below has a single failure case.
      if (local->has_value()) result = std::move(**local);
      else result = base::err(std::string(local->error().text()));
    } else if (!no_local_model) {
      stop_live();
      result = base::err(std::string("cancelled before the local run"));
    } else {
      stop_live();
      result = base::err(std::string(kNoLocalModel));
    }
  }

  // Wait for the take's WAV file; its name goes with the history row.
  bool wav_written = false;
  // Awaited even when the transcription failed, because the failure branch has to know whether the
  // audio is already on disk.
  if (wav_job) {
    auto wav = co_await std::move(*wav_job);
    if (!wav) {
      base::log::error(kActionsTarget, "WAV save task panicked: {}", wav.error().text());
    } else {
      file_name = wav->file_name;
      // The keeper needs the new name too: if vimse-1000.wav became vimse-1000-2.wav, a text
      // cancelled from here on must point to the second file.
      keeper.file_name = file_name;
      if (wav->save_error) base::log::error(kActionsTarget, "Failed to save WAV file: {}", *wav->save_error);
      else if (wav->verify_error) base::log::error(kActionsTarget, "WAV verification failed: {}", *wav->verify_error);
      else wav_written = true;
    }
  }

  // Nothing is kept of a dictation that stopped in a secure input field; history rows only when the
  // privacy setting keeps them.
  const bool keep = !input.secure_input_at_stop;
  if (!keep) base::log::debug(kActionsTarget, "Secure input at the stop; this dictation is not kept");
  const bool keep_history_rows =
      services.settings().kvisl.privacy.history_retention != ::kvisl::HistoryRetention::DontKeep;
  // Set before the next test for a cancel, so that a text which arrived just before Esc can still
  // be saved by the keeper.
  if (result->has_value()) keeper.processed_text = (*result)->text;

  if (!still_current()) {
    base::log::debug(kActionsTarget, "Transcription operation cancelled before output handling");
    quiet_end();
    co_return;
  }

  const std::uint32_t audio_ms = audio_ms_of(count);
  // The in-memory copy stands in for a missing WAV file. It is skipped when the file was written
  // or when the settings keep no history rows.
  const auto keep_audio_for = [&](std::int64_t entry_id) {
    if (wav_written || !keep_history_rows) return;
    keep_last_dictation_audio(entry_id, *shared);
  };

  // A failed transcription.
  if (!result->has_value()) {
    const std::string error = result->error();
    if (!still_current()) {
      base::log::debug(kActionsTarget, "Transcription operation cancelled after transcription error");
      quiet_end();
      co_return;
    }
    base::log::error(kActionsTarget, "Transcription failed: {}", error);
    if (!no_local_model)
      services.tell_error(dictation_failure_line(services.settings(), error));
    keeper.handled = true;
    if (keep && input.history) {
      std::string row_name = file_name;
      auto keep_job = [recordings, file_name, shared, wav_written] {
        return ::kvisl::keep_failed_dictation_audio(recordings, file_name, shared, wav_written);
      };
      auto keep_handle = runtime.spawn_blocking(std::move(keep_job));
      auto kept = co_await std::move(keep_handle);
      // The job may hand back another file name; without one the row keeps the name it had.
      if (kept && *kept) row_name = **kept;
      history::DictationCounts counts;
      counts.audio_ms = audio_ms;
      auto history = input.history;
      auto save_job = [history, row_name, post = input.post_process, counts] {
        // The row is stored with an empty text, so the failed dictation still has an entry that
        // names its audio.
        return history::save_dictation_to_history(*history, row_name, std::string(), post, std::nullopt,
                                                  std::nullopt, counts);
      };
      auto save_handle = runtime.spawn_blocking(std::move(save_job));
      auto saved = co_await std::move(save_handle);
      // Two failures are told apart here: the job itself failing, and the history refusing the
      // row.
      if (!saved) base::log::error(kActionsTarget, "Failed to save failed history entry: {}", saved.error().text());
      else if (!*saved) base::log::error(kActionsTarget, "Failed to save failed history entry: {}", saved->error().to_string());
      else keep_audio_for((*saved)->id);
    }
    overlay::FailureKind kind = overlay::FailureKind::Failed;
    if (error == kNoLocalModel) {
      // Takes the reason out and clears it in one step, so it is not left for a later dictation.
      std::optional<SkyKortReason> reason = std::exchange(*last_sky_kort_reason().lock(), std::nullopt);
      kind = failure_for_reason(reason);
    }
    services.show_failure(kind);
    services.pill_recording_off();
    services.tell_complete(TranscriptionOutcome::failed, count, input.stop_moment, dictation_id);
    co_return;
  }

  // A transcript: post-process it when asked, store its history row and paste it.
  TakeTranscript transcript = std::move(**result);
  base::log::debug(kActionsTarget, "Transcription completed in {}: '{}'", format_since(transcribing), kRedacted);
  if (input.post_process) {
    services.show_processing(input.live_pill);
  }
  auto output_handle = runtime.spawn(services.process_text(transcript.text, input.post_process));
  auto output_wait = await_while_current(std::move(output_handle), still_current);
  auto output = co_await std::move(output_wait);
  if (!output) {
    base::log::debug(kActionsTarget, "Transcription operation cancelled during output handling");
    quiet_end();
    co_return;
  }
  PostProcessResult processed;
  // A failed post-processing task does not lose the dictation: the transcript is used as the final
  // text, and the history row gets no processed version.
  if (output->has_value()) processed = std::move(**output);
  else processed.final_text = transcript.text;
  keeper.post_processed_text = processed.post_processed;
  if (!still_current()) {
    base::log::debug(kActionsTarget, "Transcription operation cancelled before paste");
    quiet_end();
    co_return;
  }

  // From here the save below owns the history row. If Esc arrives later, the keeper must not store
  // a second one.
  keeper.handled = true;
  // The row is stored while the text is pasted; the paste waits for it only after the chord.
  std::promise<std::optional<std::int64_t>> entry;
  // The shared future can be copied into the hand-over while the promise stays in this frame,
  // which is why the task has to run finish_save before it ends.
  HistoryRow history_row = entry.get_future().share();
  std::optional<base::JoinHandle<history::HistoryResult<history::HistoryEntry>>> save_handle;
  if (keep && input.history) {
    history::DictationCounts counts;
    counts.audio_ms = audio_ms;
    counts.app_kind = app_kind_of(transcript.app_kind);
    if (transcript.counts)
      counts.counts = history::DictationCounts::Counts{transcript.counts->fillers_removed, transcript.counts->restarts_fixed,
                                                       transcript.counts->dictionary_hits, transcript.counts->line_breaks};
    auto history = input.history;
    auto save_job = [history, file_name, text = transcript.text, post = input.post_process,
                     pp = processed.post_processed, prompt = processed.prompt, counts] {
      return history::save_dictation_to_history(*history, file_name, text, post, pp, prompt, counts);
    };
    save_handle = runtime.spawn_blocking(std::move(save_job));
  }
  // The row's end, whether the paste thread started or not.
  const auto finish_save = [&]() -> base::Task<void> {
    std::optional<std::int64_t> id;
    if (save_handle) {
      auto saved = co_await std::move(*save_handle);
      if (!saved) {
        base::log::error(kActionsTarget, "Failed to save history entry: {}", saved.error().text());
      } else if (!*saved) {
        base::log::error(kActionsTarget, "Failed to save history entry: {}", saved->error().to_string());
      } else {
        id = (*saved)->id;
        keep_audio_for(*id);
      }
      ::kvisl::latency_mark_for(dictation_id, ::kvisl::Mark::HistoryDone);
    }
    // Also reached when nothing was saved or the save failed; the value is then none, and a paste
    // waiting for the row is released.
    entry.set_value(id);
  };

  if (!processed.final_text.empty()) {
    PasteHandOver handover;
    handover.history_row = history_row;
    handover.final_text = processed.final_text;
    handover.raw_text = transcript.raw_text;
    handover.paste_started = base::system_clock().monotonic();
    handover.stop_moment = input.stop_moment;
    handover.recording = input.recording;
    handover.take_generation = generation;
    handover.dictation_id = dictation_id;
    // Lets the paste see whether a newer dictation has begun: for dictation 5, a value of 6 means
    // another recording has started since.
    handover.newest_dictation_id = dictation_counter.load();
    handover.samples = count;
    // Held by pointer so that the thread body can release it at a chosen point. The order in which
    // a lambda's captures are destroyed is unspecified, so it cannot be relied on for this.
    auto held = std::make_shared<PasteHandOver>(std::move(handover));
    // The hand-over goes before the thread's count, so the count outlasts what it holds.
    auto spawned = base::spawn_thread("paste", 0, [held, paster = input.services, work = AppWork::begin()]() mutable {
      paster->paste(std::move(*held));
      held.reset();
      paster.reset();
    });
    // With no thread to finish the dictation, the task does it here: the row is still saved, the
    // pill is closed and the outcome is failed, although a text exists.
    if (!spawned) {
      base::log::error(kActionsTarget, "Failed to start the paste thread: {}", spawned.error().message());
      auto saving = finish_save();
      co_await std::move(saving);
      quiet_end();
      services.tell_complete(TranscriptionOutcome::failed, count, input.stop_moment, dictation_id);
      co_return;
    }
    // The paste thread now reports the outcome and ends the pill, so this path just finishes the
    // save and returns without a completion event.
    spawned->detach();
    auto saving = finish_save();
    co_await std::move(saving);
    co_return;
  }

  // Reached with an empty final text, for example when nothing was left after processing. The row
  // is saved all the same, then the user sees the microphone failure or the notice that nothing
  // was heard.
  auto saving = finish_save();
  co_await std::move(saving);
  if (dictation_id != 0 && dictation_id == mic_failed_dictation_id.load())
    services.show_failure(overlay::FailureKind::MicFailed);
  else
    show_nothing_heard_notice(services, count);
  services.pill_recording_off();
  services.tell_complete(TranscriptionOutcome::empty, count, input.stop_moment, dictation_id);
}

namespace {
// The inner task is a local, so its frame (and what its input holds) goes before the count.
base::Task<void> counted_processing(DictationTaskInput input, AppWork work) {
  auto task = dictation_processing_task(std::move(input));
  co_await std::move(task);
}
}  // namespace

// The work count is taken while the arguments are evaluated, before the runtime gets the
// coroutine, so the dictation is counted even if its first step runs later.
base::JoinHandle<void> spawn_dictation_processing(DictationTaskInput input) {
  return base::shared_runtime().spawn(counted_processing(std::move(input), AppWork::begin()));
}

}  // namespace vimse::actions
