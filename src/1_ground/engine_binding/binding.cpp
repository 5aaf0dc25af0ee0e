/*
 * Converts the program's option records into the speech library's C parameter records, and copies
 * the library's results, device lists and stream updates back into owned C++ values. An
 * EngineSession keeps its EngineModel alive by a shared pointer, and a StreamGuard borrows a
 * session for the length of one stream. The lock around a model's ModelMarks serialises the
 * guard's library calls and protects the flag that allows one active stream per model. Library log
 * lines come in through forward_engine_log, which also stores the last error line per thread for
 * EngineErrorCapture.
 */
#include "1_ground/engine_binding/binding.hpp"

#include <fmt/core.h>

#include <limits>

#include "1_ground/engine_binding/name.hpp"
#include "base/log.hpp"

namespace vimse {

namespace {

// Held as an unsigned 64-bit value so that sizes compare with it without a signed conversion.
// Counts are checked against it before they are narrowed to the library's 32-bit fields.
constexpr std::uint64_t kI32Max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

// A zero-terminated copy for the library, or the interior-NUL error.
base::Result<std::optional<std::string>, EngineError> c_copy(const std::optional<std::string>& text) {
  // An absent text is a success, not an error; c_ptr later turns it into a null pointer.
  if (!text) return std::optional<std::string>();
  auto checked = checked_c_text(*text);
  if (!checked) return base::err(std::move(checked).error());
  return std::optional<std::string>(std::move(*checked));
}

// The pointer borrows the string's own buffer, so it is good only while that string is neither
// changed nor moved. Take it from the string in its final place, never from a temporary.
const char* c_ptr(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

// The range is checked before the cast so that a value the enum does not know never gets in: 4 is
// cast, 5 becomes None.
TimestampKind timestamp_kind_from(std::uint32_t v) {
  return v <= 4 ? static_cast<TimestampKind>(v) : TimestampKind::None;
}

// Same rule as for timestamps, with 3 as the last known value; 4 and above become Unknown.
DeviceType device_type_from(std::uint32_t v) { return v <= 3 ? static_cast<DeviceType>(v) : DeviceType::Unknown; }

std::vector<std::string> read_text_list(const char* const* list, std::int32_t count) {
  std::vector<std::string> out;
  // A negative count has to stop here, because the cast for reserve would turn it into a huge
  // size.
  if (!list || count <= 0) return out;
  out.reserve(static_cast<std::size_t>(count));
  // A null entry becomes an empty string and is not skipped, so positions match the library's
  // list.
  for (std::int32_t i = 0; i < count; ++i) out.push_back(lib_text(list[i]));
  return out;
}

// Reads count items through the library's init and get functions and converts each one. Only Rec
// is named by the caller; the element type follows from what convert returns. Item i lands at
// position i, and a zero or negative count gives an empty vector. The converters must copy texts,
// since rec lives for one round only.
template <class Rec, class Init, class Get, class Convert>
auto read_list(const transcribe_session* s, std::int32_t count, Init init, Get get, Convert convert) {
  std::vector<decltype(convert(std::declval<const Rec&>()))> out;
  for (std::int32_t i = 0; i < count; ++i) {
    // A new record for each item keeps fields of the previous item from showing through.
    Rec rec{};
    init(&rec);
    get(s, i, &rec);
    out.push_back(convert(rec));
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parameters

base::Result<BuiltRunParams, EngineError> build_run_params(const RunOptions& o) {
  // The record lives on the heap because its pointers refer to its own strings and extension
  // record. Moving BuiltRunParams moves just the unique_ptr, so those addresses stay valid.
  BuiltRunParams built;
  auto& b = *built.owned_;
  auto& p = b.params;
  // Has to come before the assignments below, which replace the library's initial values.
  transcribe_run_params_init(&p);
  p.task = static_cast<std::uint32_t>(o.task);
  p.timestamps = static_cast<std::uint32_t>(o.timestamps);
  p.pnc = static_cast<std::uint32_t>(o.pnc);
  p.itn = static_cast<std::uint32_t>(o.itn);
  p.diarize = static_cast<std::uint32_t>(o.diarize);
  p.keep_special_tags = o.keep_special_tags ? 1 : 0;
  p.spec_k_drafts = o.spec_k_drafts;

  // The copies are stored first and their pointers taken afterwards. The other way round, the
  // pointers would refer to the old state of the optionals. A zero byte in a text leaves the
  // function through TRY, and the half-filled record is freed with built.
  b.language = TRY(c_copy(o.language));
  b.target_language = TRY(c_copy(o.target_language));
  p.language = c_ptr(b.language);
  p.target_language = c_ptr(b.target_language);

  if (o.family) {
    // std::get throws for any other alternative, so a further family of run options would need its
    // own branch here.
    const auto& w = std::get<WhisperRunOptions>(*o.family);
    transcribe_whisper_run_ext_init(&b.whisper);
    b.initial_prompt = TRY(c_copy(w.initial_prompt));
    if (b.initial_prompt) b.whisper.initial_prompt = b.initial_prompt->c_str();
    // Only options that are present replace the library's initial values. The test is for
    // presence, not for the value, so an explicit temperature of 0 is still written.
    if (w.condition_on_prev_tokens) b.whisper.condition_on_prev_tokens = *w.condition_on_prev_tokens ? 1 : 0;
    if (w.max_prev_context_tokens) b.whisper.max_prev_context_tokens = *w.max_prev_context_tokens;
    if (w.temperature) b.whisper.temperature = *w.temperature;
    if (w.temperature_inc) b.whisper.temperature_inc = *w.temperature_inc;
    if (w.compression_ratio_thold) b.whisper.compression_ratio_thold = *w.compression_ratio_thold;
    if (w.logprob_thold) b.whisper.logprob_thold = *w.logprob_thold;
    if (w.no_speech_thold) b.whisper.no_speech_thold = *w.no_speech_thold;
    if (w.seed) b.whisper.seed = *w.seed;
    if (w.max_initial_timestamp) b.whisper.max_initial_timestamp = *w.max_initial_timestamp;
    // Makes whisper_ext() return the record; family_ext points to the same one, inside the heap
    // block.
    b.has_whisper = true;
    p.family_ext = &b.whisper;
  }

  // Checked before any copying, so that the cast for n_vocabulary below cannot overflow.
  if (o.vocabulary.size() > kI32Max) return base::err(count_exceeds_i32("vocabulary count", o.vocabulary.size()));
  b.vocabulary.reserve(o.vocabulary.size());
  for (const auto& v : o.vocabulary) b.vocabulary.push_back(TRY(checked_c_text(v)));
  // A second pass, run once all strings are in place. Short strings keep their characters inside
  // the object, so a vector that grew after c_str() was taken would leave dangling pointers.
  for (const auto& v : b.vocabulary) b.vocabulary_ptrs.push_back(v.c_str());

  b.prompt = TRY(c_copy(o.prompt));
  b.prefix = TRY(c_copy(o.prefix));
  p.prompt = c_ptr(b.prompt);
  p.prefix = c_ptr(b.prefix);

  // An empty vocabulary is passed as a null pointer with a count of 0.
  p.vocabulary = b.vocabulary_ptrs.empty() ? nullptr : b.vocabulary_ptrs.data();
  p.n_vocabulary = static_cast<std::int32_t>(b.vocabulary_ptrs.size());
  return built;
}

// Cannot fail, unlike build_run_params, because no text or list is passed on. The heap record
// serves the same purpose: family_ext points into it.
BuiltStreamParams build_stream_params(const StreamOptions& o) {
  BuiltStreamParams built;
  auto& b = *built.owned_;
  transcribe_stream_params_init(&b.params);
  b.params.commit_policy = static_cast<std::uint32_t>(o.commit_policy);
  b.params.stable_prefix_agreement_n = o.stable_prefix_agreement_n;
  if (!o.family) return built;
  // Initialises the one extension record that matches the chosen family and points family_ext at
  // it. Fields left unset in the options keep the library's initial values.
  std::visit(
      [&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, ParakeetStreamOptions>) {
          transcribe_parakeet_stream_ext_init(&b.parakeet);
          if (f.att_context_right) b.parakeet.att_context_right = *f.att_context_right;
          b.params.family_ext = &b.parakeet;
        } else if constexpr (std::is_same_v<F, ParakeetBufferedStreamOptions>) {
          transcribe_parakeet_buffered_stream_ext_init(&b.buffered);
          if (f.left_ms) b.buffered.left_ms = *f.left_ms;
          if (f.chunk_ms) b.buffered.chunk_ms = *f.chunk_ms;
          if (f.right_ms) b.buffered.right_ms = *f.right_ms;
          b.params.family_ext = &b.buffered;
        } else if constexpr (std::is_same_v<F, MoonshineStreamingOptions>) {
          transcribe_moonshine_streaming_stream_ext_init(&b.moonshine);
          if (f.min_decode_interval_ms) b.moonshine.min_decode_interval_ms = *f.min_decode_interval_ms;
          b.params.family_ext = &b.moonshine;
        } else {
          // This last branch takes every alternative not named above, so a new stream family needs
          // its own branch before it.
          transcribe_voxtral_realtime_stream_ext_init(&b.voxtral);
          if (f.num_delay_tokens) b.voxtral.num_delay_tokens = *f.num_delay_tokens;
          if (f.min_decode_interval_ms) b.voxtral.min_decode_interval_ms = *f.min_decode_interval_ms;
          b.params.family_ext = &b.voxtral;
        }
      },
      *o.family);
  return built;
}

// ---------------------------------------------------------------------------------------------
// Models and sessions

EngineModel::~EngineModel() {
  // Runs when the last shared pointer goes. Sessions hold one each, so the model outlives them.
  if (handle_) transcribe_model_free(handle_);
}

// Takes over ownership: the caller must not free the handle or adopt it a second time, since each
// EngineModel frees its own.
std::shared_ptr<EngineModel> adopt_engine_model(transcribe_model* handle) {
  return std::make_shared<EngineModel>(handle);
}

// The source is left with a null handle and a null model, so its destructor frees nothing. It must
// not be used for library calls afterwards.
EngineSession::EngineSession(EngineSession&& other) noexcept
    : model_(std::move(other.model_)), handle_(std::exchange(other.handle_, nullptr)) {}

EngineSession& EngineSession::operator=(EngineSession&& other) noexcept {
  if (this != &other) {
    // The old session goes before model_ is replaced, because that assignment may drop the last
    // reference to the old model.
    if (handle_) transcribe_session_free(handle_);
    model_ = std::move(other.model_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

EngineSession::~EngineSession() {
  if (handle_) transcribe_session_free(handle_);
  handle_ = nullptr;
  // May free the library model, which is why the session is freed first.
  model_.reset();
}

// The model pointer must not be null. The raw session is wrapped at once, so that it is freed on
// every later path; on failure no EngineSession is made.
base::Result<EngineSession, EngineError> init_session_with_threads(const std::shared_ptr<EngineModel>& model,
                                                                   std::uint32_t threads) {
  transcribe_session_params p{};
  transcribe_session_params_init(&p);
  p.n_threads = threads;
  p.reserved0 = 0;
  p.reserved1 = 0;
  transcribe_session* session = nullptr;
  const auto st = transcribe_session_init(model->handle(), &p, &session);
  if (st != TRANSCRIBE_OK) return base::err(status_error(st, "session init"));
  return EngineSession(model, session);
}

// Copies everything out, so the transcript stays usable after the session is run again or freed.
// It takes no lock itself; StreamGuard::transcript holds the model lock around it.
Transcript read_transcript(const transcribe_session* s) {
  Transcript t;
  t.text = lib_text(transcribe_full_text(s));
  t.raw_text = lib_text(transcribe_raw_text(s));
  t.language = optional_text(transcribe_detected_language(s));
  t.timestamp_kind = timestamp_kind_from(transcribe_returned_timestamp_kind(s));
  t.segments = read_list<transcribe_segment>(
      s, transcribe_n_segments(s), transcribe_segment_init, transcribe_get_segment, [](const transcribe_segment& r) {
        // Values are matched by position, here and in the converters below. Swapping two of the
        // same type would still compile. Index fields such as first_word are copied unchanged,
        // which fits because read_list keeps the library's order.
        return Segment{r.t0_ms, r.t1_ms, r.first_word, r.n_words, r.first_token, r.n_tokens, lib_text(r.text),
                       r.speaker_id};
      });
  t.speaker_segments = read_list<transcribe_speaker_segment>(
      s, transcribe_n_speaker_segments(s), transcribe_speaker_segment_init, transcribe_get_speaker_segment,
      [](const transcribe_speaker_segment& r) { return SpeakerSegment{r.t0_ms, r.t1_ms, r.speaker_id, r.p}; });
  t.words = read_list<transcribe_word>(
      s, transcribe_n_words(s), transcribe_word_init, transcribe_get_word, [](const transcribe_word& r) {
        return Word{r.t0_ms, r.t1_ms, r.seg_index, r.first_token, r.n_tokens, lib_text(r.text)};
      });
  t.tokens = read_list<transcribe_token>(
      s, transcribe_n_tokens(s), transcribe_token_init, transcribe_get_token, [](const transcribe_token& r) {
        return Token{r.id, r.p, r.t0_ms, r.t1_ms, r.seg_index, r.word_index, lib_text(r.text)};
      });
  transcribe_timings timings{};
  transcribe_timings_init(&timings);
  transcribe_get_timings(s, &timings);
  t.timings = {timings.load_ms, timings.mel_ms, timings.encode_ms, timings.decode_ms};
  return t;
}

base::Result<Capabilities, EngineError> read_capabilities(const transcribe_model* model) {
  transcribe_capabilities c{};
  transcribe_capabilities_init(&c);
  const auto st = transcribe_model_get_capabilities(model, &c);
  // The record is read only after success; its language lists are then copied into strings of our
  // own.
  if (st != TRANSCRIBE_OK) return base::err(status_error(st, "capabilities"));
  Capabilities caps;
  caps.native_sample_rate = static_cast<std::int32_t>(c.native_sample_rate);
  caps.languages = read_text_list(c.languages, c.n_languages);
  caps.translate_target_languages = read_text_list(c.translate_target_languages, c.n_translate_target_languages);
  caps.max_timestamp_kind = timestamp_kind_from(c.max_timestamp_kind);
  caps.supports_language_detect = c.supports_language_detect != 0;
  caps.supports_translate = c.supports_translate != 0;
  caps.supports_streaming = c.supports_streaming != 0;
  caps.supports_spec_decode = c.supports_spec_decode != 0;
  caps.max_audio_ms = static_cast<std::int64_t>(c.max_audio_ms);
  return caps;
}

// ---------------------------------------------------------------------------------------------
// Devices

std::vector<EngineDevice> enumerate_engine_devices() {
  std::vector<EngineDevice> out;
  const std::int32_t n = transcribe_device_count();
  for (std::int32_t i = 0; i < n; ++i) {
    const transcribe_device* handle = transcribe_device_get(i);
    if (!handle) continue;
    transcribe_device_info info{};
    transcribe_device_info_init(&info);
    if (transcribe_device_get_info(handle, &info) != TRANSCRIBE_OK) continue;
    // The index is the library's position, not the one in out: if device 1 of 0, 1 and 2 fails its
    // query, out holds indexes 0 and 2.
    out.push_back(read_device_info(info, handle, static_cast<std::uint64_t>(i)));
  }
  return out;
}

// Texts are copied, but the handle is stored as the library's own pointer and is not freed here.
// The index may be absent for a device that was not read from the list.
EngineDevice read_device_info(const transcribe_device_info& info, const transcribe_device* handle,
                              std::optional<std::uint64_t> index) {
  EngineDevice d;
  d.name = lib_text(info.name);
  d.description = lib_text(info.description);
  d.kind = lib_text(info.kind);
  d.device_id = optional_text(info.device_id);
  d.memory_total = info.memory_total;
  d.memory_free = info.memory_free;
  d.device_type = device_type_from(info.device_type);
  d.index = index;
  d.handle = handle;
  return d;
}

DeviceInfo to_device_info(const EngineDevice& d) {
  DeviceInfo info;
  info.name = d.name;
  info.description = d.description;
  info.kind = d.kind;
  info.device_type = d.device_type;
  info.device_id = d.device_id;
  info.memory_total = d.memory_total;
  info.index = d.index;
  // The key is built from kind, id and name. The index is left out, so a changed place in the list
  // does not change it.
  info.key = device_key(d.kind, d.device_id, d.name);
  return info;
}

// ---------------------------------------------------------------------------------------------
// Streams

StreamText read_stream_text(const transcribe_session* session) {
  transcribe_stream_text t{};
  transcribe_stream_text_init(&t);
  transcribe_stream_get_text(session, &t);
  return {lib_text(t.full), lib_text(t.committed), lib_text(t.tentative)};
}

StreamUpdate read_stream_update(const transcribe_stream_update& u) {
  // Filled by position: the last two flags come after the millisecond values, apart from the first
  // two.
  return {u.result_changed != 0, u.is_final != 0,       u.revision,           u.input_received_ms,
          u.audio_committed_ms,  u.buffered_ms,         u.committed_changed != 0, u.tentative_changed != 0};
}

base::Result<StreamGuard, EngineError> StreamGuard::begin(EngineSession& session, const BuiltRunParams& run,
                                                          const BuiltStreamParams& stream) {
  // Held until the function returns, so testing the mark, beginning the stream and setting the
  // mark form one step. Otherwise two threads could both find the model free.
  auto marks = session.model()->marks().lock();
  if (marks->stream_active) return base::err(model_busy_error("a stream is already active on this model"));
  const auto st = transcribe_stream_begin(session.handle(), run.get(), stream.get());
  if (st != TRANSCRIBE_OK) return base::err(status_error(st, "stream begin"));
  // Set only after the library accepted the stream, so a failed begin leaves the model available.
  marks->stream_active = true;
  // Keeps the session's address, so the session must not be moved while the guard exists.
  return StreamGuard(&session, true);
}

// Clearing session_ turns the source's destructor into a no-op. begin() relies on this: its
// temporary guard is destroyed while the model lock is still held, and the destructor would
// otherwise lock it again.
StreamGuard::StreamGuard(StreamGuard&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)), owns_mark_(std::exchange(other.owns_mark_, false)) {}

StreamGuard::~StreamGuard() {
  if (!session_) return;
  auto marks = session_->model()->marks().lock();
  // Reset and clearing of the mark share one lock, so no other stream can begin in between. The
  // reset also runs when the mark was given up earlier.
  transcribe_stream_reset(session_->handle());
  // After finalize or an ended stream, the mark may already belong to another guard, so it is
  // cleared only if still owned.
  if (owns_mark_) marks->stream_active = false;
}

base::Result<StreamUpdate, EngineError> StreamGuard::feed(const float* samples, std::size_t count) {
  // 2147483647 samples pass and 2147483648 are refused, before the cast to 32 bits and before the
  // lock is taken.
  if (count > kI32Max) return base::err(count_exceeds_i32("sample count", count));
  auto marks = session_->model()->marks().lock();
  transcribe_stream_update u{};
  transcribe_stream_update_init(&u);
  const auto st = transcribe_stream_feed(session_->handle(), samples, static_cast<std::int32_t>(count), &u);
  // The state is asked for before the status is checked, so a stream that ended during a failing
  // feed also gives up its mark.
  if (transcribe_stream_get_state(session_->handle()) == TRANSCRIBE_STREAM_ENDED && owns_mark_) {
    marks->stream_active = false;
    owns_mark_ = false;
  }
  if (st != TRANSCRIBE_OK) return base::err(status_error(st, "stream feed"));
  return read_stream_update(u);
}

base::Result<StreamUpdate, EngineError> StreamGuard::finalize() {
  auto marks = session_->model()->marks().lock();
  transcribe_stream_update u{};
  transcribe_stream_update_init(&u);
  const auto st = transcribe_stream_finalize(session_->handle(), &u);
  // Done before the status check, so a failed finalize does not keep the model busy. The ownership
  // test keeps a repeated call from clearing a mark that another guard has set since.
  if (owns_mark_) {
    marks->stream_active = false;
    owns_mark_ = false;
  }
  if (st != TRANSCRIBE_OK) return base::err(status_error(st, "stream finalize"));
  return read_stream_update(u);
}

StreamText StreamGuard::text() {
  // Held only for its lock, so that the texts are not read while another thread feeds through this
  // model.
  auto marks = session_->model()->marks().lock();
  return read_stream_text(session_->handle());
}

Transcript StreamGuard::transcript() {
  auto marks = session_->model()->marks().lock();
  return read_transcript(session_->handle());
}

// ---------------------------------------------------------------------------------------------
// Version and log

namespace {

// The state of one thread: the innermost open capture and the last error line. The pointer is only
// tested for null and saved, never followed.
struct CapturedError {
  EngineErrorCapture* capture = nullptr;
  std::optional<std::string> line;
};
thread_local CapturedError t_captured;

}  // namespace

// Captures nest as a stack, so they must end in reverse order, on the thread that made them. The
// line is shared between them: opening an inner capture clears it for the outer one too.
EngineErrorCapture::EngineErrorCapture() : outer_(t_captured.capture) {
  t_captured.capture = this;
  t_captured.line.reset();
}

EngineErrorCapture::~EngineErrorCapture() { t_captured.capture = outer_; }

// Must be called on the capturing thread; it is absent when no error line has come in since the
// last reset.
std::optional<std::string> EngineErrorCapture::last() const { return t_captured.line; }

void forward_engine_log(std::uint32_t level, const char* message, void*) {
  if (!message) return;
  // Comes before the level filter below, so an error is captured even when the log suppresses it.
  // A later error line replaces an earlier one.
  if (level == TRANSCRIBE_LOG_ERROR && t_captured.capture) {
    std::string line = lib_text(message);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    t_captured.line = std::move(line);
  }
  base::log::Level mapped;
  switch (level) {
    case TRANSCRIBE_LOG_INFO: mapped = base::log::Level::Info; break;
    case TRANSCRIBE_LOG_WARN: mapped = base::log::Level::Warn; break;
    case TRANSCRIBE_LOG_ERROR: mapped = base::log::Level::Error; break;
    case TRANSCRIBE_LOG_DEBUG: mapped = base::log::Level::Debug; break;
    // No level is remembered between calls, so a continuation is logged as Info whatever line it
    // continues.
    case TRANSCRIBE_LOG_CONT: mapped = base::log::Level::Info; break;
    default: return;
  }
  // Tested before the text is converted, to spare that work for suppressed levels.
  if (!base::log::level_enabled(mapped)) return;
  std::string text = lib_text(message);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  base::log::write(mapped, kEngineBindingLogTarget, text);
}

// For "0.4.0.rc1" the first loop stops at the "r" with n = 6, and the second drops the dot,
// leaving 5 characters. A text that does not start with a digit or dot, such as "v0.4.0", gives an
// empty string.
std::string base_version(std::string_view version) {
  std::size_t n = 0;
  while (n < version.size() && ((version[n] >= '0' && version[n] <= '9') || version[n] == '.')) ++n;
  while (n > 0 && version[n - 1] == '.') --n;
  return std::string(version.substr(0, n));
}

base::Result<void, EngineError> check_version_text(std::string_view loaded) {
  // Compares text, not numbers: "0.4.0-dev" matches "0.4.0", while "0.4" and "0.4.1" do not.
  if (base_version(loaded) == base_version(kBindingLibraryVersion)) return {};
  return base::err(EngineError{
      EngineErrorKind::VersionMismatch,
      fmt::format("loaded transcribe library is {}, but these bindings were generated for {} (base versions must "
                  "match pre-1.0)",
                  loaded, kBindingLibraryVersion),
      {}});
}

base::Result<void, EngineError> check_library_version() {
  // A static's initialisation runs once even when two threads get here together.
  static const std::optional<EngineError> failure = [] {
    // A null version reads as empty text and therefore counts as a mismatch.
    auto outcome = check_version_text(lib_text(transcribe_version()));
    // Only a failure is stored; an empty optional stands for success.
    return outcome ? std::optional<EngineError>() : std::optional<EngineError>(outcome.error());
  }();
  if (failure) return base::err(EngineError(*failure));
  return {};
}

}  // namespace vimse
