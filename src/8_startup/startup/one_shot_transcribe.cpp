#include "8_startup/startup/one_shot_transcribe.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fmt/core.h>

#include "2_tools/audio_toolkit/audio/decode.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "1_ground/catalog/kvisl_models.hpp"
#include "base/clock.hpp"
#include "base/debug_fmt.hpp"
#include "1_ground/env/resource_dir.hpp"
#include "base/json.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/dict_store/entries.hpp"
#include "3_managers/transcription/dictation/piece_record.hpp"
#include "3_managers/transcription/hearing.hpp"
#include "3_managers/transcription/run_dictionary.hpp"
#include "3_managers/transcription/take.hpp"
#include "3_managers/transcription/transcription_manager.hpp"

namespace vimse {

namespace {

using SteadyClock = std::chrono::steady_clock;
namespace json = base::json;

std::uint64_t elapsed_ms(SteadyClock::time_point since) { return static_cast<std::uint64_t>(base::ms_since(since)); }

// The tool's own line of results, keys in sorted order.
struct TranscriptionLine {
  double audio_secs = 0;
  std::uint64_t best_ms = 0;
  std::optional<std::string> bound_backend;
  std::uint64_t load_ms = 0;
  std::string model;
  std::string raw;
  std::string requested_device;
  double rtf = 0;
  std::string text;
  std::vector<std::uint64_t> transcribe_ms;
};

struct PiecesLine {
  std::vector<PieceRecord> pieces;
  std::uint64_t run = 0;
};

}  // namespace

}  // namespace vimse

namespace base::json {
template <>
struct RecordDesc<vimse::TranscriptionLine> {
  using T = vimse::TranscriptionLine;
  static constexpr std::string_view name = "TranscriptionLine";
  static constexpr auto fields = field_list(
      field("audio_secs", &T::audio_secs), field("best_ms", &T::best_ms), field("bound_backend", &T::bound_backend),
      field("load_ms", &T::load_ms), field("model", &T::model), field("raw", &T::raw),
      field("requested_device", &T::requested_device), field("rtf", &T::rtf), field("text", &T::text),
      field("transcribe_ms", &T::transcribe_ms));
};
template <>
struct RecordDesc<vimse::PiecesLine> {
  using T = vimse::PiecesLine;
  static constexpr std::string_view name = "PiecesLine";
  static constexpr auto fields = field_list(field("pieces", &T::pieces), field("run", &T::run));
};
}  // namespace base::json

namespace vimse {

namespace {

// Steps that may end the tool before the transcription: the code, or none to go on.
std::optional<int> apply_run_switches(const CliArgs& cli, ToolOutput& output, const SpeedTestTool& speed_test,
                                      const MeetingTool& meeting_tool) {
  if (cli.dictionary) {
    auto entries = kvisl::parse_dict_entries(*cli.dictionary);
    if (!entries) {
      output.error_line(fmt::format("--dictionary {}", entries.error()));
      return 2;
    }
    std::vector<std::string> terms = kvisl::collect_dictionary_terms(*entries);
    output.err(fmt::format("dictionary: {} terms from {}\n", terms.size(), cli.dictionary->string()));
    kvisl::set_extra_prompt_terms(std::move(terms));
    kvisl::speedtest_set_dictionary(*entries);
  } else if (cli.no_dictionary) {
    kvisl::set_extra_prompt_terms({});
    kvisl::speedtest_set_dictionary({});
  } else {
    // The run's prompt terms are read before its text stage first touches the dictionary: the
    // built-in defaults are in force from here on.
    kvisl::ensure_active_dictionary();
  }

  if (cli.marks_model) {
    auto set = catalog::set_marks_override(*cli.marks_model);
    if (!set) {
      output.error_line(fmt::format("--marks-model {}", set.error()));
      return 2;
    }
    output.err(fmt::format("marks partner: {}\n", *cli.marks_model));
  }

  if (cli.debug_pieces) enable_piece_collection();

  if (cli.speed_test) {
    if (!cli.transcribe_file) {
      output.error_line("--speed-test needs --transcribe-file <wav>");
      return 2;
    }
    return speed_test(cli, *cli.transcribe_file, output);
  }
  if (cli.meeting_notes || cli.meeting_text) return meeting_tool(cli, output);
  return std::nullopt;
}

// The WAV's header, when the tool takes the file: 16 kHz mono 16-bit integer PCM only, not longer
// than one transcription takes. Nothing of the audio is read here.
std::optional<audio_toolkit::WavSampleInfo> check_tool_wav(const std::filesystem::path& path, ToolOutput& output) {
  std::FILE* probe = std::fopen(path.c_str(), "rbe");
  if (probe == nullptr) {
    output.error_line(fmt::format("cannot open {}: {}", path.string(), base::os_error_text(errno)));
    return std::nullopt;
  }
  std::fclose(probe);

  auto info = audio_toolkit::read_wav_sample_info(path);
  if (!info) {
    output.error_line(fmt::format("failed to read {}: {}", path.string(), info.error()));
    return std::nullopt;
  }
  if (info->sample_rate != 16000 || info->channels != 1 || info->bits_per_sample != 16 ||
      info->sample_format != audio_toolkit::WavSampleFormat::Int) {
    output.error_line(fmt::format("expected 16 kHz mono 16-bit PCM WAV, got {} Hz / {} ch / {}-bit {}",
                                  info->sample_rate, info->channels, info->bits_per_sample,
                                  info->sample_format == audio_toolkit::WavSampleFormat::Int ? "Int" : "Float"));
    return std::nullopt;
  }

  // Refused before anything is read, as adding the file to the history refuses it: the worker
  // would not take it anyway.
  if (auto refused = audio_toolkit::wav_length_refusal(*info)) {
    output.error_line(fmt::format("{}: {}", path.string(), *refused));
    return std::nullopt;
  }
  return *info;
}

// The refusal of a file longer than the loaded model takes (its own limit, none: no limit), in the
// words of the check above; the samples are not read for it.
std::optional<std::string> model_length_refusal(const audio_toolkit::WavSampleInfo& info,
                                                const std::optional<LoadedInfo>& loaded) {
  if (!loaded || loaded->capabilities.max_audio_ms <= 0) return std::nullopt;
  const auto max_samples = static_cast<std::uint64_t>(loaded->capabilities.max_audio_ms) * 16;  // 16 kHz
  return audio_toolkit::wav_length_refusal(info, max_samples);
}

// The WAV's samples as the tool hears them, each divided by 32767.
std::optional<std::vector<float>> read_tool_samples(const std::filesystem::path& path, ToolOutput& output) {
  auto pcm = audio_toolkit::read_wav_pcm16(path);
  if (!pcm) {
    output.error_line(fmt::format("failed to read {}: {}", path.string(), pcm.error()));
    return std::nullopt;
  }
  std::vector<float> samples;
  samples.reserve(pcm->size());
  for (std::int16_t s : *pcm) samples.push_back(static_cast<float>(s) / 32767.0f);
  return samples;
}

}  // namespace

int run_transcription_tool(const std::shared_ptr<TranscriptionManager>& manager, const CliArgs& cli,
                           ToolOutput& output, const SpeedTestTool& speed_test, const MeetingTool& meeting_tool) {
  if (auto code = apply_run_switches(cli, output, speed_test, meeting_tool)) return *code;
  if (!cli.transcribe_file) return 0;

  const std::filesystem::path& wav = *cli.transcribe_file;
  const auto header = check_tool_wav(wav, output);
  if (!header) return 2;

  TranscriptionLine line;
  line.model = cli.model ? *cli.model : manager->read_selected_model();
  if (line.model.empty()) {
    output.error_line("no model selected (pass --model or pick one in the app)");
    return 2;
  }
  line.requested_device = cli.device_index ? fmt::format("index {}", *cli.device_index) : std::string("settings");

  const auto load_started = SteadyClock::now();
  if (auto loaded = manager->load_transcription_model(line.model, cli.device_index); !loaded) {
    output.error_line(fmt::format("load_model('{}') failed: {}", line.model, loaded.error()));
    return 1;
  }
  line.load_ms = elapsed_ms(load_started);
  line.bound_backend = manager->loaded_backend();
  // The model's own limit, before the audio is read: a file it cannot take costs no memory.
  if (auto refused = model_length_refusal(*header, loaded_model_info(manager->engine()))) {
    output.error_line(fmt::format("{}: {}", wav.string(), *refused));
    return 2;
  }
  auto samples = read_tool_samples(wav, output);
  if (!samples) return 2;
  line.audio_secs = static_cast<double>(samples->size()) / 16000.0;

  // The product layer does not start for a one-shot tool, so the built-in text settings apply.
  const TakeServices services(resources_beside_executable(), [] { return std::optional<kvisl::TextSettings>(); });
  const std::uint64_t runs = std::max<std::uint64_t>(cli.repeat.value_or(1), 1);
  TakeTranscript last;
  for (std::uint64_t k = 1; k <= runs; ++k) {
    if (!loaded_model_info(manager->engine())) {
      if (auto reloaded = manager->load_transcription_model(line.model, cli.device_index); !reloaded) {
        output.error_line(fmt::format("reload before run {} failed: {}", k, reloaded.error()));
        return 1;
      }
    }
    const auto started = SteadyClock::now();
    if (cli.debug_pieces) (void)take_collected_pieces();
    // A file is no dictation into an application: the text gets the defaults.
    load_hearing_model(manager, *samples, started, services, AppKind::Annet);
    auto result = transcribe_audio(manager, started, *samples, services, AppKind::Annet);
    if (!result) {
      output.error_line(fmt::format("transcribe failed: {}", result.error()));
      return 1;
    }
    if (cli.debug_pieces) {
      output.err(json::to_string(PiecesLine{take_collected_pieces(), k}) + "\n");
    }
    line.transcribe_ms.push_back(elapsed_ms(started));
    last = std::move(*result);
  }

  line.best_ms = *std::min_element(line.transcribe_ms.begin(), line.transcribe_ms.end());
  line.rtf = line.best_ms == 0 ? 0.0 : line.audio_secs / (static_cast<double>(line.best_ms) / 1000.0);
  line.raw = std::move(last.raw_text);
  line.text = std::move(last.text);

  if (cli.json) {
    output.out(json::to_string(line) + "\n");
  } else {
    output.out(fmt::format("model={} device={} backend={} audio={:.2f}s load={}ms best={}ms rtf={:.2f}x\n",
                           line.model, line.requested_device, line.bound_backend.value_or("?"), line.audio_secs,
                           line.load_ms, line.best_ms, line.rtf));
    output.out(fmt::format("text: {}\n", line.text));
  }
  return 0;
}

}  // namespace vimse
