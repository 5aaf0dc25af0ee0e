// The latency log: the diagnostic lines about each closed record, the JSON-lines file with its
// rotation and pruning, and the in-memory list of recent records.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/debug_fmt.hpp"
#include "base/fs.hpp"
#include "2_tools/latency/timeline.hpp"
#include "2_tools/latency/timeline_json.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"

namespace kvisl {

namespace {

constexpr std::string_view kLatencyLogLogTarget = "vimse_app_lib::kvisl::latency";
// 30 × 86,400 × 1,000. This is above 2,147,483,647, the largest signed 32-bit value, so the
// arithmetic on it has to stay in 64 bits.
constexpr std::int64_t kPruneAgeMs = 2'592'000'000;  // 30 days

// printf's "%.0f" and "%.1f".
std::string fixed(double v, int decimals) {
  // Handled before printf, whose spelling of these values can differ between C libraries.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Lower edges belong to the bucket: exactly 5 seconds is "From5To10s". A length that is not a
// number fails every comparison and ends as "Over120s".
const char* bucket_name(double audio_s) {
  if (audio_s < 5) return "Under5s";
  if (audio_s < 10) return "From5To10s";
  if (audio_s < 30) return "From10To30s";
  if (audio_s < 60) return "From30To60s";
  if (audio_s < 120) return "From60To120s";
  return "Over120s";
}

double slow_limit_ms(double audio_s) { return audio_s < 60 ? 1600.0 : 2400.0; }

// Expects a closed record, whose marks are already milliseconds from the key release; that is why
// an end mark can be compared with the limit as it stands. It touches no shared state, so it can
// run without the lock.
void diagnostic_lines(const DictationTimeline& r) {
  if (r.synthetic || (r.outcome != TimelineOutcome::Typed && r.outcome != TimelineOutcome::Failed)) return;
  const Marks& m = r.marks;
  // The furthest point the dictation is known to have reached. With none of the three marks set
  // there is no slow check, and the total is shown as "-".
  std::optional<double> end = m.paste_read ? m.paste_read : m.chord_injected ? m.chord_injected : m.text_done;

  if (end && *end > slow_limit_ms(r.audio_s)) {
    auto span = [](const std::optional<double>& from, const std::optional<double>& to) -> std::optional<double> {
      if (from && to) return *to - *from;
      return std::nullopt;
    };
    // A stage counts only when both of its marks are set. A missing mark therefore removes the
    // stages on both sides of it and does not stretch a neighbouring one.
    const std::pair<const char*, std::optional<double>> spans[] = {
        {"key_up_to_stop", span(m.key_up, m.stop_called)},
        {"stop_to_samples", span(m.stop_called, m.samples_ready)},
        {"samples_to_asr", span(m.samples_ready, m.asr_done)},
        {"asr_to_text", span(m.asr_done, m.text_done)},
        {"text_to_chord", span(m.text_done, m.chord_injected)},
        {"chord_to_read", span(m.chord_injected, m.paste_read)},
    };
    // The comparison below is >=, so the later stage wins a tie: with spans of 300, 700 and 700
    // the second 700 is named. It stays null when no stage has both marks, and the shorter message
    // is used.
    const std::pair<const char*, std::optional<double>>* slowest = nullptr;
    for (const auto& s : spans)
      if (s.second && (!slowest || *s.second >= *slowest->second)) slowest = &s;
    if (slowest) {
      base::log::info(kLatencyLogLogTarget, "Slow dictation: {} ms in bucket {}; slowest stage {} {} ms", fixed(*end, 0),
                      bucket_name(r.audio_s), slowest->first, fixed(*slowest->second, 0));
    } else {
      base::log::info(kLatencyLogLogTarget, "Slow dictation: {} ms in bucket {}", fixed(*end, 0), bucket_name(r.audio_s));
    }
  }

  // Marks are signed, so one set just before the key release is shown as 0 here, not as a negative
  // time.
  auto value = [](const std::optional<double>& v) { return v ? fixed(std::max(*v, 0.0), 0) : std::string("-"); };
  base::log::warn(kLatencyLogLogTarget, "latens: slipp→opptak_stoppet {} ms, →sendt {}, →svar {}, →limt_inn {}, totalt {} (lyd {} s{})",
                  value(m.samples_ready), value(m.sky_sent), value(m.asr_done ? m.asr_done : m.text_done),
                  value(m.chord_injected), value(end), fixed(r.audio_s, 1),
                  r.outcome == TimelineOutcome::Failed ? ", feilet" : "");
}

std::string errno_text(int code) { return base::os_error_text(code); }

// The file is opened and closed for each line, so no handle outlives a rotation or a prune. "a"
// puts the line at the end of the file, and "e" keeps the descriptor from being inherited by
// started programs.
bool append_line(const std::filesystem::path& path, const std::string& json, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "abe");
  if (!f) {
    error = errno_text(errno);
    return false;
  }
  bool ok = std::fwrite(json.data(), 1, json.size(), f) == json.size() && std::fputc('\n', f) != EOF;
  // errno is read before fclose, which may overwrite it.
  if (!ok) error = errno_text(errno);
  // The bytes may only reach the disk when the buffer is flushed here, so a full disk can first
  // show as a failed close. An earlier write error is kept in preference to this one.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    error = errno_text(errno);
  }
  return ok;
}

// Prunes one file. A file whose scan cannot finish (a read error, invalid UTF-8) stays as it is,
// so no line that would have been kept is lost.
void prune_file(const std::filesystem::path& path, std::int64_t cutoff) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string kept;
  bool any = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!base::unicode::is_valid_utf8(line)) return;
    // A line that is not a readable record is dropped like one that is too old, while a record
    // exactly at the cutoff is kept. The original text of the line is carried over, not a new
    // serialisation.
    auto record = read_timeline_line(line);
    if (record && record->at_unix_ms >= cutoff) {
      kept += line;
      kept += '\n';
      any = true;
    }
  }
  // getline ends the loop both at the end of the file and on a read error; only bad() tells them
  // apart.
  if (in.bad()) return;
  in.close();
  // With nothing left to keep, the file is removed and not left empty. A file that has already
  // gone sets no error code, so it gives no warning.
  if (!any) {
    std::error_code ec;
    if (!std::filesystem::remove(path, ec) && ec)
      base::log::warn(kLatencyLogLogTarget, "Failed to prune the latency log: {}", base::io_error_text(ec));
    return;
  }
  if (auto written = base::replace_file_atomically(path, kept); !written)
    base::log::warn(kLatencyLogLogTarget, "Failed to prune the latency log: {}", base::io_error_text(written.error()));
}

}  // namespace

std::string timeline_json_line(const DictationTimeline& record) { return base::json::to_string(record); }

std::optional<DictationTimeline> read_timeline_line(std::string_view line) {
  auto tree = base::json::parse(line, base::json::RepeatedKeys::Keep);
  if (!tree || !tree->is_object()) return std::nullopt;
  // A length that was not finite was written as null; it reads back as not a number, so the
  // record is not lost at the next prune.
  for (auto& member : tree->as_object())
    if (member.key == "audio_s" && member.value.is_null()) member.value = std::numeric_limits<double>::quiet_NaN();
  auto record = base::json::Codec<DictationTimeline>::read(*tree, base::json::Reader(line));
  if (!record) return std::nullopt;
  return std::move(*record);
}

std::uint64_t count_log_lines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  std::uint64_t lines = 0;
  // Starting as a newline makes an empty file count as 0 lines. The check after the loop adds an
  // unfinished last line, so "a\nb" counts as 2.
  char last = '\n';
  char buf[65536];
  // The last, shorter block makes read() fail although it delivered bytes; without the gcount()
  // test the tail of the file would not be counted.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    const auto n = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < n; ++i)
      if (buf[i] == '\n') ++lines;
    last = buf[n - 1];
  }
  if (last != '\n') ++lines;
  return lines;
}

// Recounts after pruning because the count decides when to rotate. Both callers here hold the
// state lock, which guards the count and keeps appends away while the files are rewritten.
void latency_prune_log(LatencyLogFile& log, std::int64_t now_unix_ms) {
  const std::int64_t cutoff = now_unix_ms - kPruneAgeMs;
  prune_file(log.path, cutoff);
  prune_file(log.rotated_path, cutoff);
  log.lines = count_log_lines(log.path);
}

// Takes the state lock itself, after the diagnostic lines. Append, count and rotation share that
// one lock, so two records ending together cannot both rotate the file.
void LatencyTimeline::write_record(DictationTimeline record) {
  diagnostic_lines(record);
  auto s = state_.lock();
  if (s->log) {
    LatencyLogFile& log = *s->log;
    bool can_append = true;
    // A full file is renamed over the previous rotated one, so at most two files exist. If the
    // rename fails, the count stays at the limit: this record is not appended, and the next one
    // tries again.
    if (log.lines >= kRotateAtLines) {
      std::error_code ec;
      std::filesystem::rename(log.path, log.rotated_path, ec);
      if (ec) {
        base::log::warn(kLatencyLogLogTarget, "Failed to write the latency log: {}", base::io_error_text(ec));
        can_append = false;
      } else {
        log.lines = 0;
        latency_prune_log(log, now_unix_ms());
      }
    }
    if (can_append) {
      std::string error;
      if (append_line(log.path, timeline_json_line(record), error)) ++log.lines;
      else base::log::warn(kLatencyLogLogTarget, "Failed to write the latency log: {}", error);
    }
  }
  // Moved last, since the line above still needed the record. It joins the recent list even when
  // the log is off or the write failed.
  s->recent_timelines.push_back(std::move(record));
  if (s->recent_timelines.size() > kMaxRecentTimelines)
    s->recent_timelines.erase(s->recent_timelines.begin(),
                              s->recent_timelines.end() - static_cast<std::ptrdiff_t>(kMaxRecentTimelines));
}

void LatencyTimeline::configure_log(std::optional<std::filesystem::path> folder, bool enabled) {
  auto s = state_.lock();
  configure_log_locked(*s, std::move(folder), enabled);
}

// With the remembered folder read under the same lock, so a configuration in between cannot be
// undone by a stale folder.
void LatencyTimeline::reconfigure_log(bool enabled) {
  auto s = state_.lock();
  configure_log_locked(*s, s->diagnostics_dir, enabled);
}

// The caller must hold the state lock. The folder is remembered even when the log is switched off,
// so that a later reconfigure_log(true) can find it.
void LatencyTimeline::configure_log_locked(LatencyState& s, std::optional<std::filesystem::path> folder, bool enabled) {
  s.diagnostics_dir = folder;
  if (folder && enabled) {
    const std::int64_t now = now_unix_ms();
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) base::log::warn(kLatencyLogLogTarget, "Failed to create the diagnostics dir: {}", base::io_error_text(ec));
    // The zero is only a start value; pruning sets the real line count, so the rotation limit also
    // holds for lines from earlier runs.
    LatencyLogFile log{*folder / "latency.jsonl", *folder / "latency.1.jsonl", 0};
    latency_prune_log(log, now);
    s.log = std::move(log);
  } else {
    s.log.reset();
  }
}

std::vector<DictationTimeline> LatencyTimeline::recent() { return state_.lock()->recent_timelines; }

}  // namespace kvisl
