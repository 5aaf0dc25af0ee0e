#include "6_dictation/actions/processing_task.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <future>
#include <limits>

#include "6_dictation/actions/dictation_events.hpp"
#include "6_dictation/actions/dictation_services.hpp"
#include "6_dictation/actions/paste_handover.hpp"
#include "6_dictation/actions/post_process.hpp"
#include "4_product/sky_tekst/sky_kort.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "base/debug_fmt.hpp"
#include "1_ground/application/app_work.hpp"
#include "4_product/failed_audio/failed_audio.hpp"
#include "2_tools/latency/latency.hpp"
#include "2_tools/latency/timeline_record.hpp"
#include "4_product/sky/sky.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/audio/recording_take.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "1_ground/settings/user_errors.hpp"
#include "base/thread.hpp"

namespace vimse::actions {

namespace {

using namespace std::chrono_literals;
constexpr std::string_view kSkyTarget = "vimse_app_lib::kvisl::sky";
constexpr std::string_view kNoLocalModel = "kvisl-sky: no local model";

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
  out.file_name = *reserved;
  const auto path = folder / out.file_name;
  if (auto saved = audio_toolkit::save_wav_file(path, samples); !saved) {
    out.save_error = saved.error();
    return out;
  }
  if (auto checked = audio_toolkit::check_wav_sample_count(path, samples.size()); !checked) out.verify_error = checked.error();
  return out;
}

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
    const bool unwinding = std::uncaught_exceptions() > uncaught_;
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
  if (d.count() < 0) d = {};
  return base::format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(d));
}

}  // namespace

std::uint32_t audio_ms_of(std::uint64_t samples) {
  const std::uint64_t ms = samples * 1000 / 16000;
  return ms > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                        : static_cast<std::uint32_t>(ms);
}

void keep_last_dictation_audio(history::HistoryManager& history, std::int64_t entry_id, const std::vector<float>& samples) {
  history::KeptTake kept;
  kept.history_id = entry_id;
  kept.samples.reserve(samples.size());
  for (float s : samples) {
    const float scaled = std::isnan(s) ? 0.0f : s * 32767.0f;
    const float clamped = std::min(32767.0f, std::max(-32768.0f, scaled));
    kept.samples.push_back(static_cast<std::int16_t>(clamped));  // cut toward zero
  }
  *history.kept_take().lock() = std::move(kept);
}

void show_nothing_heard_notice(DictationServices& services, std::uint64_t samples) {
  if (samples < 12'800) {
    services.end_pill_session();
    return;
  }
  services.show_nothing(samples);
}

std::optional<std::string> reserve_recording_name(const std::filesystem::path& folder, std::int64_t unix_seconds) {
  for (unsigned n = 1; n < 1000; ++n) {
    std::string name = n == 1 ? fmt::format("vimse-{}.wav", unix_seconds) : fmt::format("vimse-{}-{}.wav", unix_seconds, n);
    const auto path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// ---- the keeper

CancelledDictationKeeper::CancelledDictationKeeper(std::shared_ptr<DictationServices> services,
                                                   std::shared_ptr<history::HistoryManager> history,
                                                   std::optional<std::string> owner, std::string file_name,
                                                   std::shared_ptr<const std::vector<float>> samples,
                                                   std::uint64_t dictation_id,
                                                   std::shared_ptr<const std::atomic<std::uint64_t>> cancelled,
                                                   bool secure_input_at_stop, bool post_process)
    : file_name(std::move(file_name)),
      services_(std::move(services)),
      history_(std::move(history)),
      owner_(std::move(owner)),
      samples_(std::move(samples)),
      dictation_id_(dictation_id),
      cancelled_(std::move(cancelled)),
      secure_input_at_stop_(secure_input_at_stop),
      post_process_(post_process) {}

CancelledDictationKeeper::~CancelledDictationKeeper() {
  try {
    if (!cancelled_ || cancelled_->load() != dictation_id_) return;
    if (processed_text.empty() || secure_input_at_stop_ || handled || !history_) return;
    if (services_->settings().kvisl.privacy.history_retention == ::kvisl::HistoryRetention::DontKeep) return;
    auto spawned = base::spawn_thread(
        "<unnamed>", 0,
        [work = AppWork::begin(), history = history_, owner = owner_, name = std::move(file_name), text = std::move(processed_text),
         pp = std::move(post_processed_text), post = post_process_, samples = std::move(samples_)]() mutable {
          save_cancelled_dictation(*history, owner, std::move(name), std::move(text), std::move(pp), post, std::move(samples));
        });
    if (spawned) spawned->detach();
  } catch (const std::exception& e) {
    base::log::error(kActionsTarget, "Failed to save a dictation cancelled with Esc: {}", e.what());
  }
}

void save_cancelled_dictation(history::HistoryManager& history, const std::optional<std::string>& owner,
                              std::string file_name, std::string processed_text,
                              std::optional<std::string> post_processed_text, bool post_process,
                              std::shared_ptr<const std::vector<float>> samples) {
  history::DictationCounts counts;
  counts.audio_ms = audio_ms_of(samples ? samples->size() : 0);
  auto saved = history::save_dictation_to_history(history, std::move(file_name), std::move(processed_text),
                                                  post_process, std::move(post_processed_text), std::nullopt, counts,
                                                  owner);
  if (!saved) base::log::error(kActionsTarget, "Failed to save a dictation cancelled with Esc: {}", saved.error().to_string());
}

// ---- the task

namespace {

// What the cloud or the local engine made of the take: the transcript or the failure's text,
// whether no local model could have written it, and the reason of the card the cloud raised when
// it handed the take back.
struct Transcription {
  std::optional<base::Result<TakeTranscript, std::string>> result;
  bool no_local_model = false;
  std::optional<SkyKortReason> card;
};

// One take's way from the recording stop to the hand-over of its text. The steps share what the
// take has gathered so far (its samples, its file name, the keeper of a cancelled text). A step
// that finds the take no longer current ends it quietly: the cancel has told the take's end.
class TakeProcessing {
 public:
  explicit TakeProcessing(DictationTaskInput& input)
      : input_(input),
        services_(*input.services),
        tm_(*input.transcription),
        rm_(*input.recording),
        runtime_(base::shared_runtime()) {}
  TakeProcessing(const TakeProcessing&) = delete;
  TakeProcessing& operator=(const TakeProcessing&) = delete;

  base::Task<void> run();

 private:
  bool still_current() const { return rm_.take_id.load() == input_.take_generation; }
  void stop_live() { audio::stop_live_stream(tm_.live_slots(), tm_.stream_flag()); }
  void quiet_end() {
    services_.end_pill_session();
    services_.pill_recording_off();
  }
  void tell_complete(TranscriptionOutcome outcome, std::uint64_t samples) {
    services_.tell_complete(outcome, samples, input_.stop_moment, input_.dictation_id);
  }
  // The microphone failed in the middle of this dictation's take (the recorder's failure ended it).
  bool microphone_failed() const { return rm_.microphone_failed_in(input_.dictation_id); }

  base::Task<std::optional<std::vector<float>>> stop_recording();
  void note_take_length(base::Instant began);
  void tell_why_silent();
  void end_without_speech(bool silent);
  void begin_keeping(std::vector<float> samples);
  base::Task<std::optional<Transcription>> transcribe();
  base::Task<void> take_wav_file();
  void keep_audio_for(std::int64_t entry_id);
  base::Task<void> end_failed(std::string error, const Transcription& heard);
  base::Task<std::optional<PostProcessResult>> process_text(const TakeTranscript& transcript);
  base::Task<void> store_and_paste(TakeTranscript transcript, PostProcessResult processed);
  bool start_paste(const TakeTranscript& transcript, const PostProcessResult& processed, HistoryRow row);

  DictationTaskInput& input_;
  DictationServices& services_;
  TranscriptionManager& tm_;
  audio::AudioRecordingManager& rm_;
  base::Runtime& runtime_;

  std::uint64_t count_ = 0;
  std::shared_ptr<const std::vector<float>> samples_;
  std::int64_t secs_ = 0;
  std::string file_name_;
  std::filesystem::path recordings_;
  std::optional<CancelledDictationKeeper> keeper_;
  std::optional<base::JoinHandle<WavOutcome>> wav_job_;
  base::Instant transcribing_{};
  bool wav_written_ = false;
  bool keep_ = true;
  bool keep_history_rows_ = true;
};

base::Task<void> TakeProcessing::run() {
  base::log::debug(kActionsTarget, "Starting async transcription task for binding: {}", input_.binding_id);
  const base::Instant began = base::system_clock().monotonic();
  // Tasks and handles are named locals: temporaries inside a co_await expression are not safe
  // with this compiler.
  auto stopping = stop_recording();
  std::optional<std::vector<float>> taken = co_await std::move(stopping);
  if (!taken) {
    base::log::debug(kActionsTarget, "No samples retrieved from recording stop");
    stop_live();
    quiet_end();
    if (still_current()) tell_complete(TranscriptionOutcome::empty, 0);
    co_return;
  }
  count_ = taken->size();
  note_take_length(began);
  const bool silent = rm_.last_take_silent.load();
  if (!still_current()) {
    base::log::debug(kActionsTarget, "Transcription operation cancelled after recording stop");
    stop_live();
    quiet_end();
    co_return;
  }
  if (silent) tell_why_silent();
  if (silent || count_ == 0) {
    end_without_speech(silent);
    co_return;
  }

  begin_keeping(std::move(*taken));
  auto transcribing = transcribe();
  std::optional<Transcription> heard = co_await std::move(transcribing);
  if (!heard) co_return;
  auto waiting = take_wav_file();
  co_await std::move(waiting);

  // Nothing is kept of a dictation that stopped in a secure input field; history rows only when the
  // privacy setting keeps them.
  keep_ = !input_.secure_input_at_stop;
  if (!keep_) base::log::debug(kActionsTarget, "Secure input at the stop; this dictation is not kept");
  keep_history_rows_ = services_.settings().kvisl.privacy.history_retention != ::kvisl::HistoryRetention::DontKeep;
  if (heard->result->has_value()) keeper_->processed_text = (**heard->result).text;
  if (!still_current()) {
    base::log::debug(kActionsTarget, "Transcription operation cancelled before output handling");
    quiet_end();
    co_return;
  }
  if (!heard->result->has_value()) {
    auto failing = end_failed(heard->result->error(), *heard);
    co_await std::move(failing);
    co_return;
  }

  TakeTranscript transcript = std::move(**heard->result);
  base::log::debug(kActionsTarget, "Transcription completed in {}: '{}'", format_since(transcribing_), kRedacted);
  auto processing = process_text(transcript);
  std::optional<PostProcessResult> processed = co_await std::move(processing);
  if (!processed) co_return;
  if (!still_current()) {
    base::log::debug(kActionsTarget, "Transcription operation cancelled before paste");
    quiet_end();
    co_return;
  }
  auto handing = store_and_paste(std::move(transcript), std::move(*processed));
  co_await std::move(handing);
}

// The recording stops on the blocking pool, since it waits out the extra recording buffer; none
// when the take gave no samples.
base::Task<std::optional<std::vector<float>>> TakeProcessing::stop_recording() {
  auto stop_job = [recording = input_.recording, binding = input_.binding_id, generation = input_.take_generation] {
    return audio::stop_recording(*recording, binding, generation);
  };
  auto stop_handle = runtime_.spawn_blocking(std::move(stop_job));
  auto stopped = co_await std::move(stop_handle);
  if (!stopped) co_return std::nullopt;
  co_return std::move(*stopped);
}

// The take's length goes into the dictation's timeline.
void TakeProcessing::note_take_length(base::Instant began) {
  const std::uint64_t count = count_;
  ::kvisl::latency_mark_for(input_.dictation_id, ::kvisl::Mark::SamplesReady);
  ::kvisl::latency_update(input_.dictation_id,
                          [&](::kvisl::DictationTimeline& r) { r.audio_s = static_cast<double>(count) / 16000.0; });
  base::log::debug(kActionsTarget, "Recording stopped and samples retrieved in {}, sample count: {}",
                   format_since(began), count);
}

// A take of digital silence: the card tells the user why nothing was written, naming the
// microphone permission when the system has not granted it.
void TakeProcessing::tell_why_silent() {
  const auto consent = services_.microphone_consent();
  base::log::warn(kSkyTarget, "dictation: the whole take was silence, microphone permission {}",
                  ::kvisl::sky::consent_debug(consent));
  const bool denied = consent == ::kvisl::sky::MicrophoneConsent::Denied ||
                      consent == ::kvisl::sky::MicrophoneConsent::NotDetermined;
  services_.show_sky_card(denied ? SkyKortReason::mikrofon_nektet : SkyKortReason::mikrofon);
}

// A silent or empty take stores nothing. The pill says the microphone failed when it did (or gave
// only silence), ends at once after a tap shorter than 0.8 s, and says "nothing heard" otherwise.
void TakeProcessing::end_without_speech(bool silent) {
  base::log::debug(kActionsTarget, "Recording produced no audio samples; skipping persistence");
  if (count_ == 0 && !silent) base::log::warn(kActionsTarget, "dictation: no speech heard in the take; nothing sent");
  stop_live();
  if (silent || microphone_failed()) {
    services_.show_failure(overlay::FailureKind::MicFailed);
  } else if (input_.take_duration < 800ms) {
    services_.end_pill_session();
  } else {
    show_nothing_heard_notice(services_, 12'800);
  }
  services_.pill_recording_off();
  tell_complete(silent ? TranscriptionOutcome::silent : TranscriptionOutcome::empty, 0);
}

// The take becomes this dictation's: the last dictation's take in memory is dropped, the take gets
// its recording name, the keeper holds it for a cancel, and its WAV file is written beside the
// transcription when the privacy settings keep audio (never for secure input).
void TakeProcessing::begin_keeping(std::vector<float> samples) {
  if (input_.history) input_.history->kept_take().lock()->reset();
  secs_ = input_.history ? input_.history->now_seconds()
                         : std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  file_name_ = fmt::format("vimse-{}.wav", secs_);
  recordings_ = input_.history ? input_.history->recordings_dir() : std::filesystem::path();
  samples_ = std::make_shared<const std::vector<float>>(std::move(samples));
  keeper_.emplace(input_.services, input_.history, input_.owner, file_name_, samples_, input_.dictation_id,
                  input_.cancelled_dictation_id, input_.secure_input_at_stop, input_.post_process);
  const AppSettings settings = services_.settings();
  if (settings.kvisl.privacy.audio_retention != ::kvisl::AudioRetention::Off && !input_.secure_input_at_stop &&
      input_.history) {
    auto wav_body = [recordings = recordings_, file_name = file_name_, secs = secs_, shared = samples_] {
      return write_take_wav(recordings, file_name, secs, *shared);
    };
    wav_job_ = runtime_.spawn_blocking(std::move(wav_body));
  }
  transcribing_ = base::system_clock().monotonic();
}

// The cloud first; a take it hands back goes to the local engine when a model is ready. Both are
// looked after every slice, and none comes back when the take was cancelled meanwhile (ended
// quietly here).
base::Task<std::optional<Transcription>> TakeProcessing::transcribe() {
  const auto cancelled_while_working = [&] {
    base::log::debug(kActionsTarget, "Transcription operation cancelled while Sky worked");
    stop_live();
    quiet_end();
  };
  const auto current = [this] { return still_current(); };
  Transcription heard;
  auto sky_handle = runtime_.spawn(services_.transcribe_in_cloud(samples_, input_.app_kind));
  auto sky_wait = await_while_current(std::move(sky_handle), current);
  auto sky = co_await std::move(sky_wait);
  if (!sky) {
    cancelled_while_working();
    co_return std::nullopt;
  }
  // A task that failed counts as handed back: the local chain writes the take.
  if (sky->has_value() && (*sky)->transcript) {
    heard.result = std::move(*(*sky)->transcript);
    stop_live();
    co_return heard;
  }
  if (sky->has_value()) heard.card = (*sky)->card;
  heard.no_local_model = !services_.local_model_ready();
  if (heard.no_local_model) {
    stop_live();
    heard.result = base::err(std::string(kNoLocalModel));
    co_return heard;
  }
  if (!still_current()) {
    stop_live();
    heard.result = base::err(std::string("cancelled before the local run"));
    co_return heard;
  }
  auto local_job = [held = input_.services, manager = input_.transcription, shared = samples_,
                    kind = input_.app_kind] {
    return held->transcribe_locally(manager, std::vector<float>(*shared), kind);
  };
  auto local_handle = runtime_.spawn_blocking(std::move(local_job));
  auto local_wait = await_while_current(std::move(local_handle), current);
  auto local = co_await std::move(local_wait);
  if (!local) {
    cancelled_while_working();
    co_return std::nullopt;
  }
  if (local->has_value()) heard.result = std::move(**local);
  else heard.result = base::err(std::string(local->error().text()));
  co_return heard;
}

// The take's WAV file is awaited; the name it was written under goes with the history row.
base::Task<void> TakeProcessing::take_wav_file() {
  if (!wav_job_) co_return;
  auto wav = co_await std::move(*wav_job_);
  if (!wav) {
    base::log::error(kActionsTarget, "WAV save task panicked: {}", wav.error().text());
    co_return;
  }
  file_name_ = wav->file_name;
  keeper_->file_name = file_name_;
  if (wav->save_error) base::log::error(kActionsTarget, "Failed to save WAV file: {}", *wav->save_error);
  else if (wav->verify_error) base::log::error(kActionsTarget, "WAV verification failed: {}", *wav->verify_error);
  else wav_written_ = true;
}

// A take without its WAV file stays in memory under its history row, so that it can be tried again;
// not when history rows are not kept.
void TakeProcessing::keep_audio_for(std::int64_t entry_id) {
  if (wav_written_ || !keep_history_rows_) return;
  keep_last_dictation_audio(*input_.history, entry_id, *samples_);
}

// A failed transcription: the user's line to the pages (not when only a missing local model is to
// blame: the cloud's card has said why), a history row without text over the kept audio for a
// later try, and the pill's failure, which names the cloud card's reason when there was no local
// model to fall back on.
base::Task<void> TakeProcessing::end_failed(std::string error, const Transcription& heard) {
  if (!still_current()) {
    base::log::debug(kActionsTarget, "Transcription operation cancelled after transcription error");
    quiet_end();
    co_return;
  }
  base::log::error(kActionsTarget, "Transcription failed: {}", error);
  if (!heard.no_local_model) services_.tell_error(dictation_failure_line(services_.settings(), error));
  keeper_->handled = true;
  if (keep_ && input_.history) {
    std::string row_name = file_name_;
    auto keep_job = [recordings = recordings_, file_name = file_name_, shared = samples_, written = wav_written_] {
      return ::kvisl::keep_failed_dictation_audio(recordings, file_name, shared, written);
    };
    auto keep_handle = runtime_.spawn_blocking(std::move(keep_job));
    auto kept = co_await std::move(keep_handle);
    const bool kept_on_disk = kept && *kept;
    if (kept_on_disk) row_name = **kept;
    history::DictationCounts counts;
    counts.audio_ms = audio_ms_of(count_);
    // A row that finds no room is held for a later save, with the take when it is not on disk.
    auto save_job = [history = input_.history, owner = input_.owner, row_name, post = input_.post_process, counts,
                     held = kept_on_disk ? nullptr : samples_] {
      return history::save_dictation_to_history(*history, row_name, std::string(), post, std::nullopt, std::nullopt,
                                                counts, owner, held);
    };
    auto save_handle = runtime_.spawn_blocking(std::move(save_job));
    auto saved = co_await std::move(save_handle);
    if (!saved) base::log::error(kActionsTarget, "Failed to save failed history entry: {}", saved.error().text());
    else if (!*saved) base::log::error(kActionsTarget, "Failed to save failed history entry: {}", saved->error().to_string());
    else keep_audio_for((*saved)->id);
  }
  const overlay::FailureKind kind = error == kNoLocalModel ? failure_for_reason(heard.card) : overlay::FailureKind::Failed;
  services_.show_failure(kind);
  services_.pill_recording_off();
  tell_complete(TranscriptionOutcome::failed, count_);
}

// The text steps after the transcript (post-processing when asked, with the pill's working state);
// a step that fails leaves the transcript as it is. None when the take was cancelled meanwhile.
base::Task<std::optional<PostProcessResult>> TakeProcessing::process_text(const TakeTranscript& transcript) {
  if (input_.post_process) services_.show_processing(input_.live_pill);
  const auto current = [this] { return still_current(); };
  auto output_handle = runtime_.spawn(services_.process_text(transcript.text, input_.post_process));
  auto output_wait = await_while_current(std::move(output_handle), current);
  auto output = co_await std::move(output_wait);
  if (!output) {
    base::log::debug(kActionsTarget, "Transcription operation cancelled during output handling");
    quiet_end();
    co_return std::nullopt;
  }
  PostProcessResult processed;
  if (output->has_value()) processed = std::move(**output);
  else processed.final_text = transcript.text;
  keeper_->post_processed_text = processed.post_processed;
  co_return processed;
}

// The history row is stored while the text is pasted (the save is the slowest step before the
// paste); the paste waits for the row only after the chord. An empty text is stored and told as
// empty, with the microphone's failure or "nothing heard" on the pill.
base::Task<void> TakeProcessing::store_and_paste(TakeTranscript transcript, PostProcessResult processed) {
  keeper_->handled = true;
  std::promise<std::optional<std::int64_t>> entry;
  HistoryRow history_row = entry.get_future().share();
  std::optional<base::JoinHandle<history::HistoryResult<history::HistoryEntry>>> save_handle;
  if (keep_ && input_.history) {
    history::DictationCounts counts;
    counts.audio_ms = audio_ms_of(count_);
    counts.app_kind = app_kind_of(transcript.app_kind);
    if (transcript.counts)
      counts.counts = history::DictationCounts::Counts{transcript.counts->fillers_removed, transcript.counts->restarts_fixed,
                                                       transcript.counts->dictionary_hits, transcript.counts->line_breaks};
    // A row that finds no room is held for a later save, with the take when its WAV file was not written.
    auto save_job = [history = input_.history, owner = input_.owner, file_name = file_name_, text = transcript.text,
                     post = input_.post_process, pp = processed.post_processed, prompt = processed.prompt, counts,
                     held = wav_written_ ? nullptr : samples_] {
      return history::save_dictation_to_history(*history, file_name, text, post, pp, prompt, counts, owner, held);
    };
    save_handle = runtime_.spawn_blocking(std::move(save_job));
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
        services_.tell_error(history::unsaved_dictation_line(saved->error(), ui_language_is_norwegian(services_.settings())));
      } else {
        id = (*saved)->id;
        keep_audio_for(*id);
      }
      ::kvisl::latency_mark_for(input_.dictation_id, ::kvisl::Mark::HistoryDone);
    }
    entry.set_value(id);
  };

  if (!processed.final_text.empty()) {
    const bool started = start_paste(transcript, processed, history_row);
    auto saving = finish_save();
    co_await std::move(saving);
    if (!started) {
      quiet_end();
      tell_complete(TranscriptionOutcome::failed, count_);
    }
    co_return;
  }

  auto saving = finish_save();
  co_await std::move(saving);
  if (microphone_failed()) services_.show_failure(overlay::FailureKind::MicFailed);
  else show_nothing_heard_notice(services_, count_);
  services_.pill_recording_off();
  tell_complete(TranscriptionOutcome::empty, count_);
}

// The thread "paste" takes the text; false when it could not start.
bool TakeProcessing::start_paste(const TakeTranscript& transcript, const PostProcessResult& processed,
                                 HistoryRow row) {
  PasteHandOver handover;
  handover.history_row = std::move(row);
  handover.final_text = processed.final_text;
  handover.raw_text = transcript.raw_text;
  handover.paste_started = base::system_clock().monotonic();
  handover.stop_moment = input_.stop_moment;
  handover.recording = input_.recording;
  handover.take_generation = input_.take_generation;
  handover.dictation_id = input_.dictation_id;
  handover.newest_dictation_id = services_.newest_dictation_id();
  handover.samples = count_;
  handover.record = input_.record;
  handover.app_kind = input_.app_kind;
  auto held = std::make_shared<PasteHandOver>(std::move(handover));
  // The hand-over goes before the thread's count, so the count outlasts what it holds.
  auto spawned = base::spawn_thread("paste", 0, [held, paster = input_.services, work = AppWork::begin()]() mutable {
    paster->paste(std::move(*held));
    held.reset();
    paster.reset();
  });
  if (!spawned) {
    base::log::error(kActionsTarget, "Failed to start the paste thread: {}", spawned.error().message());
    return false;
  }
  spawned->detach();
  return true;
}

}  // namespace

base::Task<void> dictation_processing_task(DictationTaskInput input) {
  // The session ends however the task ends, after the take's keeper has had its say.
  SessionEnd session_end(*input.services);
  TakeProcessing take(input);
  auto running = take.run();
  co_await std::move(running);
}

namespace {
// The inner task is a local, so its frame (and what its input holds) goes before the count.
base::Task<void> counted_processing(DictationTaskInput input, AppWork work) {
  auto task = dictation_processing_task(std::move(input));
  co_await std::move(task);
}
}  // namespace

base::JoinHandle<void> spawn_dictation_processing(DictationTaskInput input) {
  return base::shared_runtime().spawn(counted_processing(std::move(input), AppWork::begin()));
}

}  // namespace vimse::actions
