/*
 * Turns a recording or a finished transcript into minutes on the command line and measures the
 * work. Either input becomes a list of transcript segments with corrected names; the local model
 * server then makes the minutes from them, while one set of numbers collects times and counts
 * along the way. The result files come last, under one prefix with three endings. The finished
 * numbers go to the normal output, progress and errors to the error output. The exit code is 2 for
 * input it can't use, 1 for later failures and 0 otherwise.
 */
#include "4_product/mote/cli.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "base/fs.hpp"
#include "4_product/mote/local_services.hpp"
#include "2_tools/referat/local_minutes.hpp"
#include "2_tools/referat/model_check.hpp"
#include "2_tools/referat/name_fix.hpp"
#include "3_managers/transcription/meeting/meeting.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

namespace json = base::json;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using referat::Referat;
using referat::TranscriptSegment;

constexpr std::string_view kExpectedFormat = "expected 16 kHz mono 16-bit PCM";
constexpr std::string_view kModelMissing = "error: the notes' model is missing (set KVISL_FINPUSS_HELHET_MODEL)\n";
constexpr std::string_view kNotReady = "server_ikke_klar";
constexpr std::string_view kStopped = "stopped";
constexpr std::string_view kUnsure = " **[USIKKER: sitatet finnes ikke i teksten]**";

double seconds_since(SteadyClock::time_point since) {
  return std::chrono::duration<double>(SteadyClock::now() - since).count();
}

// Minutes of work per hour of meeting, from the unrounded values.
double per_hour(double work_s, double audio_s) {
  // The negated test also catches a length that isn't a number. Example: 360 seconds of work on
  // 7,200 seconds of sound is 6 minutes over 2 hours, so 3.0.
  if (!(audio_s > 0)) return 0.0;
  return (work_s / 60.0) / (audio_s / 3600.0);
}

// A part of a time tag as a decimal number; 0 when it does not read.
double tag_part(std::string_view part) {
  double value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // The whole part must be used up: 12x counts as 0, not as 12.
  if (ec != std::errc() || end != part.data() + part.size()) return 0;
  return value;
}

// Writes one of the tool's files whole (or leaves the earlier one); a failure is said on standard
// error as "error: cannot write PATH: reason", and the run then fails: a transcript or minutes
// that were never written are no success.
bool write_out(const fs::path& prefix, std::string_view ending, std::string_view text, const MeetingCliOutput& output) {
  // The ending is added to the text, not set as the path's extension: with the prefix mote.v2 the
  // file is mote.v2.txt, where replacing the extension would lose .v2.
  const fs::path file = prefix.string() + std::string(ending);
  auto written = base::replace_file_atomically(file, text);
  if (!written) output.err(fmt::format("error: cannot write {}: {}\n", file.string(), written.error().message()));
  return written.has_value();
}

// Prints each progress report; never pauses, and stops only when the run is ending (a signal).
class CliProgress final : public vimse::meeting::MeetingProgress {
 public:
  // Both references are kept, so the application and the output must outlive the transcription.
  CliProgress(shell::App& app, const MeetingCliOutput& output) : app_(app), output_(output) {}
  bool dictation_active() override { return false; }
  // False makes the transcription end as Stopped, which becomes exit code 1 with an empty message.
  bool keep_going() override { return !app_.exit_requested(); }
  void report_progress(double done_seconds, double total_seconds) override {
    output_.err(fmt::format("meeting: {:.0f}/{:.0f} s\n", done_seconds, total_seconds));
  }

 private:
  shell::App& app_;
  const MeetingCliOutput& output_;
};

// Both paths make the minutes of lines whose names are written as the name list writes them.
std::pair<std::vector<TranscriptSegment>, std::vector<referat::NameFix>> correct_names(
    const std::vector<TranscriptSegment>& segments, const referat::Navneliste& names) {
  return referat::correct_names_in_transcript(segments, names.rettenavn);
}

// Only the numbers known from the recording are filled here; the caller adds the segment count and
// those of the minutes.
struct Transcribed {
  std::vector<TranscriptSegment> segments;
  MeetingNumbers numbers;
};

// The recording path; none after a failure, whose code is in `code`.
std::optional<Transcribed> transcribe_recording(shell::App& app, const fs::path& path, const referat::Navneliste& names,
                                                SteadyClock::time_point started, const MeetingCliOutput& output,
                                                int& code) {
  // The failures below leave through here, so that each sets its message and its exit code
  // together with the empty result.
  const auto fail = [&](int c, std::string message) {
    output.err(std::move(message));
    code = c;
    return std::nullopt;
  };
  auto track = vimse::meeting::open_wav_track(path);
  if (!track) return fail(2, fmt::format("error: {}: {}\n", path.string(), track.error()));
  // Read before the move below, which leaves the track pointer empty.
  const std::uint64_t samples = (*track)->samples();
  vimse::meeting::MeetingAudioReader reader;
  reader.microphone = std::move(*track);

  auto services = meeting_services(app);
  if (!services) return fail(1, "error: transcription failed: no transcription manager\n");
  CliProgress progress(app, output);
  vimse::meeting::MeetingOutcome outcome = vimse::meeting::transcribe_meeting(*services, reader, samples, progress);
  using Kind = vimse::meeting::MeetingOutcome::Kind;
  if (outcome.kind == Kind::Failed) return fail(1, fmt::format("error: transcription failed: {}\n", outcome.error));
  if (outcome.kind == Kind::Stopped) return fail(1, "");

  Transcribed result;
  // Counted from the start of the run, so it includes the format check and getting the services,
  // while decode_s is the transcription's own measure. It's taken before the name fixes, which
  // therefore add nothing to it.
  const double tale_s = seconds_since(started);
  const vimse::meeting::MeetingTranscript& heard = outcome.transcript;
  std::vector<referat::TimedPiece> pieces;
  pieces.reserve(heard.spans.size());
  for (const auto& span : heard.spans) pieces.push_back({span.start_seconds, span.end_seconds, span.words});
  auto [segments, fixes] =
      correct_names(referat::minutes_source_text(heard.text, pieces, heard.audio_seconds), names);
  result.segments = std::move(segments);
  MeetingNumbers& n = result.numbers;
  n.audio_s = heard.audio_seconds;
  n.model = heard.model_id;
  n.windows = heard.window_count;
  n.retries = heard.retries;
  n.decode_s = heard.elapsed_seconds;
  n.tale_s = tale_s;
  n.tale_min_per_hour = per_hour(tale_s, heard.audio_seconds);
  n.names_fixed = fixes.size();
  return result;
}

// The format checks of the recording, in their order: mono, 16,000 a second, 16 bits.
std::optional<std::string> recording_format_error(const fs::path& path) {
  auto info = vimse::audio_toolkit::read_wav_sample_info(path);
  if (!info) return info.error();
  if (info->channels != 1 || info->sample_rate != 16000 || info->bits_per_sample != 16)
    return std::string(kExpectedFormat);
  return std::nullopt;
}

}  // namespace

base::Result<referat::Navneliste, std::string> parse_name_list(std::string_view text) {
  if (!base::unicode::is_valid_utf8(text)) return base::err(std::string("not UTF-8"));
  auto names = json::from_str<referat::Navneliste>(text);
  if (!names) return base::err(names.error().to_string());
  return std::move(*names);
}

// A text has no sound to measure, so the time tag on the last line stands for the length. 12:30
// gives 30 + 12 × 60 = 750 seconds; a tag without a colon is read as seconds. No lines or no tag
// gives 0, and per_hour then answers 0 instead of dividing by it.
double text_audio_seconds(const std::vector<TranscriptSegment>& segments) {
  if (segments.empty()) return 0;
  const std::string tag = referat::line_tag(segments.back().line);
  if (tag.empty()) return 0;
  const std::string_view t = tag;
  const std::size_t last = t.rfind(':');
  if (last == std::string_view::npos) return tag_part(t);
  const std::string_view before = t.substr(0, last);
  const std::size_t previous = before.rfind(':');
  const std::string_view minutes = previous == std::string_view::npos ? before : before.substr(previous + 1);
  return tag_part(t.substr(last + 1)) + tag_part(minutes) * 60.0;
}

double one_decimal(double x) {
  // Infinity and not-a-number pass through unchanged. 12.34 becomes 123.4, then 123, then 12.3.
  if (!std::isfinite(x)) return x;
  return std::round(x * 10.0) / 10.0;
}

// Values that only a recording has are left out for a text run, not written as null, so a reader
// must expect missing keys. Rounding happens only here; the rates were worked out from the full
// values.
json::Value numbers_json(const MeetingNumbers& n) {
  json::Value v = json::Value::object();
  v.set("audio_s", one_decimal(n.audio_s));
  v.set("beslutninger", n.beslutninger);
  if (n.decode_s) v.set("decode_s", one_decimal(*n.decode_s));
  v.set("kall", n.kall);
  v.set("kall_feil", n.kall_feil);
  if (n.model) v.set("model", *n.model);
  if (n.names_fixed) v.set("names_fixed", *n.names_fixed);
  v.set("oppgaver", n.oppgaver);
  v.set("poeng", n.poeng);
  v.set("referat_min_per_hour", one_decimal(n.referat_min_per_hour));
  v.set("referat_s", one_decimal(n.referat_s));
  if (n.retries) v.set("retries", *n.retries);
  v.set("segments", n.segments);
  if (n.tale_min_per_hour) v.set("tale_min_per_hour", one_decimal(*n.tale_min_per_hour));
  if (n.tale_s) v.set("tale_s", one_decimal(*n.tale_s));
  if (n.windows) v.set("windows", *n.windows);
  v.sort_keys();
  return v;
}

std::string meeting_out_json(const Referat& minutes, const MeetingNumbers& numbers) {
  json::Value root = json::Value::object();
  root.set("referat", json::to_value(minutes));
  root.set("tall", numbers_json(numbers));
  root.sort_keys();
  return json::to_string_pretty(root);
}

std::string meeting_out_markdown(const Referat& minutes, std::string_view prefix) {
  std::string md = fmt::format("# Referat (app T40)\n\nKilde: {}\n\n", prefix);
  if (!minutes.sammendrag.empty()) md += fmt::format("## Sammendrag\n\n{}\n\n", minutes.sammendrag);
  const std::pair<std::string_view, const std::vector<referat::Punkt>*> lists[] = {
      {"Beslutning", &minutes.beslutninger}, {"Oppgave", &minutes.oppgaver}, {"Poeng", &minutes.poeng}};
  for (const auto& [label, points] : lists) {
    if (points->empty()) continue;
    md += fmt::format("## {}\n\n", label);
    for (const referat::Punkt& p : *points) {
      md += "- " + p.tekst;
      if (!p.hvem.empty()) md += fmt::format(" (hvem: {})", p.hvem);
      if (!p.frist.empty()) md += fmt::format(" (frist: {})", p.frist);
      if (p.sitat_status == referat::QuoteStatus::ikke_funnet || p.sitat_status == referat::QuoteStatus::kort)
        md += kUnsure;
      for (const std::string& flag : p.flagg) md += fmt::format(" [{}]", flag);
      // The two spaces before > keep the quote inside its list item; without them Markdown would
      // end the list there.
      md += fmt::format("\n  > «{}» ({})\n", p.sitat, p.kilde_segment);
    }
    md += "\n";
  }
  return md;
}

int run_meeting_cli(shell::App& app, const MeetingCliArgs& args, const MeetingCliOutput& output) {
  referat::Navneliste names;
  // The name list is read before anything else, so a bad one ends the run before any time is spent
  // on transcription.
  if (args.names) {
    auto text = base::read_file(*args.names);
    // A file that can't be read takes the same way as a list that doesn't parse. The reason is
    // dropped, and the message names only the path.
    auto parsed = text ? parse_name_list(*text) : base::Result<referat::Navneliste, std::string>(base::err(std::string()));
    if (!parsed) {
      output.err(fmt::format("error: cannot read the name list {}\n", args.names->string()));
      return 2;
    }
    names = std::move(*parsed);
  }

  const auto started = SteadyClock::now();
  std::vector<TranscriptSegment> segments;
  MeetingNumbers numbers;
  if (args.notes) {
    if (auto wrong = recording_format_error(*args.notes)) {
      output.err(fmt::format("error: {}: {}\n", args.notes->string(), *wrong));
      return 2;
    }
    int code = 1;
    auto transcribed = transcribe_recording(app, *args.notes, names, started, output, code);
    if (!transcribed) return code;
    segments = std::move(transcribed->segments);
    numbers = std::move(transcribed->numbers);
  } else if (args.text) {
    auto text = base::read_file(*args.text);
    if (!text) {
      output.err(fmt::format("error: {}: {}\n", args.text->string(), text.error().message()));
      return 2;
    }
    // The list of fixes is let go here, so names_fixed stays unset and is missing from the numbers
    // of a text run.
    segments = correct_names(referat::parse_transcript_lines(*text), names).first;
    numbers.audio_s = text_audio_seconds(segments);
  } else {
    return 0;
  }
  numbers.segments = segments.size();
  // The transcript lines are written only once the run is known not to be interrupted: a run ended
  // by a signal leaves all the files of an earlier run as they were. A run that fails otherwise
  // still leaves its lines.
  const auto write_lines_of_failed_run = [&] {
    // The result isn't looked at, since the run is already failing and write_out reports a failed
    // write itself.
    if (args.out && !app.exit_requested()) write_out(*args.out, ".txt", referat::join_segment_texts(segments), output);
  };

  // Looked up only after the transcription, so with the model missing the lines heard can still be
  // saved.
  const std::optional<SidecarConfig> model = referat::minutes_model_on_disk();
  if (!model) {
    write_lines_of_failed_run();
    output.err(kModelMissing);
    return 1;
  }
  const auto minutes_started = SteadyClock::now();
  std::optional<Referat> minutes;
  // The minutes are made inside the callback, while the server is up, and handed out through the
  // optional. False is reported as a server that didn't get ready; the code below reads the
  // optional only after true.
  const bool ready = run_on_minutes_server(*model, [&](const std::shared_ptr<Sidecar>& server) {
    referat::LocalModelContext context;
    context.server = server;
    // Lets a signal end the making of the minutes early; the partial result is then thrown away
    // below.
    context.keep_going = [&app] { return !app.exit_requested(); };
    minutes = referat::make_minutes(context, segments, names);
  });
  if (!ready) {
    write_lines_of_failed_run();
    output.err(fmt::format("error: model server: {}\n", kNotReady));
    return 1;
  }
  // An interrupted run's minutes hold only what came before the signal: the files of an earlier
  // run stay as they were, the transcript lines' too.
  if (app.exit_requested()) {
    output.err(fmt::format("error: model server: {}\n", kStopped));
    return 1;
  }
  // The clock started before the server was asked for, so any start-up counts as part of the
  // minutes' time.
  numbers.referat_s = seconds_since(minutes_started);
  numbers.referat_min_per_hour = per_hour(numbers.referat_s, numbers.audio_s);
  numbers.beslutninger = minutes->beslutninger.size();
  numbers.oppgaver = minutes->oppgaver.size();
  numbers.poeng = minutes->poeng.size();
  numbers.kall = minutes->logg.kall;
  numbers.kall_feil = minutes->logg.kall_feil;

  if (args.out) {
    // The chain stops at the first failure: when .json can't be written, .md isn't tried, but .txt
    // is already new. The failed run then prints no numbers.
    const bool written = write_out(*args.out, ".txt", referat::join_segment_texts(segments), output) &&
                         write_out(*args.out, ".json", meeting_out_json(*minutes, numbers), output) &&
                         write_out(*args.out, ".md", meeting_out_markdown(*minutes, args.out->string()), output);
    if (!written) return 1;
  }
  // One line of compact JSON, reached only on success; without a prefix it's the only result of
  // the run.
  output.out(json::to_string(numbers_json(numbers)) + "\n");
  return 0;
}

}  // namespace kvisl::mote
