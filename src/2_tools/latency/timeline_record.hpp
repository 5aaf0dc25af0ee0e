#pragma once
// One closed dictation's timeline, as the latency log keeps it: one compact JSON line per record,
// keys in declaration order, read back leniently for pruning.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/latency/latency.hpp"
#include "1_ground/product_settings/settings.hpp"

namespace kvisl {

// Signed milliseconds from the release point, per mark (null when unset).
struct Marks {
  std::optional<double> key_down;
  std::optional<double> overlay_visible;
  std::optional<double> mic_first_sample;
  std::optional<double> first_speech;
  std::optional<double> key_up;
  std::optional<double> stop_called;
  std::optional<double> samples_ready;
  std::optional<double> sky_sent;
  std::optional<double> asr_done;
  std::optional<double> text_done;
  std::optional<double> polish_done;
  std::optional<double> chord_injected;
  std::optional<double> paste_read;
  std::optional<double> history_done;

  std::optional<double>& at(Mark m);
  const std::optional<double>& at(Mark m) const;
};

struct ChunkMarks {
  std::optional<double> cut;
  std::optional<double> done;
};

enum class DictationMode : std::uint8_t { Ptt, Handsfree };
enum class LockMethod : std::uint8_t { DoubleTap, FnSpace };
enum class TimelineLanguage : std::uint8_t { No, Nn, En };
enum class TailKind : std::uint8_t { None, Own, Merged };
enum class PolishLevel : std::uint8_t { L1, L2, L3, L4 };
enum class AppCategory : std::uint8_t { KiOgTerminal, Epost, Chat, Dokument, Annet };
enum class TimelinePolishOutcome : std::uint8_t { Used, Rejected, Timeout, Unavailable };
enum class PasteOutcome : std::uint8_t { Ok, NoReceipt, FocusFallback, Legacy };

struct DictationTimeline {
  std::uint32_t v = 1;
  std::int64_t at_unix_ms = 0;
  std::string app_version;
  std::optional<std::string> model_id;
  std::optional<std::string> backend;
  std::optional<std::string> device;
  std::optional<ModelTier> tier;
  Marks marks;
  std::vector<ChunkMarks> chunks;
  double audio_s = 0;
  std::optional<double> kept_speech_s;
  std::optional<double> words_per_speech_s;
  std::optional<DictationMode> mode;
  std::optional<LockMethod> lock_method;
  std::optional<TimelineLanguage> language;
  std::uint32_t chunks_total = 0;
  std::uint32_t chunks_before_key_up = 0;
  std::optional<double> tail_s;
  std::optional<TailKind> tail_kind;
  bool runaway_guard_fired = false;
  bool truncation_guard_fired = false;
  std::uint32_t possible_content_loss_flags = 0;
  bool warm_up_ran = false;
  std::optional<double> idle_s_before;
  std::optional<std::uint32_t> model_load_ms;
  std::uint32_t model_loads_in_session = 0;
  bool worker_restarted = false;
  std::optional<PolishLevel> level;
  std::optional<TextStyle> style;
  std::optional<AppCategory> app_category;
  std::optional<TimelinePolishOutcome> polish_outcome;
  std::optional<PasteOutcome> paste_outcome;
  bool join_space_added = false;
  bool esc_after_key_up = false;
  bool mis_press_cancel = false;
  bool synthetic = false;
  std::optional<TimelineOutcome> outcome;
};

// The record as one compact JSON object (no line feed).
std::string timeline_json_line(const DictationTimeline& record);
// A log line read back: nothing when it is not a record (invalid JSON, trailing text, a repeated
// key, a wrong type or an unknown enumeration string). Missing keys take their defaults.
std::optional<DictationTimeline> read_timeline_line(std::string_view line);

}  // namespace kvisl
