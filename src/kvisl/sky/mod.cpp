/*
 * Decides whether speech goes to the cloud, prepares audio and text lists for upload, and puts
 * waiting meetings back in the queue. The user's setting decides first, and the presence of a
 * local model decides when nothing is set. A long take is split into offset and length pairs over
 * the caller's samples, not copies, while pcm16_bytes and wav_bytes produce 16-bit little-endian
 * audio. after_sky_text and notify_sky_fallback adapt the cloud types to functions of the outer
 * namespace.
 */
#include "kvisl/sky/mod.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <thread>

#include "application.hpp"
#include "encoding.hpp"
#include "env/portable.hpp"
#include "kvisl/mote/jobb.hpp"
#include "kvisl/mote/store.hpp"
#include "log.hpp"
#include "managers/transcription/idle.hpp"
#include "managers/transcription/transcription_manager.hpp"
#include "settings/settings_store.hpp"
#include "thread.hpp"
#include "unicode.hpp"

namespace kvisl::sky {

namespace {

constexpr std::size_t kLastPieceMax = 540 * kSkySampleRate;  // 8,640,000
constexpr std::size_t kSearchFrom = 510 * kSkySampleRate;    // 8,160,000
constexpr std::size_t kWindow = 3200;                        // 200 ms
constexpr std::size_t kStep = 1600;
// The last window starts 297 steps in, at 8,160,000 + 475,200 = 8,635,200, and ends at 8,638,400,
// inside the 8,640,000 samples the loop has checked for. A count above 299 could read past the end
// of the take.
constexpr std::size_t kWindows = 298;

constexpr std::size_t kMaxListTexts = 200;
constexpr std::size_t kMaxListTextChars = 200;
constexpr std::size_t kMaxListBytes = 8192;

void put_u16(char* out, std::uint16_t v) {
  out[0] = static_cast<char>(v & 0xff);
  out[1] = static_cast<char>(v >> 8);
}
void put_u32(char* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Clamp, scale, round half away from zero (the cast drops the fraction); NaN becomes 0, as a
// saturating cast makes it. Branch-free, so the loop below vectorises: a 600 s take is 9.6 M samples.
inline std::int16_t pcm16(float sample) {
  // NaN is unequal to itself. It has to go before the clamps, since it fails both comparisons and
  // would reach the int cast, which is undefined for it.
  float x = sample == sample ? sample : 0.0f;
  x = x < -1.0f ? -1.0f : x;
  x = x > 1.0f ? 1.0f : x;
  const float scaled = x * 32767.0f;
  // 0.5 scales to 16383.5 and becomes 16384; -1 becomes -32767, so -32768 is never produced.
  return static_cast<std::int16_t>(static_cast<int>(scaled + (scaled < 0.0f ? -0.5f : 0.5f)));
}

void write_pcm16(std::span<const float> samples, char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::int16_t v = pcm16(samples[i]);
      std::memcpy(out + 2 * i, &v, 2);
    }
  } else {
    for (std::size_t i = 0; i < samples.size(); ++i)
      put_u16(out + 2 * i, static_cast<std::uint16_t>(pcm16(samples[i])));
  }
}

}  // namespace

bool sky_in_use(const SkySettings& settings, bool local_model_ready) {
  // An explicit choice wins, on or off; without one the cloud is used exactly when no local model
  // is ready.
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
    // Cuts in the middle of the quietest window. With 9,760,000 silent samples left, the window at
    // 8,160,000 wins, the cut is at 8,161,600 and 1,598,400 samples remain. With no winner the
    // piece takes the full 540 s.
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
  // Starts at 2 for the brackets and later adds a comma for each text, one more than the array
  // holds: ["ab"] is 6 bytes but counts as 7.
  std::size_t counted = 2;
  for (const std::string& text : texts) {
    const std::string_view trimmed = base::unicode::trim(text);
    if (trimmed.empty() || trimmed.find_first_of("\n\r") != std::string_view::npos) continue;
    if (base::unicode::char_count(trimmed) > kMaxListTextChars) continue;
    bool seen = false;
    for (const auto& t : taken) seen = seen || t == trimmed;
    if (seen) continue;
    const std::string quoted = base::json::quote(trimmed);
    // The first text that does not fit ends the list, so earlier texts have priority and a shorter
    // one later is not tried. The byte limit applies before Base64, which adds about a third.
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
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out(44 + samples.size() * 2, '\0');
  char* h = out.data();
  std::memcpy(h, "RIFF", 4);
  // RIFF sizes leave out the first 8 bytes: 16,000 samples give 32,000 bytes of data, 32,036 in
  // this field and a string of 32,044 bytes.
  put_u32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);
  put_u16(h + 22, 1);
  put_u32(h + 24, 16000);
  put_u32(h + 28, 32000);
  put_u16(h + 32, 2);
  put_u16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, data);
  write_pcm16(samples, h + 44);
  return out;
}

AfterSkyText after_sky_text(const SkyAnswer& answer) {
  return kvisl::after_sky_text(CloudText{answer.tekst, answer.horsel, answer.kilde == SkyKilde::Horsel});
}

void notify_sky_fallback(shell::App& app, const SkyError& error, bool local_model_ready) {
  kvisl::notify_sky_fallback(app, sky_error_code(error), local_model_ready);
}

SkyStatus kvisl_sky_status(shell::App& app) {
  const SkySettings sky = vimse::read_app_settings().kvisl.sky;
  SkyStatus status;
  status.valgt = sky.paa;
  status.lokal_klar = local_speech_model_ready(app);
  status.i_bruk = sky_in_use(sky, status.lokal_klar);
  return status;
}

void requeue_waiting_meetings(shell::App& app, const std::string& reason) {
  auto data = vimse::app_data_dir();
  if (!data) return;
  for (mote::MoteMeta meta : mote::scan_meetings(*data)) {
    if (meta.status.kind != mote::Status::Kind::venter || meta.status.tekst != reason) continue;
    meta.status = mote::Status{mote::Status::Kind::i_ko, 0, {}};
    // Set before the job is queued: in the other order, a job that starts at once could have its
    // own status replaced by i_ko.
    mote::set_meeting_status(app, meta);
    mote::enqueue_meeting_job(meta.id);
  }
}

// The detached thread keeps a reference to app, which must outlive it, and owns its reason.
void start_requeue_waiting_meetings(shell::App& app, std::string reason) {
  // A plain thread without a name: the check is short and nobody waits for it.
  std::thread([&app, reason = std::move(reason)] {
    try {
      requeue_waiting_meetings(app, reason);
    } catch (...) {
      // An exception that left the thread's function would end the process.
      base::report_panic(std::current_exception());
    }
  }).detach();
}

}  // namespace kvisl::sky
