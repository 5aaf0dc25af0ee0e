/*
 * Collects keys, types and values in memory and lays them out as a metadata-only GGUF file. A
 * setter encodes its value to bytes at once and hands them to put, which keeps one entry per key;
 * text assignments and presets go through the same setters. bytes then joins a fixed header and
 * the entries in their stored order, and write passes that buffer to the atomic file writer.
 * Nothing reaches the disk before write, so keys can be set, replaced or removed freely until
 * then.
 */
#include "tools/gguf_writer.hpp"

#include "base/fs.hpp"

#include <cstdlib>
#include <cstring>

namespace transcribe::tools {

namespace {

// These numbers are GGUF's own ids for metadata value types and are written into the file as they
// stand, so they must not be renumbered or reordered to taste.
enum : std::uint32_t {
  kU8 = 0, kI8 = 1, kU16 = 2, kI16 = 3, kU32 = 4, kI32 = 5, kF32 = 6, kBool = 7, kString = 8, kArray = 9,
  kU64 = 10, kI64 = 11, kF64 = 12,
};

// Copies the value's bytes in host order. The width written is exactly sizeof(T), so callers whose
// argument has another type, such as a size_t length, name T explicitly to get the field width the
// format asks for.
template <class T>
void append(std::vector<std::uint8_t>& out, T value) {
  std::uint8_t b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));  // little-endian hosts only, as GGUF itself
  out.insert(out.end(), b, b + sizeof(T));
}

// A GGUF string is a 64-bit byte count followed by the bytes, with no terminator: "ab" takes 8 + 2
// = 10 bytes. Keys, string values and array items all use this form.
void append_string(std::vector<std::uint8_t>& out, std::string_view s) {
  append<std::uint64_t>(out, s.size());
  out.insert(out.end(), s.begin(), s.end());
}

template <class T>
std::vector<std::uint8_t> scalar(T value) {
  std::vector<std::uint8_t> out;
  append(out, value);
  return out;
}

}  // namespace

// Keeps keys unique by a linear search before adding. A replaced entry keeps its position but may
// change type, so type and payload are always stored together; a new key goes to the end.
void GgufWriter::put(std::string_view key, std::uint32_t type, std::vector<std::uint8_t> payload) {
  for (auto& e : entries_) {
    if (e.key == key) {
      e.type = type;
      e.payload = std::move(payload);
      return;
    }
  }
  entries_.push_back({std::string(key), type, std::move(payload)});
}

void GgufWriter::set_string(std::string_view key, std::string_view value) {
  std::vector<std::uint8_t> p;
  append_string(p, value);
  put(key, kString, std::move(p));
}
// A GGUF bool is one byte holding 0 or 1, hence the explicit uint8_t instead of the bytes of a C++
// bool.
void GgufWriter::set_bool(std::string_view key, bool value) { put(key, kBool, scalar<std::uint8_t>(value ? 1 : 0)); }
void GgufWriter::set_u8(std::string_view key, std::uint8_t value) { put(key, kU8, scalar(value)); }
void GgufWriter::set_i8(std::string_view key, std::int8_t value) { put(key, kI8, scalar(value)); }
void GgufWriter::set_u16(std::string_view key, std::uint16_t value) { put(key, kU16, scalar(value)); }
void GgufWriter::set_i16(std::string_view key, std::int16_t value) { put(key, kI16, scalar(value)); }
void GgufWriter::set_u32(std::string_view key, std::uint32_t value) { put(key, kU32, scalar(value)); }
void GgufWriter::set_i32(std::string_view key, std::int32_t value) { put(key, kI32, scalar(value)); }
void GgufWriter::set_u64(std::string_view key, std::uint64_t value) { put(key, kU64, scalar(value)); }
void GgufWriter::set_i64(std::string_view key, std::int64_t value) { put(key, kI64, scalar(value)); }
void GgufWriter::set_f32(std::string_view key, float value) { put(key, kF32, scalar(value)); }
void GgufWriter::set_f64(std::string_view key, double value) { put(key, kF64, scalar(value)); }

// An array payload starts with its element type and a 64-bit count, then the items back to back.
// {"nb", "en"} gives 4 + 8 + 2 * (8 + 2) = 32 bytes. An empty list is still written, with a count
// of 0.
void GgufWriter::set_strings(std::string_view key, const std::vector<std::string>& values) {
  std::vector<std::uint8_t> p;
  append<std::uint32_t>(p, kString);
  append<std::uint64_t>(p, values.size());
  for (const auto& v : values) append_string(p, v);
  put(key, kArray, std::move(p));
}

// Stopping at the first match is enough because put never stores a key twice; returning at once
// also avoids using the iterator that erase has invalidated. False means the key was not there.
bool GgufWriter::remove(std::string_view key) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// Splits the text into key, type and value, then calls the setter for that type. Each failure
// returns before a setter runs, so a refused assignment leaves the entries as they were.
bool GgufWriter::set_from_text(std::string_view a, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  // Only the first '=' and the first ':' after it separate the parts, so a value may contain both:
  // "a=str:b:c=d" sets a to "b:c=d". A key cannot contain '=' and cannot be empty.
  const auto eq = a.find('=');
  if (eq == std::string_view::npos || eq == 0) return fail("expected KEY=TYPE:VALUE");
  const auto key = a.substr(0, eq);
  const auto rest = a.substr(eq + 1);
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return fail("expected KEY=TYPE:VALUE");
  const auto type = rest.substr(0, colon);
  const auto value = rest.substr(colon + 1);

  if (type == "str") {
    set_string(key, value);
    return true;
  }
  if (type == "strs") {
    std::vector<std::string> items;
    // An empty value gives an empty list, and "a,,b" keeps its empty middle item. The loop ends
    // once nothing is left after a comma, so "a," gives just one item.
    for (std::string_view v = value; !v.empty();) {
      auto c = v.find(',');
      items.emplace_back(v.substr(0, c));
      if (c == std::string_view::npos) break;
      v = v.substr(c + 1);
    }
    set_strings(key, items);
    return true;
  }
  if (type == "bool") {
    if (value != "true" && value != "false") return fail("a bool is true or false");
    set_bool(key, value == "true");
    return true;
  }
  if (type == "f32" || type == "f64") {
    std::string s(value);
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use, so end must reach the end of the string;
    // "1.5x" is refused instead of being read as 1.5.
    if (s.empty() || end != s.c_str() + s.size()) return fail("not a number: " + s);
    if (type == "f32") set_f32(key, static_cast<float>(d));
    else set_f64(key, d);
    return true;
  }
  // Integers: parsed whole, then checked against the width.
  std::string s(value);
  // strtoull accepts a minus sign and wraps the result into a huge positive number, so a leading
  // '-' is noted here and makes unsigned types fail.
  const bool negative = !s.empty() && s[0] == '-';
  char* end = nullptr;
  // strtoll and strtoull report overflow through errno but never reset it, so an old error would
  // otherwise make a good number look bad.
  errno = 0;
  // The type has not been validated yet. Any unknown name passes through one of the two parsers
  // harmlessly, matches none of the tests below and ends at the "unknown type" message.
  const bool is_signed = type.size() > 1 && type[0] == 'i';
  const long long sv = is_signed ? std::strtoll(s.c_str(), &end, 10) : 0;
  const unsigned long long uv = is_signed || negative ? 0 : std::strtoull(s.c_str(), &end, 10);
  const bool parsed = !s.empty() && errno == 0 && end == s.c_str() + s.size() && (is_signed || !negative);
  // Both checks include parsed, so malformed text and out-of-range numbers fail alike: "256" as u8
  // parses but exceeds 0xFF, which gives "not a u8: 256". The comma expressions below run the void
  // setter and then yield true.
  auto in = [&](long long lo, long long hi) { return parsed && sv >= lo && sv <= hi; };
  auto upto = [&](unsigned long long hi) { return parsed && uv <= hi; };
  auto bad = [&] { return fail("not a " + std::string(type) + ": " + s); };
  if (type == "u8") return upto(0xFF) ? (set_u8(key, static_cast<std::uint8_t>(uv)), true) : bad();
  if (type == "i8") return in(-128, 127) ? (set_i8(key, static_cast<std::int8_t>(sv)), true) : bad();
  if (type == "u16") return upto(0xFFFF) ? (set_u16(key, static_cast<std::uint16_t>(uv)), true) : bad();
  if (type == "i16") return in(-32768, 32767) ? (set_i16(key, static_cast<std::int16_t>(sv)), true) : bad();
  if (type == "u32") return upto(0xFFFFFFFFull) ? (set_u32(key, static_cast<std::uint32_t>(uv)), true) : bad();
  if (type == "i32")
    return in(-2147483648LL, 2147483647LL) ? (set_i32(key, static_cast<std::int32_t>(sv)), true) : bad();
  // The 64-bit types need no range test, since errno has already caught anything wider.
  if (type == "u64") return parsed ? (set_u64(key, uv), true) : bad();
  if (type == "i64") return parsed ? (set_i64(key, sv), true) : bad();
  return fail("unknown type: " + std::string(type));
}

// The order of fields is fixed by the format: magic, version, tensor count, entry count, then key,
// type and payload per entry. With no entries the result is the 24-byte header; one u32 entry
// under a one-letter key adds 9 + 4 + 4 = 17 bytes.
std::vector<std::uint8_t> GgufWriter::bytes() const {
  std::vector<std::uint8_t> out = {'G', 'G', 'U', 'F'};
  append<std::uint32_t>(out, 3);
  append<std::uint64_t>(out, 0);  // no tensors
  append<std::uint64_t>(out, entries_.size());
  for (const auto& e : entries_) {
    append_string(out, e.key);
    append<std::uint32_t>(out, e.type);
    out.insert(out.end(), e.payload.begin(), e.payload.end());
  }
  return out;
}

bool GgufWriter::write(const std::string& path, std::string* error) const {
  // The buffer must stay alive through the call below, which only gets a view of it.
  const auto data = bytes();
  // The shared atomic writer: a temporary file of its own, so concurrent writers never mix.
  auto written = base::replace_file_atomically(
      path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!written) {
    if (error) *error = "cannot write " + path + ": " + written.error().message();
    return false;
  }
  return true;
}

// Adds to whatever the writer already holds: keys named by the preset are replaced and others
// stay. An unknown preset changes nothing.
bool apply_preset(GgufWriter& w, std::string_view preset) {
  if (preset == "tone" || preset == "tone-marks") {
    // The two tone presets differ only in name, variant and the kvisl.tone.marks flag; all other
    // keys are shared, so a change here reaches both.
    const bool marks = preset == "tone-marks";
    w.set_string("general.architecture", "whisper");
    w.set_string("general.name", marks ? "Kvisl tone test (marks)" : "Kvisl tone test");
    w.set_string("stt.variant", marks ? "tone-marks" : "tone");
    w.set_strings("general.languages", {"nb", "nn", "en"});
    w.set_bool("stt.capability.streaming", true);
    w.set_bool("stt.capability.translate", true);
    w.set_bool("stt.capability.lang_detect", true);
    w.set_bool("stt.capability.spec_decode", false);
    w.set_bool("stt.capability.initial_prompt", true);
    w.set_bool("stt.capability.long_form", true);
    w.set_bool("stt.capability.vocabulary", true);
    w.set_bool("stt.capability.diarize", false);
    w.set_strings("stt.translate_targets", {"en"});
    // The same figure as tone::kSampleRate, repeated as a literal because the tone table is not
    // included here; the two have to agree.
    w.set_u32("stt.sample_rate", 16000);
    w.set_u32("stt.max_timestamp_kind", 4);
    w.set_u64("stt.max_audio_ms", 3600000);
    w.set_string("kvisl.family", "tone");
    w.set_bool("kvisl.tone.marks", marks);
    return true;
  }
  if (preset == "sphinx-en-us") {
    // The recogniser's parts are at their default paths, so the file names none of them.
    w.set_string("general.architecture", "sphinx");
    w.set_string("general.name", "Kvisl English (sphinx)");
    w.set_string("stt.variant", "en-us");
    w.set_strings("general.languages", {"en"});
    w.set_bool("stt.capability.streaming", true);
    w.set_bool("stt.capability.translate", false);
    w.set_bool("stt.capability.lang_detect", false);
    w.set_bool("stt.capability.spec_decode", false);
    w.set_bool("stt.capability.initial_prompt", false);
    w.set_bool("stt.capability.long_form", true);
    w.set_bool("stt.capability.vocabulary", false);
    w.set_bool("stt.capability.diarize", false);
    w.set_u32("stt.sample_rate", 16000);
    w.set_u32("stt.max_timestamp_kind", 3);
    w.set_u64("stt.max_audio_ms", 0);
    w.set_string("kvisl.family", "sphinx");
    return true;
  }
  // This preset sets no stt.* keys and no languages, so applying it after another preset on the
  // same writer leaves those of the earlier one in place.
  if (preset == "vad") {
    w.set_string("general.architecture", "kvisl-vad");
    w.set_string("general.name", "Kvisl energy VAD");
    w.set_string("kvisl.family", "vad");
    w.set_u32("vad.sample_rate", 16000);
    w.set_u32("vad.frame_size", 512);
    w.set_f32("vad.center_db", -42.0f);
    w.set_f32("vad.slope_db", 3.0f);
    w.set_f32("vad.decay", 0.6f);
    return true;
  }
  return false;
}

}  // namespace transcribe::tools
