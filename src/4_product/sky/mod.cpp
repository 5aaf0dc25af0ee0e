#include "4_product/sky/mod.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "shell/application.hpp"
#include "base/pcm_wav.hpp"
#include "base/encoding.hpp"
#include "1_ground/env/portable.hpp"
#include "1_ground/env/app_kind.hpp"
#include "2_tools/dict_store/dictionary_terms.hpp"
#include "2_tools/latency/latency.hpp"
#include "2_tools/konto/mod.hpp"
#include "4_product/sky/jobs_cloud.hpp"
#include "4_product/sky/sky.hpp"
#include "tokens.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/idle.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::sky {

namespace {

constexpr std::size_t kLastPieceMax = 540 * kSkySampleRate;  // 8,640,000
constexpr std::size_t kSearchFrom = 510 * kSkySampleRate;    // 8,160,000
constexpr std::size_t kWindow = 3200;                        // 200 ms
constexpr std::size_t kStep = 1600;
constexpr std::size_t kWindows = 298;

constexpr std::size_t kMaxListTexts = 200;
constexpr std::size_t kMaxListTextChars = 200;
constexpr std::size_t kMaxListBytes = 8192;

}  // namespace

void write_pcm16(std::span<const float> samples, char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::int16_t v = pcm16_sample(samples[i]);
      std::memcpy(out + 2 * i, &v, 2);
    }
  } else {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto v = static_cast<std::uint16_t>(pcm16_sample(samples[i]));
      out[2 * i] = static_cast<char>(v & 0xff);
      out[2 * i + 1] = static_cast<char>(v >> 8);
    }
  }
}

bool sky_in_use(const SkySettings& settings, bool local_model_ready) {
  return settings.paa.value_or(!local_model_ready);
}

bool local_speech_model_ready(shell::App& app) {
  auto managed = app.try_state<std::shared_ptr<vimse::TranscriptionManager>>();
  if (!managed || !*managed) return false;
  auto& tm = **managed;
  if (vimse::idle_model_loaded(tm)) return true;
  const std::string selected = tm.read_selected_model();
  if (selected.empty()) return false;
  return vimse::resolve_model_path(tm.models(), selected).has_value();
}

std::vector<UploadPiece> split_take_for_upload(std::span<const float> samples) {
  if (samples.size() <= kMaxUploadSamples) return {UploadPiece{0, samples.size()}};
  std::vector<UploadPiece> pieces;
  std::size_t start = 0;
  while (samples.size() - start > kLastPieceMax) {
    float best = std::numeric_limits<float>::max();
    std::optional<std::size_t> winner;
    for (std::size_t k = 0; k < kWindows; ++k) {
      const std::size_t first = start + kSearchFrom + k * kStep;
      float energy = 0.0f;
      for (std::size_t i = first; i < first + kWindow; ++i) energy += samples[i] * samples[i];
      // Strictly lower only: the earliest of equal windows wins, and inf or NaN never does.
      if (energy < best) {
        best = energy;
        winner = first;
      }
    }
    const std::size_t cut = winner ? *winner + kStep : start + kLastPieceMax;
    pieces.push_back(UploadPiece{start, cut - start});
    start = cut;
  }
  pieces.push_back(UploadPiece{start, samples.size() - start});
  return pieces;
}

std::optional<std::string> encode_list_header(std::span<const std::string> texts) {
  std::vector<std::string> taken;
  std::string array = "[";
  std::size_t counted = 2;
  for (const std::string& text : texts) {
    const std::string_view trimmed = base::unicode::trim(text);
    if (trimmed.empty() || trimmed.find_first_of("\n\r") != std::string_view::npos) continue;
    if (base::unicode::char_count(trimmed) > kMaxListTextChars) continue;
    bool seen = false;
    for (const auto& t : taken) seen = seen || t == trimmed;
    if (seen) continue;
    const std::string quoted = base::json::quote(trimmed);
    if (taken.size() + 1 > kMaxListTexts || counted + quoted.size() + 1 > kMaxListBytes) break;
    counted += quoted.size() + 1;
    if (!taken.empty()) array += ',';
    array += quoted;
    taken.emplace_back(trimmed);
  }
  if (taken.empty()) return std::nullopt;
  array += ']';
  return base::base64_encode(array);
}

std::string pcm16_bytes(std::span<const float> samples) {
  std::string out(samples.size() * 2, '\0');
  write_pcm16(samples, out.data());
  return out;
}

std::string wav_bytes(std::span<const float> samples) {
  const auto head = base::pcm16_wav_header(static_cast<std::uint32_t>(samples.size() * 2));
  std::string out(head.size() + samples.size() * 2, '\0');
  std::memcpy(out.data(), head.data(), head.size());
  write_pcm16(samples, out.data() + head.size());
  return out;
}

AfterSkyText after_sky_text(const SkyAnswer& answer, vimse::AppKind kind) {
  return kvisl::after_sky_text(CloudText{answer.tekst, answer.horsel, answer.kilde == SkyKilde::Horsel}, kind);
}

std::optional<vimse::SkyKortReason> notify_sky_fallback(shell::App& app, const SkyError& error, bool local_model_ready) {
  return kvisl::notify_sky_fallback(app, sky_error_code(error), local_model_ready);
}

SkyStatus kvisl_sky_status(shell::App& app) {
  const SkySettings sky = vimse::read_app_settings().kvisl.sky;
  SkyStatus status;
  status.valgt = sky.paa;
  status.lokal_klar = local_speech_model_ready(app);
  status.i_bruk = sky_in_use(sky, status.lokal_klar);
  return status;
}

// ---- The cloud dictation of a take ----

namespace {

using namespace std::chrono_literals;

// A stream state not yet ended: deleted without a reason on every exit that did not end it.
struct StreamState {
  std::optional<SkyStreamSession> copy;
  StreamState() = default;
  StreamState(const StreamState&) = delete;
  ~StreamState() {
    if (copy) delete_sky_stream(*copy, false);
  }
  void give_up_for_whole_take() {
    if (copy) delete_sky_stream(*copy, true);
    copy.reset();
  }
  // The end request is built: nothing deletes the session any more.
  void ended() { copy.reset(); }
};

std::string seconds_text(std::uint64_t samples) {
  return fmt::format("{:.1f}", static_cast<double>(samples) / static_cast<double>(kSkySampleRate));
}

std::string_view local_words(bool local_ready) { return local_ready ? "local chain" : "no local model"; }

// Whether the stream's copy may stand for the take.
bool stream_matches(const SkyStreamSession& s, std::span<const float> take, const std::optional<std::string>& header,
                    const std::optional<std::string>& level) {
  if (take.size() > kStreamLimitSamples || s.brutt || s.sendt > take.size()) return false;
  if (s.ordliste != header || s.niva != level) return false;
  return stream_check_value(take.subspan(0, static_cast<std::size_t>(s.sendt))) == s.hash;
}

// The runtime this task runs on (its clock times the requests' limits), else the shared one.
base::Runtime& runtime_here() {
  base::Runtime* runtime = base::detail::current_runtime();
  return runtime ? *runtime : base::shared_runtime();
}

double elapsed_ms(const base::Clock& clock, base::Instant since) {
  return std::chrono::duration<double, std::milli>(clock.monotonic() - since).count();
}

// One posted piece with the 401 rule: one refresh, one more try, only while 2 s are left.
base::Task<base::Result<SkyAnswer, SkyError>> post_piece(shell::App& app, SkyClient client, std::span<const float> piece,
                                                         std::optional<std::string> header,
                                                         std::optional<std::string> level) {
  const base::Clock& clock = runtime_here().clock();
  const base::Nanos limit = sky_audio_time_limit(static_cast<double>(piece.size()) / kSkySampleRate);
  const base::Instant started = clock.monotonic();
  const std::string wav = wav_bytes(piece);
  base::Task<base::Result<SkyAnswer, SkyError>> first = sky_transcribe_take(client, wav, header, limit, level);
  auto answer = co_await std::move(first);
  if (answer || answer.error() != SkyError::http(401)) co_return answer;
  const auto left = [&] { return limit - (clock.monotonic() - started); };
  if (left() < 2s) co_return answer;
  base::Task<std::optional<std::string>> renewal = fresh_token_within(app, client.token, left() - 2s);
  std::optional<std::string> fresh = co_await std::move(renewal);
  fresh = usable_token(std::move(fresh));
  if (!fresh || *fresh == client.token) {
    base::log::info(kSkyModLogTarget, "sky: 401, no new token");
    co_return answer;
  }
  const base::Nanos remaining = left();
  if (remaining < 2s) co_return answer;
  base::log::info(kSkyModLogTarget, "sky: 401, token refreshed, one more try");
  client.token = std::move(*fresh);
  base::Task<base::Result<SkyAnswer, SkyError>> second =
      sky_transcribe_take(std::move(client), wav, std::move(header), remaining, std::move(level));
  co_return co_await std::move(second);
}

}  // namespace

base::Task<SkyDictation> sky_cloud_dictation(shell::App& app, std::shared_ptr<const std::vector<float>> samples,
                                             vimse::AppKind kind) {
  base::Runtime& runtime = runtime_here();
  const base::Clock& clock = runtime.clock();
  const std::span<const float> take(*samples);
  // The live stream: a copy with a session id is this call's stream state.
  StreamState state;
  base::Task<std::optional<SkyStreamSession>> finishing = finish_sky_stream(app);
  if (auto copy = co_await std::move(finishing); copy && copy->okt) state.copy = std::move(copy);
  // The settings and the in-use rule.
  const vimse::AppSettings settings = vimse::read_app_settings();
  base::JoinHandle<bool> ready_job = runtime.spawn_blocking([&app] { return local_speech_model_ready(app); });
  auto ready = co_await std::move(ready_job);
  const bool local_ready = ready ? *ready : true;
  if (!sky_in_use(settings.kvisl.sky, local_ready)) co_return SkyDictation{};
  // The stored token, a fresh one when it comes within 4 s.
  base::JoinHandle<std::optional<std::string>> stored_job = runtime.spawn_blocking([] { return stored_access_token(); });
  auto stored = co_await std::move(stored_job);
  std::optional<std::string> token = stored ? *stored : std::nullopt;
  base::Task<std::optional<std::string>> renewal = fresh_token_within(app, std::nullopt, 4s);
  if (auto fresh = usable_token(co_await std::move(renewal))) token = std::move(fresh);
  // The client: the address first, then the token.
  auto client = sky_client_for(settings.kvisl.sky.adresse, settings.debug_mode, usable_token(token));
  if (!client) co_return SkyDictation{std::nullopt, notify_sky_fallback(app, client.error(), local_ready)};
  const auto empty_transcript = [kind] {
    vimse::TakeTranscript t;
    t.language = "no";
    t.app_kind = static_cast<std::uint8_t>(kind);
    return t;
  };
  const auto empty_dictation = [&] { return SkyDictation{empty_transcript(), std::nullopt}; };
  // Under 0.3 s is too short for the cloud: the local engine takes it when ready, else the text is empty.
  if (take.size() < kSkySampleRate * 3 / 10) {
    if (local_ready) co_return SkyDictation{};
    co_return empty_dictation();
  }
  // The word list and the level.
  const std::optional<std::string> header = encode_list_header(dictionary_terms_snapshot());
  const std::optional<std::string> level = current_level_value(kind);
  // The take is cut into upload pieces; the clock starts as they are sent.
  const base::Instant started = clock.monotonic();
  const std::vector<UploadPiece> pieces = split_take_for_upload(take);
  latency_mark(Mark::SkySent);

  std::vector<std::string> raws;
  std::vector<std::string> texts;
  // The counters of the last piece that gave a text; they stand only for a one-piece take.
  std::optional<kvisl_text::PipelineCounts> counts;
  const auto keep = [&](const SkyAnswer& answer) {
    if (answer.kilde == SkyKilde::Tom) return;
    if (base::unicode::trim(answer.tekst).empty()) return;
    if (kvisl_text::is_silence_phrase(answer.tekst)) return;
    AfterSkyText after = after_sky_text(answer, kind);
    raws.push_back(std::move(after.raw));
    texts.push_back(std::move(after.text));
    counts = after.counts;
  };
  const auto failure = [&](const SkyError& error) -> SkyDictation {
    base::log::warn(kSkyModLogTarget, "sky: {} after {:.0f} ms, {}", sky_error_code(error), elapsed_ms(clock, started),
                    local_words(local_ready));
    return SkyDictation{std::nullopt, notify_sky_fallback(app, error, local_ready)};
  };

  // The stream, when it can stand for a one-piece take.
  bool post_whole = true;
  if (state.copy) {
    if (pieces.size() >= 2) {
      state.give_up_for_whole_take();
    } else if (!stream_matches(*state.copy, take, header, level)) {
      base::log::info(kStromLogTarget, "sky strom: session does not match the take (brutt {}), whole take",
                      state.copy->brutt);
      state.give_up_for_whole_take();
    } else {
      const SkyStreamSession copy = *state.copy;
      state.ended();
      const base::Instant end_started = clock.monotonic();
      base::Task<base::Result<SkyAnswer, SkyAttemptError>> ending = sky_stream_end_request(
          *client, *copy.okt, take, copy.sendt,
          sky_audio_time_limit(static_cast<double>(take.size()) / kSkySampleRate));
      auto end = co_await std::move(ending);
      const double end_ms = elapsed_ms(clock, end_started);
      if (end) {
        base::log::info(kStromLogTarget, "sky strom: ok, {} of {} s sent before key-up, {:.0f} ms",
                        seconds_text(copy.sendt), seconds_text(take.size()), end_ms);
        keep(*end);
        post_whole = false;
      } else {
        const SkyError& e = end.error().error;
        if (e.kind == SkyError::Kind::Tidsavbrudd || e == SkyError::http(504)) {
          base::log::info(kStromLogTarget, "sky strom: slutt {} after {:.0f} ms, not sent again", sky_error_code(e),
                          end_ms);
          co_return failure(e);
        }
        base::log::info(kStromLogTarget, "sky strom: slutt {}, whole take", sky_error_code(e));
      }
    }
  }
  // The whole take, piece by piece.
  if (post_whole) {
    for (const UploadPiece& piece : pieces) {
      base::Task<base::Result<SkyAnswer, SkyError>> posting =
          post_piece(app, *client, take.subspan(piece.start, piece.length), header, level);
      auto answer = co_await std::move(posting);
      if (!answer) co_return failure(answer.error());
      keep(*answer);
    }
  }
  // The cloud heard nothing: the local engine gets its turn when ready, else the text is empty.
  if (texts.empty()) {
    base::log::info(kSkyModLogTarget, "sky: tom after {:.0f} ms, {}", elapsed_ms(clock, started),
                    local_words(local_ready));
    if (local_ready) co_return SkyDictation{};
    co_return empty_dictation();
  }
  // The cloud answered with text.
  base::log::info(kSkyModLogTarget, "sky: ok, {} s audio, {:.0f} ms", seconds_text(take.size()),
                  elapsed_ms(clock, started));
  // Through the account's link, which start-up fills with the meeting queue's walk on a thread of
  // its own (the meeting rooms sit beside this one).
  konto::requeue_waiting_meetings(app, "nett");
  latency_mark(Mark::AsrDone);
  latency_mark(Mark::TextDone);
  vimse::TakeTranscript transcript = empty_transcript();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) {
      transcript.raw_text += ' ';
      transcript.text += ' ';
    }
    transcript.raw_text += raws[i];
    transcript.text += texts[i];
  }
  if (pieces.size() == 1) transcript.counts = counts;
  co_return SkyDictation{std::move(transcript), std::nullopt};
}

}  // namespace kvisl::sky
