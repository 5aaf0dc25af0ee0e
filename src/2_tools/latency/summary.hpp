#pragma once
// A content-free summary of the recent dictation timelines: per recording length the percentiles
// of the time until the paste was read, the median of each stage, and counters. Numbers and fixed
// enumeration values only, so it can be shared as a diagnostic.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "2_tools/latency/timeline_record.hpp"

namespace kvisl {

enum class LengthBucket : std::uint8_t { Under5s, From5To10s, From10To30s, From30To60s, From60To120s, Over120s };

// "no_data", "miss", or {"ms": x}.
struct Percentile {
  enum class Kind : std::uint8_t { NoData, Miss, Ms };
  Kind kind = Kind::NoData;
  double ms = 0;
  friend bool operator==(const Percentile&, const Percentile&) = default;
};

struct BucketSummary {
  LengthBucket bucket = LengthBucket::Under5s;
  std::uint32_t count = 0;
  std::uint32_t misses = 0;
  double miss_share = 0;
  Percentile p50, p90, p99;
};

struct StageMedians {
  std::optional<double> key_up_to_stop;
  std::optional<double> stop_to_samples;
  std::optional<double> samples_to_asr;
  std::optional<double> asr_to_text;
  std::optional<double> text_to_chord;
  std::optional<double> chord_to_read;
  std::optional<double> non_asr_overhead;
};

struct BleFeilCounts {
  std::uint32_t feil_ord = 0;
  std::uint32_t manglet_tekst = 0;
  std::uint32_t limt_inn_feil_sted = 0;
  std::uint32_t for_treg = 0;
};

struct Counters {
  std::uint32_t dictations = 0;
  std::uint32_t cancelled = 0;
  std::uint32_t synthetic = 0;
  std::uint32_t paste_ok = 0;
  std::uint32_t paste_no_receipt = 0;
  std::uint32_t paste_focus_fallback = 0;
  std::uint32_t paste_legacy = 0;
  std::uint32_t esc_after_key_up = 0;
  std::uint32_t mis_press_cancels = 0;
  std::uint32_t worker_restarts = 0;
  std::uint32_t model_loads_in_session = 0;
  std::uint32_t runaway_guard_fires = 0;
  std::uint32_t truncation_guard_fires = 0;
  std::uint32_t possible_content_loss_flags = 0;
  BleFeilCounts ble_feil;
};

struct LatencySummary {
  std::uint32_t records = 0;
  std::vector<BucketSummary> buckets;
  StageMedians stages;
  Counters counters;
};

LatencySummary summarize_timelines(const std::vector<DictationTimeline>& records);
// The summary of the process's recent timelines, as compact JSON.
std::string latency_summary_json(const LatencySummary& summary);

}  // namespace kvisl
