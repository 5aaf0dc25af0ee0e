#pragma once
// What every cloud caller shares: the in-use rule and the local model it rests on, the cut of a
// long take into upload pieces, the word-list header, the two audio encodings of a take, and the
// cloud status for the settings page.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "1_ground/product_settings/settings.hpp"
#include "4_product/sky/client.hpp"
#include "4_product/sky_tekst/text.hpp"

namespace shell {
class App;
}

namespace kvisl::sky {

inline constexpr std::string_view kSkyModLogTarget = "vimse_app_lib::kvisl::sky";

inline constexpr std::size_t kSkySampleRate = 16000;
// The longest piece the cloud takes: 600 s.
inline constexpr std::size_t kMaxUploadSamples = 600 * kSkySampleRate;

// Whether takes go to the cloud: the user's switch when set, else exactly when no local model can
// write.
bool sky_in_use(const SkySettings& settings, bool local_model_ready);

// A model is loaded in the dictation engine, or the selected model resolves to a complete model
// file. Blocking (it may read the disk).
bool local_speech_model_ready(shell::App& app);

// One piece of a take, in samples.
struct UploadPiece {
  std::size_t start = 0;
  std::size_t length = 0;
  friend bool operator==(const UploadPiece&, const UploadPiece&) = default;
};
// A take of at most 600 s is one piece; a longer one is cut, while more than 540 s remain, in the
// middle of the quietest 200 ms window between 510 s and 540 s of what remains.
std::vector<UploadPiece> split_take_for_upload(std::span<const float> samples);

// The word list as a request header: Base64 of the JSON array of the distinct trimmed texts
// (without line breaks, at most 200 characters each), at most 200 texts and 8,192 counted bytes;
// none when no text qualifies.
std::optional<std::string> encode_list_header(std::span<const std::string> texts);

// One sample as 16-bit PCM: clamped to [-1, 1], times 32767, rounded half away from zero; NaN
// becomes 0, as a saturating cast makes it. Worked on the float's bits: a floating-point comparison
// that may trap keeps a loop out of vector code, and a 600 s take is 9.6 M samples.
inline std::int16_t pcm16_sample(float sample) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(sample);
  const std::uint32_t magnitude = bits & 0x7fffffffu;
  const std::uint32_t not_nan = 0u - static_cast<std::uint32_t>(magnitude <= 0x7f800000u);
  // The sign with the magnitude capped at 1.0 (an infinity too), all zero for NaN.
  const std::uint32_t clamped = ((bits & 0x80000000u) | std::min(magnitude, 0x3f800000u)) & not_nan;
  const float scaled = std::bit_cast<float>(clamped) * 32767.0f;
  // Half of the scaled value's sign; the cast drops the fraction.
  const float half = std::bit_cast<float>((clamped & 0x80000000u) | 0x3f000000u);
  return static_cast<std::int16_t>(static_cast<int>(scaled + half));
}

// The samples as 16-bit little-endian PCM (pcm16_sample each).
std::string pcm16_bytes(std::span<const float> samples);
// The same into `out`, which holds two bytes a sample.
void write_pcm16(std::span<const float> samples, char* out);
// A WAV file in memory: 16-bit PCM, mono, 16 kHz.
std::string wav_bytes(std::span<const float> samples);

// The text steps after the cloud for one answer (the full chain for a second hearing's text).
AfterSkyText after_sky_text(const SkyAnswer& answer, vimse::AppKind kind);
// Tells the pages where a failed cloud dictation's text went (kvisl-sky-reserve or the card); the
// card's reason when the card was raised.
std::optional<vimse::SkyKortReason> notify_sky_fallback(shell::App& app, const SkyError& error, bool local_model_ready);

// The settings page's view of the cloud.
struct SkyStatus {
  bool i_bruk = false;
  bool lokal_klar = false;
  std::optional<bool> valgt;
};
SkyStatus kvisl_sky_status(shell::App& app);

}  // namespace kvisl::sky

template <>
struct base::json::RecordDesc<kvisl::sky::SkyStatus> {
  using T = kvisl::sky::SkyStatus;
  static constexpr std::string_view name = "SkyStatus";
  static constexpr std::string_view location = "src/kvisl/sky/mod:1:1";
  static constexpr std::string_view doc = " What the settings page reads through `kvisl_sky_status`.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("i_bruk", " Dictations go to the cloud service now."),
      vimse::bindings::member_doc("lokal_klar",
                                  " This computer has its own speech model, which writes when the cloud\n"
                                  " service cannot."),
      vimse::bindings::member_doc("valgt",
                                  " The cloud switch as the user set it; null when the user has not chosen.")};
  static constexpr auto fields =
      field_list(field("i_bruk", &T::i_bruk), field("lokal_klar", &T::lokal_klar), field("valgt", &T::valgt));
};
