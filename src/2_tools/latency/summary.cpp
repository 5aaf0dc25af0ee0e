/*
 * Reduces a list of closed dictation records to one summary of counters, six length buckets and
 * stage medians, and converts it to JSON. Every record passes through the counters, but only real
 * ones that ended as typed or failed go on to the buckets and medians. A record whose paste was
 * never read stays in its bucket's count and weighs as slower than any measured time, so missing
 * receipts push percentiles up and do not vanish. The functions share no state and work on the
 * caller's list.
 */
#include "2_tools/latency/summary.hpp"

#include <algorithm>
#include <cmath>

#include "2_tools/latency/summary_json.hpp"

namespace base::json {

// An unknown string, or an object without a numeric "ms", falls through to the error at the end.
// The two kinds without a time get ms 0, so that the defaulted comparison treats equal kinds as
// equal.
Result<kvisl::Percentile, Error> Codec<kvisl::Percentile>::read(const Value& v, const Reader& r) {
  if (v.is_string()) {
    if (v.as_string() == "no_data") return kvisl::Percentile{kvisl::Percentile::Kind::NoData, 0};
    if (v.as_string() == "miss") return kvisl::Percentile{kvisl::Percentile::Kind::Miss, 0};
  } else if (v.is_object()) {
    if (const Value* ms = v.find("ms"); ms && ms->is_number())
      return kvisl::Percentile{kvisl::Percentile::Kind::Ms, ms->as_f64()};
  }
  return err(r.invalid_value(v, expecting));
}

Value Codec<kvisl::Percentile>::write(const kvisl::Percentile& p) {
  switch (p.kind) {
    case kvisl::Percentile::Kind::NoData: return Value("no_data");
    case kvisl::Percentile::Kind::Miss: return Value("miss");
    case kvisl::Percentile::Kind::Ms: break;
  }
  Value o = Value::object();
  o.set("ms", Value(p.ms));
  return o;
}

}  // namespace base::json

namespace kvisl {

namespace {

// The edges are the same as in bucket_name in log.cpp. Changing only one of them would make the
// log and the summary place the same dictation differently.
LengthBucket bucket_of(double audio_s) {
  if (audio_s < 5) return LengthBucket::Under5s;
  if (audio_s < 10) return LengthBucket::From5To10s;
  if (audio_s < 30) return LengthBucket::From10To30s;
  if (audio_s < 60) return LengthBucket::From30To60s;
  if (audio_s < 120) return LengthBucket::From60To120s;
  return LengthBucket::Over120s;  // and a length that is not a number
}

// Works on its own copy, because it filters and sorts. Non-finite values go first, since a NaN
// would break the ordering that std::sort relies on. An even count averages the middle two: 10,
// 20, 40, 90 gives 30.
std::optional<double> median(std::vector<double> values) {
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Nearest rank over all records, misses included. With count 10 and 8 times, q 0.5 gives rank 5
// and the fifth time, while q 0.9 gives rank 9, past the times, so a miss. count must be above
// zero: otherwise the rank ends at 0 and the index would wrap.
Percentile percentile(const std::vector<double>& sorted_times, std::uint32_t count, double q) {
  const double raw = std::ceil(static_cast<double>(count) * q);
  std::uint64_t rank = raw > 0 && std::isfinite(raw) ? static_cast<std::uint64_t>(raw) : 0;
  if (rank == 0) rank = 1;
  if (rank > count) rank = count;
  if (rank <= sorted_times.size()) return Percentile{Percentile::Kind::Ms, sorted_times[rank - 1]};
  return Percentile{Percentile::Kind::Miss, 0};
}

// Only dictations leaves synthetic records out; the other counters take them too. Abandoned
// records add to neither dictations nor cancelled, and ble_feil is left as it was.
void count_record(Counters& c, const DictationTimeline& r) {
  const auto outcome = r.outcome;
  const bool ended = outcome == TimelineOutcome::Typed || outcome == TimelineOutcome::Empty ||
                     outcome == TimelineOutcome::Silent || outcome == TimelineOutcome::Failed;
  if (ended && !r.synthetic) ++c.dictations;
  if (outcome == TimelineOutcome::Cancelled) ++c.cancelled;
  if (r.synthetic) ++c.synthetic;
  if (r.paste_outcome == PasteOutcome::Ok) ++c.paste_ok;
  if (r.paste_outcome == PasteOutcome::NoReceipt) ++c.paste_no_receipt;
  if (r.paste_outcome == PasteOutcome::FocusFallback) ++c.paste_focus_fallback;
  if (r.paste_outcome == PasteOutcome::Legacy) ++c.paste_legacy;
  if (r.esc_after_key_up) ++c.esc_after_key_up;
  if (r.mis_press_cancel) ++c.mis_press_cancels;
  if (r.worker_restarted) ++c.worker_restarts;
  c.model_loads_in_session += r.model_loads_in_session;
  if (r.runaway_guard_fired) ++c.runaway_guard_fires;
  if (r.truncation_guard_fired) ++c.truncation_guard_fires;
  c.possible_content_loss_flags += r.possible_content_loss_flags;
}

}  // namespace

LatencySummary summarize_timelines(const std::vector<DictationTimeline>& records) {
  LatencySummary out;
  out.records = static_cast<std::uint32_t>(records.size());
  for (const auto& r : records) count_record(out.counters, r);

  // Pointers into the caller's list, which stays unchanged during the call, so no record is
  // copied.
  std::vector<const DictationTimeline*> completed;
  for (const auto& r : records)
    if (!r.synthetic && (r.outcome == TimelineOutcome::Typed || r.outcome == TimelineOutcome::Failed))
      completed.push_back(&r);

  // Relies on the bucket values running without gaps and on Over120s being the last. An empty
  // bucket is added as well, with its percentiles at no data, so the result has all six in order.
  for (int b = 0; b <= static_cast<int>(LengthBucket::Over120s); ++b) {
    BucketSummary s;
    s.bucket = static_cast<LengthBucket>(b);
    std::vector<double> times;
    for (const auto* r : completed) {
      if (bucket_of(r->audio_s) != s.bucket) continue;
      ++s.count;
      if (r->marks.paste_read && std::isfinite(*r->marks.paste_read)) times.push_back(*r->marks.paste_read);
    }
    // Guards the division and the rank, neither of which works for zero records. With four records
    // and three times, misses is 1, the share 0.25, p50 the second time, and p90 (rank 4) a miss.
    if (s.count > 0) {
      std::sort(times.begin(), times.end());
      s.misses = s.count - static_cast<std::uint32_t>(times.size());
      s.miss_share = static_cast<double>(s.misses) / static_cast<double>(s.count);
      s.p50 = percentile(times, s.count, 0.5);
      s.p90 = percentile(times, s.count, 0.9);
      s.p99 = percentile(times, s.count, 0.99);
    }
    out.buckets.push_back(s);
  }

  // Each stage takes the median over the records that have its marks, so the medians may rest on
  // different records and need not add up to the whole wait.
  auto stage = [&](auto value_of) {
    std::vector<double> values;
    for (const auto* r : completed)
      if (auto v = value_of(r->marks)) values.push_back(*v);
    return median(std::move(values));
  };
  auto diff = [](const std::optional<double>& to, const std::optional<double>& from) -> std::optional<double> {
    if (to && from) return *to - *from;
    return std::nullopt;
  };
  out.stages.key_up_to_stop = stage([&](const Marks& m) { return diff(m.stop_called, m.key_up); });
  out.stages.stop_to_samples = stage([&](const Marks& m) { return diff(m.samples_ready, m.stop_called); });
  out.stages.samples_to_asr = stage([&](const Marks& m) { return diff(m.asr_done, m.samples_ready); });
  out.stages.asr_to_text = stage([&](const Marks& m) { return diff(m.text_done, m.asr_done); });
  out.stages.text_to_chord = stage([&](const Marks& m) { return diff(m.chord_injected, m.text_done); });
  out.stages.chord_to_read = stage([&](const Marks& m) { return diff(m.paste_read, m.chord_injected); });
  // Paste read at 900, samples ready at 50 and transcription done at 650 give 900 - 600 = 300 ms
  // spent outside speech recognition.
  out.stages.non_asr_overhead = stage([&](const Marks& m) -> std::optional<double> {
    if (m.paste_read && m.asr_done && m.samples_ready) return *m.paste_read - (*m.asr_done - *m.samples_ready);
    return std::nullopt;
  });
  return out;
}

std::string latency_summary_json(const LatencySummary& summary) { return base::json::to_string(summary); }

}  // namespace kvisl
