#include "8_startup/startup/speed_test.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include <fmt/core.h>

#include "base/unicode.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "base/decimal.hpp"
#include "2_tools/polish/piece_wise.hpp"
#include "base/log.hpp"
#include "3_managers/transcription/live/live_stream.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "base/thread.hpp"

namespace kvisl {
namespace {

using vimse::audio::AudioRecordingManager;
using vimse::audio::VadMode;

constexpr std::string_view kSpeedTestLogTarget = "vimse_app_lib::kvisl::speedtest";

// Waits longer than this are cut to it, so that adding one to a boot-based instant cannot overflow.
constexpr std::chrono::nanoseconds kLongestWait = std::chrono::nanoseconds::max() / 2;

double seconds_between(base::Instant from, base::Instant to) {
  return std::chrono::duration<double>(to - from).count();
}

// A run's failure text; the run number is added by the caller.
struct RunError {
  std::string text;
};

// Ends a take the run gave up on, so that neither the capture slot nor the live worker keeps it.
void abandon_take(AudioRecordingManager& recording, vimse::TranscriptionManager& transcription,
                  std::uint64_t take_id) {
  (void)vimse::audio::stop_recording(recording, kSpeedTestBinding, take_id);
  vimse::audio::stop_live_stream(transcription.live_slots(), transcription.stream_flag());
}

}  // namespace

std::optional<double> median_ms(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
  const std::size_t mid = values.size() / 2;
  if (values.size() % 2 == 1) return values[mid];
  return (values[mid - 1] + values[mid]) / 2.0;
}

std::optional<std::uint64_t> parse_warm_wait_ms(const char* value) {
  if (value == nullptr) return std::nullopt;
  auto ms = base::parse_decimal_u64(value);
  if (!ms) return std::nullopt;
  return *ms;
}

double feeding_pace(std::optional<double> pace) {
  const double given = pace.value_or(1.0);
  if (std::isnan(given)) return kMinPace;
  return std::max(given, kMinPace);
}

std::chrono::nanoseconds saturating_wait(std::uint64_t ms) {
  const auto longest_ms = static_cast<std::uint64_t>(kLongestWait.count() / 1'000'000);
  if (ms >= longest_ms) return kLongestWait;
  return std::chrono::milliseconds(ms);
}

base::Instant block_due(base::Instant start, std::uint64_t k, double block_seconds) {
  const double offset_ns = (static_cast<double>(k) + 1.0) * block_seconds * 1e9;
  const double room_ns = static_cast<double>(std::chrono::nanoseconds::max().count() - start.since_origin.count());
  // The double of the largest count rounds up past it: stay strictly below before converting.
  if (!(offset_ns < room_ns)) return base::Instant{std::chrono::nanoseconds::max()};
  return start + std::chrono::nanoseconds(static_cast<std::int64_t>(offset_ns));
}

base::Result<std::size_t, std::string> open_injected_capture(AudioRecordingManager& manager,
                                                             std::string_view binding_id, VadMode vad_mode) {
  auto state = manager.take_state.lock();
  if (state->kind != vimse::audio::TakeState::Kind::Idle) return base::err(std::string("Already recording"));
  auto detector = manager.take_vad_detector();
  if (!detector) return base::err(detector.error());
  const std::size_t frame = detector->vad ? detector->vad->frame_size() : 0;
  auto sink = vimse::audio::new_recording_sink(std::move(*detector), vad_mode, manager.level_callback,
                                               manager.live_consumer, std::nullopt);
  // Whatever an earlier take left in the slot is dropped.
  *manager.sink.lock() = std::move(sink);
  state->kind = vimse::audio::TakeState::Kind::Recording;
  state->binding_id = std::string(binding_id);
  manager.take_live.store(true);
  return frame;
}

namespace {

using Transcribe = decltype(SpeedTestHost::transcribe);

// The test's text goes into no application: it gets the defaults, as a first dictation does.
auto transcribe_into_no_application(
    const std::shared_ptr<vimse::TranscriptionManager>& manager, std::vector<float> samples,
    const vimse::TakeServices& services) {
  return vimse::audio::transcribe_take(manager, std::move(samples), services, vimse::AppKind::Annet);
}

// What every run reads: the take's samples and how they are fed and transcribed.
struct TakeFeed {
  const SpeedTestHost& host;
  const vimse::CliArgs& cli;
  const base::Clock& clock;
  const std::vector<float>& samples;
  double pace;
  double audio_s;
  Transcribe transcribe;
};

// Every stored sample counts; rate and layout are the caller's business.
std::optional<std::vector<float>> read_samples(const std::filesystem::path& wav, vimse::ToolOutput& output) {
  auto pcm = vimse::audio_toolkit::read_wav_pcm16(wav);
  if (!pcm) {
    output.error_line(fmt::format("failed to read {}: {}", wav.string(), pcm.error()));
    return std::nullopt;
  }
  std::vector<float> samples;
  samples.reserve(pcm->size());
  for (std::int16_t s : *pcm) samples.push_back(static_cast<float>(s) / 32767.0f);
  return samples;
}

bool load_model(vimse::TranscriptionManager& transcription, const std::string& model_id, const base::Clock& clock,
                SpeedTestReport& report, vimse::ToolOutput& output) {
  const base::Instant load_started = clock.monotonic();
  if (auto loaded = transcription.load_transcription_model(model_id); !loaded) {
    output.error_line(fmt::format("load_model('{}') failed: {}", model_id, loaded.error()));
    return false;
  }
  const auto load_took = clock.monotonic() - load_started;
  report.model = model_id;
  report.load_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(load_took).count());
  return true;
}

// The polish server, when asked to be warm before the first run.
void warm_polish_server(const SpeedTestHost& host, vimse::ToolOutput& output) {
  const auto wait_ms = parse_warm_wait_ms(host.warm_wait_ms ? host.warm_wait_ms->c_str() : nullptr);
  if (!wait_ms) return;
  if (host.ensure_polish_server_started) host.ensure_polish_server_started();
  const bool warm = host.wait_for_polish_server && host.wait_for_polish_server(saturating_wait(*wait_ms));
  output.err(fmt::format("finpuss server warm: {}\n", warm));
}

// The recording manager, which a one-shot start does not create.
bool ensure_recording_manager(const SpeedTestHost& host, vimse::ToolOutput& output) {
  if (host.recording_manager()) return true;
  if (auto created = host.create_recording_manager(); !created) {
    output.error_line(fmt::format("recording manager: {}", created.error()));
    return false;
  }
  return true;
}

// The previous run's live worker ends just after its answer. A run that began before would find
// the stream busy and go to batch, which no dictation a person makes does.
void wait_for_previous_live_worker(vimse::TranscriptionManager& tm) {
  for (std::uint64_t s = tm.active_stream().load(); s != 0; s = tm.active_stream().load()) tm.active_stream().wait(s);
}

// Each block is due by its index from one start instant, so one late wake-up delays no other.
base::Result<void, RunError> feed_samples(const TakeFeed& feed, AudioRecordingManager& recording,
                                          vimse::TranscriptionManager& tm, std::uint64_t take_id, std::size_t frame) {
  const std::vector<float>& samples = feed.samples;
  const double block_seconds = static_cast<double>(frame) / kSampleRate / feed.pace;
  const base::Instant start = feed.clock.monotonic();
  std::vector<float> block(frame);
  std::uint64_t k = 0;
  for (std::size_t at = 0; at < samples.size(); at += frame, ++k) {
    const std::size_t n = std::min(frame, samples.size() - at);
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(at), n, block.begin());
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(n), block.end(), 0.0f);
    {
      auto slot = recording.sink.lock();
      if (!*slot) {
        slot.unlock();
        abandon_take(recording, tm, take_id);
        return base::err(RunError{"the capture stopped"});
      }
      (*slot)->push_block(block, frame, 16000, 1);
    }
    const base::Instant due = block_due(start, k, block_seconds);
    const base::Instant now = feed.clock.monotonic();
    if (due > now) feed.clock.sleep_for(due - now);
  }
  return {};
}

// Key-up, then the normal text path of a dictation, timed.
base::Result<SpeedTestRun, RunError> transcribe_after_key_up(const TakeFeed& feed, AudioRecordingManager& recording,
                                                             const std::shared_ptr<vimse::TranscriptionManager>& tm,
                                                             std::uint64_t take_id) {
  const base::Instant key_up = feed.clock.monotonic();
  if (feed.cli.debug_pieces) (void)vimse::take_collected_pieces();
  std::optional<std::vector<float>> kept = vimse::audio::stop_recording(recording, kSpeedTestBinding, take_id);
  if (!kept || kept->empty()) {
    vimse::audio::stop_live_stream(tm->live_slots(), tm->stream_flag());
    return base::err(RunError{"the capture returned no samples"});
  }
  SpeedTestRun run;
  run.audio_s = feed.audio_s;
  run.kept_s = static_cast<double>(kept->size()) / kSampleRate;
  auto text = feed.transcribe(tm, std::move(*kept), *feed.host.take_services);
  if (!text) return base::err(RunError{fmt::format("transcription failed: {}", text.error())});
  run.key_up_to_text_ms = seconds_between(key_up, feed.clock.monotonic()) * 1000.0;
  // Words are runs between Unicode white space, as polish counts them.
  run.words = base::unicode::count_words(text->text);
  run.words_per_kept_s = run.kept_s == 0 ? 0.0 : static_cast<double>(run.words) / run.kept_s;
  if (feed.cli.json) {
    run.raw = std::move(text->raw_text);
    run.text = std::move(text->text);
  }
  if (feed.cli.debug_pieces) run.pieces = vimse::take_collected_pieces();
  return run;
}

base::Result<SpeedTestRun, RunError> one_run(const TakeFeed& feed, std::uint64_t number) {
  std::shared_ptr<vimse::TranscriptionManager> tm = feed.host.transcription_manager();
  if (!tm) return base::err(RunError{"no transcription manager"});
  std::shared_ptr<AudioRecordingManager> recording = feed.host.recording_manager();
  if (!recording) return base::err(RunError{"no recording manager"});
  if (number > 1) wait_for_previous_live_worker(*tm);

  const VadMode vad_mode = recording->read_settings().vad_enabled ? VadMode::ShortHangover : VadMode::Off;
  auto opened = open_injected_capture(*recording, kSpeedTestBinding, vad_mode);
  if (!opened) return base::err(RunError{fmt::format("injected capture: {}", opened.error())});
  const std::uint64_t take_id = recording->take_id.load();
  const std::size_t frame = *opened;
  if (frame == 0) {
    abandon_take(*recording, *tm, take_id);
    return base::err(RunError{"injected capture: the voice-activity detector's frame length is 0"});
  }
  vimse::start_stream(tm, *feed.host.take_services);
  TRY_VOID(feed_samples(feed, *recording, *tm, take_id, frame));
  return transcribe_after_key_up(feed, *recording, tm, take_id);
}

// The runs in turn; the first that fails ends the test with its error.
bool run_each(const TakeFeed& feed, std::uint64_t runs, SpeedTestReport& report, vimse::ToolOutput& output) {
  for (std::uint64_t k = 1; k <= runs; ++k) {
    auto run = one_run(feed, k);
    if (!run) {
      output.error_line(fmt::format("speed test run {}: {}", k, run.error().text));
      return false;
    }
    base::log::debug(kSpeedTestLogTarget, "speed test run {}: {:.1f} ms", k, run->key_up_to_text_ms);
    report.key_up_to_text_ms.push_back(run->key_up_to_text_ms);
    report.runs.push_back(std::move(*run));
  }
  return true;
}

}  // namespace

int run_speed_test(const SpeedTestHost& host, const vimse::CliArgs& cli, const std::filesystem::path& wav,
                   vimse::ToolOutput& output) {
  const base::Clock& clock = host.clock ? *host.clock : base::system_clock();
  // An endless pace would make every block due at once and its time zero: refused.
  if (cli.speed_pace && std::isinf(*cli.speed_pace)) {
    output.error_line("--speed-pace must be a finite number");
    return 2;
  }
  // The always-on microphone would mix the room into the take.
  const vimse::AppSettings settings = host.read_settings();
  if (settings.always_on_microphone) {
    output.error_line("--speed-test refuses to run with the always-on microphone setting");
    return 2;
  }
  const std::optional<std::vector<float>> samples = read_samples(wav, output);
  if (!samples) return 2;

  std::shared_ptr<vimse::TranscriptionManager> transcription = host.transcription_manager();
  if (!transcription) base::panic("the speed test runs without a transcription manager");
  SpeedTestReport report;
  if (!load_model(*transcription, cli.model ? *cli.model : settings.selected_model, clock, report, output)) return 1;
  warm_polish_server(host, output);
  if (!ensure_recording_manager(host, output)) return 1;

  report.pace = cli.speed_pace.value_or(1.0);
  const TakeFeed feed{.host = host,
                      .cli = cli,
                      .clock = clock,
                      .samples = *samples,
                      .pace = feeding_pace(cli.speed_pace),
                      .audio_s = static_cast<double>(samples->size()) / kSampleRate,
                      .transcribe = host.transcribe ? host.transcribe : Transcribe(transcribe_into_no_application)};
  if (!run_each(feed, std::max<std::uint64_t>(cli.repeat.value_or(1), 1), report, output)) return 1;

  // The report: the model and backend that ran, and the latency figures.
  report.pair = transcription->marks_model_loaded();
  report.bound_backend = transcription->loaded_backend();
  report.p50_ms = median_ms(report.key_up_to_text_ms);
  output.out(base::json::to_string(report) + "\n");
  return 0;
}

}  // namespace kvisl
