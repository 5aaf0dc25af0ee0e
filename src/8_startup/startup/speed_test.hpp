#pragma once
// The dictation speed test: a WAV file fed into the recording manager as if a microphone were
// delivering it (at real-time pace, scaled by --speed-pace), then key-up, the normal text path of
// a dictation, and the time from key-up to finished text; repeated --repeat times and reported as
// one line of JSON on standard output. Nothing is pasted.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "3_managers/audio/recording_take.hpp"
#include "3_managers/transcription/dictation/piece_record.hpp"
#include "3_managers/transcription/take.hpp"
#include "base/result.hpp"
#include "1_ground/settings/settings.hpp"
#include "8_startup/startup/cli.hpp"
#include "8_startup/startup/one_shot.hpp"

namespace vimse {
class TranscriptionManager;
}

namespace kvisl {

// The binding id the speed test's takes record under.
inline constexpr std::string_view kSpeedTestBinding = "kvisl-speedtest";
inline constexpr double kSampleRate = 16000.0;
// The slowest feeding pace; slower values (and a NaN) are fed at this one.
inline constexpr double kMinPace = 0.01;

// One run. Members are declared in the byte order of their names, which is the order written.
struct SpeedTestRun {
  double audio_s = 0;
  double kept_s = 0;
  double key_up_to_text_ms = 0;
  std::optional<std::vector<vimse::PieceRecord>> pieces;  // only with --debug-pieces
  std::optional<std::string> raw;                         // only with --json
  bool synthetic = true;
  std::optional<std::string> text;  // only with --json
  std::uint64_t words = 0;
  double words_per_kept_s = 0;
};

// The report, likewise in byte order.
struct SpeedTestReport {
  std::optional<std::string> bound_backend;
  std::vector<double> key_up_to_text_ms;
  std::uint64_t load_ms = 0;
  std::string model;
  std::optional<double> p50_ms;
  double pace = 1.0;  // as given, before the floor; a non-finite value is written as null
  bool pair = false;
  std::vector<SpeedTestRun> runs;
};

// The median in the total order of doubles: the middle value, or the mean of the two middle
// values; none for no values.
std::optional<double> median_ms(std::vector<double> values);

// KVISL_FINPUSS_WARM_WAIT_MS as an unsigned 64-bit decimal: an optional "+", digits only, no
// overflow. Anything else (missing, empty, negative, letters) is none: no wait.
std::optional<std::uint64_t> parse_warm_wait_ms(const char* value);

// The pace blocks are fed at: the given pace (1.0 when absent), at least kMinPace; a NaN is fed at
// kMinPace.
double feeding_pace(std::optional<double> pace);

// Milliseconds as a wait that can be added to any instant of a clock started at boot without
// overflowing: huge values saturate (at about 146 years).
std::chrono::nanoseconds saturating_wait(std::uint64_t ms);

// The due instant of block k (counted from 0): start + (k + 1) x block time, saturated at the
// clock's end instead of overflowing.
base::Instant block_due(base::Instant start, std::uint64_t k, double block_seconds);

// The injected capture of one take: the recording manager, idle, takes a fresh recording sink
// (with the take's detector, the level visualiser and the live consumer) in its capture slot and
// records under `binding_id`. Returns the frame length, in samples, that the take's detector
// consumes. Fails with "Already recording" or the detector's load error.
base::Result<std::size_t, std::string> open_injected_capture(vimse::audio::AudioRecordingManager& manager,
                                                             std::string_view binding_id,
                                                             vimse::audio::VadMode vad_mode);

// What the speed test uses of the application. Tests fill it with their own parts.
struct SpeedTestHost {
  // The settings record (always_on_microphone, selected_model, vad_enabled).
  std::function<vimse::AppSettings()> read_settings;
  // The managers in the managed state; null when there is none.
  std::function<std::shared_ptr<vimse::TranscriptionManager>()> transcription_manager;
  std::function<std::shared_ptr<vimse::audio::AudioRecordingManager>()> recording_manager;
  // Creates a recording manager and adds it to the managed state; the creation error otherwise.
  std::function<base::Result<void, std::string>()> create_recording_manager;
  // The take's resources and text settings.
  std::shared_ptr<const vimse::TakeServices> take_services;
  // The local polish server: started in the background, and waited for (true when ready).
  std::function<void()> ensure_polish_server_started;
  std::function<bool(std::chrono::nanoseconds)> wait_for_polish_server;
  // The value of KVISL_FINPUSS_WARM_WAIT_MS, none when it is not set.
  std::optional<std::string> warm_wait_ms;
  // The normal text path of a dictation; by default transcribe_take.
  std::function<base::Result<vimse::TakeTranscript, std::string>(const std::shared_ptr<vimse::TranscriptionManager>&,
                                                                 std::vector<float>, const vimse::TakeServices&)>
      transcribe;
  // Feeding and timing; the process's own clock when none.
  const base::Clock* clock = nullptr;
};

// The whole test; the exit code: 0 done (the report printed), 1 a failure while running, 2 a
// refused request or an unreadable WAV file.
int run_speed_test(const SpeedTestHost& host, const vimse::CliArgs& cli, const std::filesystem::path& wav,
                   vimse::ToolOutput& output);

}  // namespace kvisl

namespace base::json {
template <>
struct RecordDesc<kvisl::SpeedTestRun> {
  using T = kvisl::SpeedTestRun;
  static constexpr std::string_view name = "SpeedTestRun";
  static constexpr auto fields = field_list(
      field("audio_s", &T::audio_s), field("kept_s", &T::kept_s), field("key_up_to_text_ms", &T::key_up_to_text_ms),
      field("pieces", &T::pieces, Presence::Required, Emit::SkipIfNone),
      field("raw", &T::raw, Presence::Required, Emit::SkipIfNone), field("synthetic", &T::synthetic),
      field("text", &T::text, Presence::Required, Emit::SkipIfNone), field("words", &T::words),
      field("words_per_kept_s", &T::words_per_kept_s));
};
template <>
struct RecordDesc<kvisl::SpeedTestReport> {
  using T = kvisl::SpeedTestReport;
  static constexpr std::string_view name = "SpeedTestReport";
  static constexpr auto fields = field_list(
      field("bound_backend", &T::bound_backend), field("key_up_to_text_ms", &T::key_up_to_text_ms),
      field("load_ms", &T::load_ms), field("model", &T::model), field("p50_ms", &T::p50_ms), field("pace", &T::pace),
      field("pair", &T::pair), field("runs", &T::runs));
};
}  // namespace base::json
