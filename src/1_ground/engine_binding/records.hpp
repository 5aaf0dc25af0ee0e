/*
 * Plain value types hold what the engine reports, and the base::json specialisations after them
 * map each type to its wire form. A Transcript keeps segments, words and tokens as flat lists side
 * by side: a Segment or Word names its range in a finer list by first index and count, and Word
 * and Token point back by index. Whoever reorders or filters one list must therefore renumber the
 * others. OptionalF32 has its own Codec, since it uses NaN and not std::optional for an absent
 * number. A device's identity is built by device_key, kept in DeviceInfo::key and compared by
 * same_devices.
 */
#pragma once
// The engine's result records as they cross the worker protocol: what a loaded model is and can
// do, the compute devices, one run's transcript, and a stream's status and texts. Each record is
// declared once here with its JSON form: every key written in table order, absent optionals and
// non-finite floats as null; Transcript and its parts, StreamUpdate and StreamText read missing
// keys as their defaults, LoadedInfo, Capabilities and DeviceInfo refuse them.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace vimse {

// Serves both as a request (RunOptions::timestamps) and as a report (Transcript and Capabilities).
// From Segment to Token the kinds get finer. The defaults differ by use: Auto in a request and a
// Transcript, None in Capabilities.
enum class TimestampKind : std::uint8_t { None = 0, Auto = 1, Segment = 2, Word = 3, Token = 4 };

// Zero is Cpu, not Unknown, so DeviceInfo names Unknown explicitly as its default; a zero-filled
// value would claim to be a CPU.
enum class DeviceType : std::uint8_t { Cpu = 0, Gpu = 1, Igpu = 2, Accel = 3, Unknown = 4 };

// A 32-bit float that the engine may leave out: NaN then, null on the wire, and null reads as NaN.
struct OptionalF32 {
  // Starts as NaN, so a record whose number was never set says "left out" and not 0.
  float value = std::numeric_limits<float>::quiet_NaN();
  OptionalF32() = default;
  OptionalF32(float v) : value(v) {}  // NOLINT: used as the float it holds
  // An absent value converts to NaN without any warning: sums with it become NaN and every < or >
  // on it is false. Call is_nan() first where absence matters.
  operator float() const { return value; }
  // NaN is the one float that differs from itself. The test relies on IEEE comparison and would
  // stop working under compiler flags that assume there are no NaNs, such as -ffast-math.
  bool is_nan() const { return value != value; }
  // Two absent values count as equal, unlike plain floats. Without this the defaulted == of Token
  // and SpeakerSegment, and through them that of Transcript, would call a record with an absent p
  // unequal to its own copy.
  friend bool operator==(const OptionalF32& a, const OptionalF32& b) {
    return a.is_nan() ? b.is_nan() : a.value == b.value;
  }
};

// Its words are Transcript::words from first_word up to, but not including, first_word + n_words,
// and its tokens follow the same scheme. The indices count through the whole transcript: with two
// segments of four words each, the second has first_word 4 and n_words 4.
struct Segment {
  std::int64_t t0_ms = 0;
  std::int64_t t1_ms = 0;
  std::int32_t first_word = 0;
  std::int32_t n_words = 0;
  std::int32_t first_token = 0;
  std::int32_t n_tokens = 0;
  std::string text;
  std::int32_t speaker_id = 0;
  friend bool operator==(const Segment&, const Segment&) = default;
};

// Holds no index into the other lists and no text; time and speaker_id are what it has in common
// with a Segment.
struct SpeakerSegment {
  std::int64_t t0_ms = 0;
  std::int64_t t1_ms = 0;
  std::int32_t speaker_id = 0;
  OptionalF32 p;
  friend bool operator==(const SpeakerSegment&, const SpeakerSegment&) = default;
};

struct Word {
  std::int64_t t0_ms = 0;
  std::int64_t t1_ms = 0;
  std::int32_t seg_index = 0;
  // The token list can be empty while words are present, as after a run with TimestampKind::Word.
  // Check Transcript::tokens before following this range.
  std::int32_t first_token = 0;
  std::int32_t n_tokens = 0;
  std::string text;
  friend bool operator==(const Word&, const Word&) = default;
};

struct Token {
  std::int32_t id = 0;
  OptionalF32 p;
  std::int64_t t0_ms = 0;
  std::int64_t t1_ms = 0;
  std::int32_t seg_index = 0;
  // The default 0 is also a valid index, so an unset value cannot be told from a link to the first
  // word.
  std::int32_t word_index = 0;
  std::string text;
  friend bool operator==(const Token&, const Token&) = default;
};

// Plain floats that start at 0, not OptionalF32: a time that was never filled in looks the same as
// a time of zero.
struct Timings {
  float load_ms = 0;
  float mel_ms = 0;
  float encode_ms = 0;
  float decode_ms = 0;
  friend bool operator==(const Timings&, const Timings&) = default;
};

// A default-constructed Transcript is the empty result, which status_error uses as the placeholder
// partial result of a truncated run. Which lists are filled depends on the timestamp kind, so an
// empty list does not mean that text is empty.
struct Transcript {
  std::string text;
  std::string raw_text;
  std::optional<std::string> language;
  TimestampKind timestamp_kind = TimestampKind::Auto;
  std::vector<Segment> segments;
  std::vector<SpeakerSegment> speaker_segments;
  std::vector<Word> words;
  std::vector<Token> tokens;
  Timings timings;
  friend bool operator==(const Transcript&, const Transcript&) = default;
};

// The defaults describe a model that can do nothing. They serve code that builds the record; JSON
// with a missing key is refused and does not fall back on them.
struct Capabilities {
  std::int32_t native_sample_rate = 0;
  std::vector<std::string> languages;
  std::vector<std::string> translate_target_languages;
  TimestampKind max_timestamp_kind = TimestampKind::None;
  bool supports_language_detect = false;
  bool supports_translate = false;
  bool supports_streaming = false;
  bool supports_spec_decode = false;
  std::int64_t max_audio_ms = 0;
  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// Carries the Capabilities as a nested object, so a key missing in there makes the whole
// LoadedInfo unreadable.
struct LoadedInfo {
  std::string arch;
  std::string variant;
  std::string backend;
  std::string device;
  bool on_gpu = false;
  Capabilities capabilities;
  bool supports_initial_prompt = false;
  bool supports_long_form = false;
  bool supports_vocabulary = false;
  friend bool operator==(const LoadedInfo&, const LoadedInfo&) = default;
};

// key is stored, not worked out on demand: whoever changes kind, name or device_id must set it
// again with device_key, or same_devices compares an outdated identity.
struct DeviceInfo {
  std::string name;
  std::string description;
  std::string kind;
  DeviceType device_type = DeviceType::Unknown;
  std::optional<std::string> device_id;
  std::uint64_t memory_total = 0;
  // The position in the engine's own device list, not in a vector of these records. A device whose
  // query fails is left out without renumbering the next, so a list of one can hold index 1.
  // Absent when the device was not read from a list.
  std::optional<std::uint64_t> index;
  std::string key;  // the device identity (device_key)
  friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

// A stream's status after a feed or the finalize.
struct StreamUpdate {
  bool result_changed = false;
  bool is_final = false;
  std::int32_t revision = 0;
  std::int64_t input_received_ms = 0;
  std::int64_t audio_committed_ms = 0;
  std::int64_t buffered_ms = 0;
  // The two parts change independently. If either flag is set, the stream's text is worth fetching
  // again.
  bool committed_changed = false;
  bool tentative_changed = false;
  friend bool operator==(const StreamUpdate&, const StreamUpdate&) = default;
};

// A stream's current text: the whole, its committed part and its tentative part.
struct StreamText {
  // Not a bare concatenation: where both parts have text, a space stands between them, as in
  // committed "a b", tentative "c", full "a b c".
  std::string full;
  std::string committed;
  std::string tentative;
  friend bool operator==(const StreamText&, const StreamText&) = default;
};

// The device identity: the compact JSON array [kind, "id", id] for a device with an id, else
// [kind, "name", name].
std::string device_key(std::string_view kind, const std::optional<std::string>& device_id, std::string_view name);

// Two device lists name the same devices: same length, and position by position byte-equal keys
// and equal indexes.
bool same_devices(const std::vector<DeviceInfo>& a, const std::vector<DeviceInfo>& b);

}  // namespace vimse

namespace base::json {

// Must stay ahead of the record tables that use OptionalF32 fields: an explicit specialisation has
// to be declared before the first use that would instantiate the general template.
template <>
struct Codec<vimse::OptionalF32> {
  static constexpr std::string_view expecting = "f32";
  static Result<vimse::OptionalF32, Error> read(const Value& v, const Reader& r) {
    // Null is tested before the number check, which would otherwise reject it as a wrong type.
    // Strings, booleans, arrays and objects end in the invalid_type error.
    if (v.is_null()) return vimse::OptionalF32();
    if (!v.is_number()) return err(r.invalid_type(v, expecting));
    // JSON numbers are read as doubles and narrowed here, so 0.1 becomes the nearest 32-bit float.
    return vimse::OptionalF32(static_cast<float>(v.as_f64()));
  }
  // Needs no branch for NaN, as a non-finite float is written as null. NaN thus survives a round
  // trip, while an infinity comes back as NaN.
  static Value write(const vimse::OptionalF32& f) { return Value(f.value); }
};

template <>
struct EnumDesc<vimse::TimestampKind> {
  static constexpr std::string_view name = "TimestampKind";
  // Each enumerator is paired with its wire name. Both ends of the protocol must agree on the
  // names, and a new enumerator needs an entry here.
  static constexpr std::array variants = {
      variant(vimse::TimestampKind::None, "None"),       variant(vimse::TimestampKind::Auto, "Auto"),
      variant(vimse::TimestampKind::Segment, "Segment"), variant(vimse::TimestampKind::Word, "Word"),
      variant(vimse::TimestampKind::Token, "Token"),
  };
};

template <>
struct EnumDesc<vimse::DeviceType> {
  static constexpr std::string_view name = "DeviceType";
  static constexpr std::array variants = {
      variant(vimse::DeviceType::Cpu, "Cpu"),     variant(vimse::DeviceType::Gpu, "Gpu"),
      variant(vimse::DeviceType::Igpu, "Igpu"),   variant(vimse::DeviceType::Accel, "Accel"),
      variant(vimse::DeviceType::Unknown, "Unknown"),
  };
};

template <>
struct RecordDesc<vimse::Segment> {
  using T = vimse::Segment;
  static constexpr std::string_view name = "Segment";
  // A missing key keeps the member initialiser of Segment, so {} reads as Segment{}.
  static constexpr bool default_all = true;
  static constexpr auto fields =
      field_list(field("t0_ms", &T::t0_ms), field("t1_ms", &T::t1_ms), field("first_word", &T::first_word),
                      field("n_words", &T::n_words), field("first_token", &T::first_token),
                      field("n_tokens", &T::n_tokens), field("text", &T::text), field("speaker_id", &T::speaker_id));
};

template <>
struct RecordDesc<vimse::SpeakerSegment> {
  using T = vimse::SpeakerSegment;
  static constexpr std::string_view name = "SpeakerSegment";
  static constexpr bool default_all = true;
  // p goes through the OptionalF32 codec above: null here means that no value was given, not 0.
  static constexpr auto fields = field_list(field("t0_ms", &T::t0_ms), field("t1_ms", &T::t1_ms),
                                                 field("speaker_id", &T::speaker_id), field("p", &T::p));
};

template <>
struct RecordDesc<vimse::Word> {
  using T = vimse::Word;
  static constexpr std::string_view name = "Word";
  static constexpr bool default_all = true;
  static constexpr auto fields =
      field_list(field("t0_ms", &T::t0_ms), field("t1_ms", &T::t1_ms), field("seg_index", &T::seg_index),
                      field("first_token", &T::first_token), field("n_tokens", &T::n_tokens), field("text", &T::text));
};

template <>
struct RecordDesc<vimse::Token> {
  using T = vimse::Token;
  static constexpr std::string_view name = "Token";
  static constexpr bool default_all = true;
  static constexpr auto fields =
      field_list(field("id", &T::id), field("p", &T::p), field("t0_ms", &T::t0_ms), field("t1_ms", &T::t1_ms),
                      field("seg_index", &T::seg_index), field("word_index", &T::word_index), field("text", &T::text));
};

template <>
struct RecordDesc<vimse::Timings> {
  using T = vimse::Timings;
  static constexpr std::string_view name = "Timings";
  static constexpr bool default_all = true;
  static constexpr auto fields = field_list(field("load_ms", &T::load_ms), field("mel_ms", &T::mel_ms),
                                                 field("encode_ms", &T::encode_ms), field("decode_ms", &T::decode_ms));
};

template <>
struct RecordDesc<vimse::Transcript> {
  using T = vimse::Transcript;
  static constexpr std::string_view name = "Transcript";
  static constexpr bool default_all = true;
  // The lists are written in full, each element by its own table. A reader sees an absent language
  // as null and an empty list as [].
  static constexpr auto fields = field_list(
      field("text", &T::text), field("raw_text", &T::raw_text), field("language", &T::language),
      field("timestamp_kind", &T::timestamp_kind), field("segments", &T::segments),
      field("speaker_segments", &T::speaker_segments), field("words", &T::words), field("tokens", &T::tokens),
      field("timings", &T::timings));
};

template <>
struct RecordDesc<vimse::Capabilities> {
  using T = vimse::Capabilities;
  static constexpr std::string_view name = "Capabilities";
  // No default_all, so every key must be there. A peer that does not know a capability causes a
  // read error instead of a quiet "not supported".
  static constexpr auto fields = field_list(
      field("native_sample_rate", &T::native_sample_rate), field("languages", &T::languages),
      field("translate_target_languages", &T::translate_target_languages),
      field("max_timestamp_kind", &T::max_timestamp_kind),
      field("supports_language_detect", &T::supports_language_detect),
      field("supports_translate", &T::supports_translate), field("supports_streaming", &T::supports_streaming),
      field("supports_spec_decode", &T::supports_spec_decode), field("max_audio_ms", &T::max_audio_ms));
};

template <>
struct RecordDesc<vimse::LoadedInfo> {
  using T = vimse::LoadedInfo;
  static constexpr std::string_view name = "LoadedInfo";
  // Strict like Capabilities: a field added here is refused by a reader whenever the sender does
  // not write it yet, so both ends have to change together.
  static constexpr auto fields = field_list(
      field("arch", &T::arch), field("variant", &T::variant), field("backend", &T::backend),
      field("device", &T::device), field("on_gpu", &T::on_gpu), field("capabilities", &T::capabilities),
      field("supports_initial_prompt", &T::supports_initial_prompt),
      field("supports_long_form", &T::supports_long_form), field("supports_vocabulary", &T::supports_vocabulary));
};

template <>
struct RecordDesc<vimse::DeviceInfo> {
  using T = vimse::DeviceInfo;
  static constexpr std::string_view name = "DeviceInfo";
  // Strict as well, and an absent device_id or index does not break that rule: the writer still
  // puts the key there, with null as its value.
  static constexpr auto fields = field_list(
      field("name", &T::name), field("description", &T::description), field("kind", &T::kind),
      field("device_type", &T::device_type), field("device_id", &T::device_id),
      field("memory_total", &T::memory_total), field("index", &T::index), field("key", &T::key));
};

template <>
struct RecordDesc<vimse::StreamUpdate> {
  using T = vimse::StreamUpdate;
  static constexpr std::string_view name = "StreamUpdate";
  static constexpr bool default_all = true;
  // Lenient, unlike the device and model records: a missing flag reads as false and a missing
  // count as 0.
  static constexpr auto fields = field_list(
      field("result_changed", &T::result_changed), field("is_final", &T::is_final), field("revision", &T::revision),
      field("input_received_ms", &T::input_received_ms), field("audio_committed_ms", &T::audio_committed_ms),
      field("buffered_ms", &T::buffered_ms), field("committed_changed", &T::committed_changed),
      field("tentative_changed", &T::tentative_changed));
};

template <>
struct RecordDesc<vimse::StreamText> {
  using T = vimse::StreamText;
  static constexpr std::string_view name = "StreamText";
  static constexpr bool default_all = true;
  static constexpr auto fields =
      field_list(field("full", &T::full), field("committed", &T::committed), field("tentative", &T::tentative));
};

}  // namespace base::json
