#pragma once
// The timeline state behind the free functions of latency.hpp. One instance serves the process;
// tests make their own on a manual clock, with their own log folder.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "2_tools/latency/latency.hpp"
#include "2_tools/latency/timeline_record.hpp"
#include "base/poison.hpp"

namespace kvisl {

// The log file's slot: the file, the rotated file and the lines counted in the file.
struct LatencyLogFile {
  std::filesystem::path path;
  std::filesystem::path rotated_path;
  std::uint64_t lines = 0;
};

struct OpenTimeline {
  DictationTimeline record;
  std::vector<std::pair<std::optional<base::Instant>, std::optional<base::Instant>>> chunk_times;
  std::vector<base::Instant> clipboard_reads;  // at most 32
  std::array<std::optional<base::Instant>, kMarkCount> mark_times{};
};

struct LatencyState {
  std::optional<DictationId> current;
  std::optional<DictationId> awaiting_read;
  std::optional<std::pair<DictationId, OpenTimeline>> parked;
  std::optional<base::Instant> pending_key_down;
  std::optional<base::Instant> pending_key_up;
  std::map<DictationId, OpenTimeline> open;
  std::optional<LatencyLogFile> log;
  std::optional<std::filesystem::path> diagnostics_dir;
  std::vector<DictationTimeline> recent_timelines;  // oldest first, at most 500
};

inline constexpr std::size_t kMaxClipboardReads = 32;
inline constexpr std::size_t kMaxRecentTimelines = 500;
inline constexpr std::uint64_t kRotateAtLines = 2000;

// Turns an open record into a finished one.
DictationTimeline latency_close_timeline(OpenTimeline open, TimelineOutcome outcome);

class LatencyTimeline {
 public:
  struct Options {
    const base::Clock* clock = nullptr;  // the system's clocks when null
    std::string app_version;
  };
  explicit LatencyTimeline(Options options);

  void mark(Mark m);
  void mark_for(DictationId id, Mark m);
  void mark_piece(std::size_t index, bool cut);
  void update(std::optional<DictationId> id, const std::function<void(DictationTimeline&)>& change);
  void note_key_down(base::Instant at);
  void note_key_up(base::Instant at);
  std::optional<base::Instant> current_key_up();
  std::optional<DictationId> current_dictation();

  void begin_record(DictationId id);
  void mark_stop(DictationId id);
  std::optional<double> finish_record(DictationId id, TimelineOutcome outcome);

  void await_paste_read(DictationId id);
  void mark_chord(base::Instant at);
  void clipboard_read();
  void paste_settled(std::optional<base::Instant> chord);

  // The latency log (log.cpp).
  void write_record(DictationTimeline record);
  void configure_log(std::optional<std::filesystem::path> folder, bool enabled);
  void reconfigure_log(bool enabled);
  std::vector<DictationTimeline> recent();

  const base::Clock& clock() const { return *clock_; }

 private:
  using Guard = base::PoisonMutex<LatencyState>::Guard;
  void write_all(std::vector<DictationTimeline> records);
  void configure_log_locked(LatencyState& s, std::optional<std::filesystem::path> folder, bool enabled);
  std::int64_t now_unix_ms() const;

  const base::Clock* clock_;
  std::string app_version_;
  base::PoisonMutex<LatencyState> state_;
};

// The process-wide timeline, created on first use.
LatencyTimeline& process_latency_timeline();

// Removes records older than 30 days from both files and recounts the log's lines.
void latency_prune_log(LatencyLogFile& log, std::int64_t now_unix_ms);
// Lines in the file; 0 when it cannot be opened.
std::uint64_t count_log_lines(const std::filesystem::path& path);

}  // namespace kvisl
