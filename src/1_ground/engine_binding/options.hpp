/*
 * Plain value types carry the choices for one run and for one stream, and the base::json tables
 * after them give every type its key and enum names. A run or a stream holds at most one family
 * value, a std::variant inside an optional, so settings for two model families cannot be set
 * together. A member takes part in the JSON form through its entry in the matching table, so a new
 * member, enumerator or variant alternative needs its entry there as well. TimestampKind and its
 * table come from records.hpp.
 */
#pragma once
// What a transcription asks of the engine (RunOptions) and how a stream commits its text
// (StreamOptions), each with its JSON form: every key written in table order, null for an absent
// optional and a non-finite float; a missing key reads as its default, null only where optional.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "1_ground/engine_binding/records.hpp"
#include "base/json.hpp"

namespace vimse {

// The JSON form goes by the names in EnumDesc<Task> below, not by these numbers.
enum class Task : std::uint8_t { Transcribe = 0, Translate = 1, Instruct = 2 };

// Three states instead of a bool: Default says nothing was asked for, which Off, an explicit no,
// must not be confused with. It is also the zero value.
enum class Toggle : std::uint8_t { Default = 0, Off = 1, On = 2 };

// Every field optional: an absent one leaves the engine's own default.
struct WhisperRunOptions {
  // Absent and empty are two values: nullopt is written as null, an empty string as "", and the
  // two compare unequal.
  std::optional<std::string> initial_prompt;
  // An explicit false is not the same as an absent value; the optional keeps them apart.
  std::optional<bool> condition_on_prev_tokens;
  std::optional<float> temperature;
  std::optional<float> temperature_inc;
  std::optional<float> compression_ratio_thold;
  std::optional<float> logprob_thold;
  std::optional<float> no_speech_thold;
  std::optional<std::int32_t> max_prev_context_tokens;
  std::optional<std::uint32_t> seed;
  std::optional<float> max_initial_timestamp;
  // The floats inside the optionals compare with ==, so a NaN in one of them makes the object
  // unequal even to its own copy. NaN is also written as null and so comes back as an absent
  // field.
  friend bool operator==(const WhisperRunOptions&, const WhisperRunOptions&) = default;
};

using RunFamily = std::variant<WhisperRunOptions>;

// A default-constructed value is also what an empty JSON object reads as, since the table below
// sets default_all. Changing an initialiser here therefore changes the meaning of JSON that leaves
// the key out.
struct RunOptions {
  Task task = Task::Transcribe;
  TimestampKind timestamps = TimestampKind::Auto;
  Toggle pnc = Toggle::Default;
  Toggle itn = Toggle::Default;
  Toggle diarize = Toggle::Default;
  std::optional<std::string> language;
  std::optional<std::string> target_language;
  bool keep_special_tags = false;
  // The default is -1 and not 0, so a missing key and an explicit 0 give different options.
  std::int32_t spec_k_drafts = -1;
  // Absent differs from a present WhisperRunOptions with no field set: the first is written as
  // null, the second as a tagged object full of nulls, and they compare unequal.
  std::optional<RunFamily> family;
  // Not an optional: the empty list is the default, a missing key gives that list, and null is
  // refused.
  std::vector<std::string> vocabulary;
  std::optional<std::string> prompt;
  std::optional<std::string> prefix;
  friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

enum class CommitPolicy : std::uint8_t { Auto = 0, OnFinalize = 1, StablePrefix = 2 };

struct ParakeetStreamOptions {
  std::optional<std::int32_t> att_context_right;
  friend bool operator==(const ParakeetStreamOptions&, const ParakeetStreamOptions&) = default;
};

// A separate alternative from ParakeetStreamOptions, with its own JSON name; the two share no
// fields.
struct ParakeetBufferedStreamOptions {
  std::optional<std::int32_t> left_ms;
  std::optional<std::int32_t> chunk_ms;
  std::optional<std::int32_t> right_ms;
  friend bool operator==(const ParakeetBufferedStreamOptions&, const ParakeetBufferedStreamOptions&) = default;
};

struct MoonshineStreamingOptions {
  std::optional<std::int32_t> min_decode_interval_ms;
  friend bool operator==(const MoonshineStreamingOptions&, const MoonshineStreamingOptions&) = default;
};

// Has a min_decode_interval_ms like MoonshineStreamingOptions, so the fields alone do not tell the
// two apart in JSON; the variant's name does.
struct VoxtralRealtimeStreamOptions {
  std::optional<std::int32_t> num_delay_tokens;
  std::optional<std::int32_t> min_decode_interval_ms;
  friend bool operator==(const VoxtralRealtimeStreamOptions&, const VoxtralRealtimeStreamOptions&) = default;
};

using StreamFamily = std::variant<ParakeetStreamOptions, ParakeetBufferedStreamOptions, MoonshineStreamingOptions,
                                  VoxtralRealtimeStreamOptions>;

struct StreamOptions {
  CommitPolicy commit_policy = CommitPolicy::Auto;
  // Stored, compared and written whatever commit_policy says; nothing in this type ties it to
  // StablePrefix.
  std::uint32_t stable_prefix_agreement_n = 0;
  std::optional<StreamFamily> family;
  friend bool operator==(const StreamOptions&, const StreamOptions&) = default;
};

}  // namespace vimse

namespace base::json {

template <>
struct EnumDesc<vimse::Task> {
  static constexpr std::string_view name = "Task";
  static constexpr std::array variants = {variant(vimse::Task::Transcribe, "Transcribe"),
                                          variant(vimse::Task::Translate, "Translate"),
                                          variant(vimse::Task::Instruct, "Instruct")};
};

template <>
struct EnumDesc<vimse::Toggle> {
  static constexpr std::string_view name = "Toggle";
  static constexpr std::array variants = {variant(vimse::Toggle::Default, "Default"),
                                          variant(vimse::Toggle::Off, "Off"), variant(vimse::Toggle::On, "On")};
};

template <>
struct EnumDesc<vimse::CommitPolicy> {
  static constexpr std::string_view name = "CommitPolicy";
  static constexpr std::array variants = {variant(vimse::CommitPolicy::Auto, "Auto"),
                                          variant(vimse::CommitPolicy::OnFinalize, "OnFinalize"),
                                          variant(vimse::CommitPolicy::StablePrefix, "StablePrefix")};
};

template <>
struct RecordDesc<vimse::WhisperRunOptions> {
  using T = vimse::WhisperRunOptions;
  static constexpr std::string_view name = "WhisperRunOptions";
  static constexpr bool default_all = true;
  // The order here is the order of the keys in the output. Reading {"temperature":0.2} sets that
  // one field and leaves the other nine absent.
  static constexpr auto fields = field_list(
      field("initial_prompt", &T::initial_prompt), field("condition_on_prev_tokens", &T::condition_on_prev_tokens),
      field("temperature", &T::temperature), field("temperature_inc", &T::temperature_inc),
      field("compression_ratio_thold", &T::compression_ratio_thold), field("logprob_thold", &T::logprob_thold),
      field("no_speech_thold", &T::no_speech_thold), field("max_prev_context_tokens", &T::max_prev_context_tokens),
      field("seed", &T::seed), field("max_initial_timestamp", &T::max_initial_timestamp));
};

template <>
struct VariantDesc<vimse::RunFamily> {
  static constexpr std::string_view name = "RunFamily";
  static constexpr Tagging tagging = Tagging::External;
  static constexpr std::string_view tag = "";
  // Names belong to the alternatives of RunFamily by position, so the array must keep the
  // variant's length and order. With external tagging the name wraps the value: {"Whisper":{...}}.
  static constexpr std::array<std::string_view, 1> names = {"Whisper"};
};

template <>
struct RecordDesc<vimse::RunOptions> {
  using T = vimse::RunOptions;
  static constexpr std::string_view name = "RunOptions";
  static constexpr bool default_all = true;
  static constexpr auto fields = field_list(
      field("task", &T::task), field("timestamps", &T::timestamps), field("pnc", &T::pnc), field("itn", &T::itn),
      field("diarize", &T::diarize), field("language", &T::language), field("target_language", &T::target_language),
      field("keep_special_tags", &T::keep_special_tags), field("spec_k_drafts", &T::spec_k_drafts),
      field("family", &T::family), field("vocabulary", &T::vocabulary), field("prompt", &T::prompt),
      field("prefix", &T::prefix));
};

template <>
struct RecordDesc<vimse::ParakeetStreamOptions> {
  using T = vimse::ParakeetStreamOptions;
  static constexpr std::string_view name = "ParakeetStreamOptions";
  static constexpr bool default_all = true;
  static constexpr auto fields = field_list(field("att_context_right", &T::att_context_right));
};

template <>
struct RecordDesc<vimse::ParakeetBufferedStreamOptions> {
  using T = vimse::ParakeetBufferedStreamOptions;
  static constexpr std::string_view name = "ParakeetBufferedStreamOptions";
  static constexpr bool default_all = true;
  static constexpr auto fields = field_list(field("left_ms", &T::left_ms), field("chunk_ms", &T::chunk_ms),
                                                 field("right_ms", &T::right_ms));
};

template <>
struct RecordDesc<vimse::MoonshineStreamingOptions> {
  using T = vimse::MoonshineStreamingOptions;
  static constexpr std::string_view name = "MoonshineStreamingOptions";
  static constexpr bool default_all = true;
  static constexpr auto fields = field_list(field("min_decode_interval_ms", &T::min_decode_interval_ms));
};

template <>
struct RecordDesc<vimse::VoxtralRealtimeStreamOptions> {
  using T = vimse::VoxtralRealtimeStreamOptions;
  static constexpr std::string_view name = "VoxtralRealtimeStreamOptions";
  static constexpr bool default_all = true;
  static constexpr auto fields = field_list(field("num_delay_tokens", &T::num_delay_tokens),
                                                 field("min_decode_interval_ms", &T::min_decode_interval_ms));
};

template <>
struct VariantDesc<vimse::StreamFamily> {
  static constexpr std::string_view name = "StreamFamily";
  static constexpr Tagging tagging = Tagging::External;
  static constexpr std::string_view tag = "";
  // Position decides here too: index 1 is ParakeetBufferedStreamOptions, so a chunk_ms of 500 is
  // written as {"ParakeetBuffered":{"left_ms":null,"chunk_ms":500,"right_ms":null}}. The names are
  // shorter than the type names and are part of the wire form. Swapping two of them would still
  // compile and would label one family's options as another's.
  static constexpr std::array<std::string_view, 4> names = {"ParakeetStream", "ParakeetBuffered",
                                                            "MoonshineStreaming", "VoxtralRealtime"};
};

template <>
struct RecordDesc<vimse::StreamOptions> {
  using T = vimse::StreamOptions;
  static constexpr std::string_view name = "StreamOptions";
  static constexpr bool default_all = true;
  static constexpr auto fields =
      field_list(field("commit_policy", &T::commit_policy),
                      field("stable_prefix_agreement_n", &T::stable_prefix_agreement_n), field("family", &T::family));
};

}  // namespace base::json
