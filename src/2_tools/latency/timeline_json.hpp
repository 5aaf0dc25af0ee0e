/*
 * Describes the timeline record and its enumerations to the JSON layer at compile time: an
 * EnumDesc pairs enumerators with strings, a RecordDesc pairs keys with member pointers. The
 * descriptions meet in DictationTimeline, whose table reaches Marks, ChunkMarks and the
 * enumerations through the types of its members. They are specializations of templates in
 * base::json, hence the namespace. Strings and keys are the format of the log on disk, and old
 * lines are read back, so changing one changes what can still be read.
 */
#pragma once
// The JSON declaration of the timeline record, for the files that read or write it.
#include "base/json.hpp"
#include "2_tools/latency/timeline_record.hpp"
#include "1_ground/product_settings/settings_json.hpp"

namespace base::json {

// A renamed string makes the older lines that hold it unreadable as records, since an unknown
// enumeration string rejects the whole line.
template <>
struct EnumDesc<kvisl::TimelineOutcome> {
  static constexpr std::string_view name = "TimelineOutcome";
  // The array's size is deduced from this list and nothing here checks it against the enum, so a
  // new enumerator needs its own entry.
  static constexpr std::array variants = {
      variant(kvisl::TimelineOutcome::Typed, "typed"),         variant(kvisl::TimelineOutcome::Empty, "empty"),
      variant(kvisl::TimelineOutcome::Silent, "silent"),       variant(kvisl::TimelineOutcome::Failed, "failed"),
      variant(kvisl::TimelineOutcome::Cancelled, "cancelled"), variant(kvisl::TimelineOutcome::Abandoned, "abandoned"),
  };
};

// The record holds the mode as an optional, so a mode that was not set is an empty value and needs
// no string here.
template <>
struct EnumDesc<kvisl::DictationMode> {
  static constexpr std::string_view name = "DictationMode";
  static constexpr std::array variants = {variant(kvisl::DictationMode::Ptt, "ptt"),
                                          variant(kvisl::DictationMode::Handsfree, "handsfree")};
};

// This table does not tie the lock method to a mode: lock_method and mode are separate optionals
// in the record.
template <>
struct EnumDesc<kvisl::LockMethod> {
  static constexpr std::string_view name = "LockMethod";
  static constexpr std::array variants = {variant(kvisl::LockMethod::DoubleTap, "double_tap"),
                                          variant(kvisl::LockMethod::FnSpace, "fn_space")};
};

// A further language needs both an enumerator and an entry here before a line that carries it can
// be read.
template <>
struct EnumDesc<kvisl::TimelineLanguage> {
  static constexpr std::string_view name = "TimelineLanguage";
  static constexpr std::array variants = {variant(kvisl::TimelineLanguage::No, "no"),
                                          variant(kvisl::TimelineLanguage::Nn, "nn"),
                                          variant(kvisl::TimelineLanguage::En, "en")};
};

// "none" is a value of its own and differs from an empty tail_kind, which means that nothing was
// recorded.
template <>
struct EnumDesc<kvisl::TailKind> {
  static constexpr std::string_view name = "TailKind";
  static constexpr std::array variants = {variant(kvisl::TailKind::None, "none"), variant(kvisl::TailKind::Own, "own"),
                                          variant(kvisl::TailKind::Merged, "merged")};
};

// Levels are kept as strings, not numbers: L1 has the underlying value 0, so a number would be one
// off from the name.
template <>
struct EnumDesc<kvisl::PolishLevel> {
  static constexpr std::string_view name = "PolishLevel";
  static constexpr std::array variants = {variant(kvisl::PolishLevel::L1, "l1"), variant(kvisl::PolishLevel::L2, "l2"),
                                          variant(kvisl::PolishLevel::L3, "l3"), variant(kvisl::PolishLevel::L4, "l4")};
};

// The strings are written by hand and not derived from the enumerators, so an enumerator can be
// renamed in the code without touching the log format.
template <>
struct EnumDesc<kvisl::AppCategory> {
  static constexpr std::string_view name = "AppCategory";
  static constexpr std::array variants = {
      variant(kvisl::AppCategory::KiOgTerminal, "ki_og_terminal"), variant(kvisl::AppCategory::Epost, "epost"),
      variant(kvisl::AppCategory::Chat, "chat"), variant(kvisl::AppCategory::Dokument, "dokument"),
      variant(kvisl::AppCategory::Annet, "annet")};
};

template <>
struct EnumDesc<kvisl::TimelinePolishOutcome> {
  static constexpr std::string_view name = "TimelinePolishOutcome";
  static constexpr std::array variants = {
      variant(kvisl::TimelinePolishOutcome::Used, "used"), variant(kvisl::TimelinePolishOutcome::Rejected, "rejected"),
      variant(kvisl::TimelinePolishOutcome::Timeout, "timeout"), variant(kvisl::TimelinePolishOutcome::Unavailable, "unavailable")};
};

template <>
struct EnumDesc<kvisl::PasteOutcome> {
  static constexpr std::string_view name = "PasteOutcome";
  static constexpr std::array variants = {
      variant(kvisl::PasteOutcome::Ok, "ok"), variant(kvisl::PasteOutcome::NoReceipt, "no_receipt"),
      variant(kvisl::PasteOutcome::FocusFallback, "focus_fallback"), variant(kvisl::PasteOutcome::Legacy, "legacy")};
};

// Values are relative to the release point, so a key pressed 1.5 s before it has key_down = -1500.
template <>
struct RecordDesc<kvisl::Marks> {
  using T = kvisl::Marks;
  static constexpr std::string_view name = "Marks";
  // A key missing from a line leaves its mark empty, so lines without a given mark still read.
  static constexpr bool default_all = true;
  static constexpr auto fields = field_list(
      field("key_down", &T::key_down), field("overlay_visible", &T::overlay_visible),
      field("mic_first_sample", &T::mic_first_sample), field("first_speech", &T::first_speech),
      field("key_up", &T::key_up), field("stop_called", &T::stop_called), field("samples_ready", &T::samples_ready),
      field("sky_sent", &T::sky_sent), field("asr_done", &T::asr_done), field("text_done", &T::text_done),
      field("polish_done", &T::polish_done), field("chord_injected", &T::chord_injected),
      field("paste_read", &T::paste_read), field("history_done", &T::history_done));
};

// The two times are independent optionals: a piece can have its cut time without a done time.
template <>
struct RecordDesc<kvisl::ChunkMarks> {
  using T = kvisl::ChunkMarks;
  static constexpr std::string_view name = "ChunkMarks";
  static constexpr bool default_all = true;
  static constexpr auto fields = field_list(field("cut", &T::cut), field("done", &T::done));
};

// A member added to the struct but not to this table is neither written nor read, and keeps its
// default after reading.
template <>
struct RecordDesc<kvisl::DictationTimeline> {
  using T = kvisl::DictationTimeline;
  static constexpr std::string_view name = "DictationTimeline";
  // Missing keys fall back to the struct's initializers: v becomes 1, at_unix_ms becomes 0 and the
  // optionals stay empty.
  static constexpr bool default_all = true;
  // The order here follows the struct's declaration, which is the key order promised for a log
  // line; keep both in step when adding a field.
  static constexpr auto fields = field_list(
      field("v", &T::v), field("at_unix_ms", &T::at_unix_ms), field("app_version", &T::app_version),
      field("model_id", &T::model_id), field("backend", &T::backend), field("device", &T::device),
      field("tier", &T::tier), field("marks", &T::marks), field("chunks", &T::chunks), field("audio_s", &T::audio_s),
      field("kept_speech_s", &T::kept_speech_s), field("words_per_speech_s", &T::words_per_speech_s),
      field("mode", &T::mode), field("lock_method", &T::lock_method), field("language", &T::language),
      field("chunks_total", &T::chunks_total), field("chunks_before_key_up", &T::chunks_before_key_up),
      field("tail_s", &T::tail_s), field("tail_kind", &T::tail_kind),
      field("runaway_guard_fired", &T::runaway_guard_fired),
      field("truncation_guard_fired", &T::truncation_guard_fired),
      field("possible_content_loss_flags", &T::possible_content_loss_flags), field("warm_up_ran", &T::warm_up_ran),
      field("idle_s_before", &T::idle_s_before), field("model_load_ms", &T::model_load_ms),
      field("model_loads_in_session", &T::model_loads_in_session), field("worker_restarted", &T::worker_restarted),
      field("level", &T::level), field("style", &T::style), field("app_category", &T::app_category),
      field("polish_outcome", &T::polish_outcome), field("paste_outcome", &T::paste_outcome),
      field("join_space_added", &T::join_space_added), field("esc_after_key_up", &T::esc_after_key_up),
      field("mis_press_cancel", &T::mis_press_cancel), field("synthetic", &T::synthetic),
      field("outcome", &T::outcome));
};

}  // namespace base::json
