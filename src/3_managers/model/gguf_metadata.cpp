#include "3_managers/model/gguf_metadata.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/unicode.hpp"
#include "base/unique_fd.hpp"

namespace vimse::model {

namespace {

constexpr std::array<std::string_view, 22> kSpeechArchitectures = {
    "moss",       "cohere",     "canary",      "gigaam",      "medasr",       "whisper",
    "voxtral",    "granite",    "parakeet",    "qwen3_asr",   "moonshine",    "cohere_asr",
    "sensevoice", "sortformer", "canary_qwen", "granite_nar", "funasr_nano",  "granite5_ctc",
    "granite_speech", "voxtral_realtime", "granite_speech_nar", "moonshine_streaming",
};

// The wanted keys, in the order of their slots.
enum Slot : std::size_t { kArchitecture, kName, kVariant, kLanguages, kStreaming, kTranslate, kLangDetect, kSlots };
constexpr std::array<std::string_view, kSlots> kWantedKeys = {
    "general.architecture",     "general.name",             "stt.variant",
    "general.languages",        "stt.capability.streaming", "stt.capability.translate",
    "stt.capability.lang_detect",
};

constexpr std::uint32_t kMagic = 0x46554747;  // "GGUF" read little-endian
constexpr std::uint64_t kMaxEntries = 1'000'000;
constexpr std::uint64_t kMaxString = 64ull * 1024 * 1024;
constexpr std::uint64_t kMaxArray = 16ull * 1024 * 1024;
constexpr std::uint64_t kMaxStoredArray = 4096;
constexpr std::size_t kStoredArrayReserve = 1024;

enum Type : std::uint32_t {
  kU8 = 0, kI8 = 1, kU16 = 2, kI16 = 3, kU32 = 4, kI32 = 5, kF32 = 6, kBool = 7,
  kString = 8, kArray = 9, kU64 = 10, kI64 = 11, kF64 = 12, kTypeCount = 13,
};

// Size of a fixed-size value; 0 for strings and arrays.
constexpr std::uint64_t fixed_size(std::uint32_t type) {
  switch (type) {
    case kU8: case kI8: case kBool: return 1;
    case kU16: case kI16: return 2;
    case kU32: case kI32: case kF32: return 4;
    case kU64: case kI64: case kF64: return 8;
    default: return 0;
  }
}

// A value of a wanted key. Integers keep their bits in `bits`; the type says how to read them.
struct Value {
  std::uint32_t type = kU8;
  std::uint64_t bits = 0;
  std::string text;
  std::vector<Value> items;
};

using gguf::ParseError;
template <class T>
using Parsed = base::Result<T, ParseError>;

ParseError fail(std::string reason) { return ParseError{std::nullopt, std::move(reason)}; }

class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> data) : data_(data) {}

  // Makes sure n more bytes are there, or says how many the data would need.
  Parsed<void> need(std::uint64_t n) const {
    if (n > UINT64_MAX - pos_) return base::err(fail("length overflow"));
    if (pos_ + n > data_.size()) return base::err(ParseError{pos_ + n, {}});
    return {};
  }
  Parsed<std::uint64_t> uint(std::uint64_t width) {
    TRY_VOID(need(width));
    std::uint64_t v = 0;
    for (std::uint64_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += width;
    return v;
  }
  Parsed<std::uint32_t> u32() { return static_cast<std::uint32_t>(TRY(uint(4))); }
  Parsed<std::uint64_t> u64() { return uint(8); }
  Parsed<void> skip(std::uint64_t n) {
    TRY_VOID(need(n));
    pos_ += n;
    return {};
  }
  // A GGUF string's raw bytes, valid while the data is.
  Parsed<std::string_view> string() {
    const std::uint64_t len = TRY(u64());
    if (len > kMaxString) return base::err(fail("string length too large"));
    TRY_VOID(need(len));
    std::string_view s(reinterpret_cast<const char*>(data_.data()) + pos_, len);
    pos_ += len;
    return s;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::uint64_t pos_ = 0;
};

// The element type and count of an array, after the checks every array gets.
Parsed<std::pair<std::uint32_t, std::uint64_t>> array_header(Cursor& in) {
  const std::uint32_t elem = TRY(in.u32());
  const std::uint64_t count = TRY(in.u64());
  if (elem == kArray) return base::err(fail("nested arrays are not allowed"));
  if (count > kMaxArray) return base::err(fail("array length too large"));
  return std::pair{elem, count};
}

Parsed<void> skip_value(Cursor& in, std::uint32_t type) {
  if (type >= kTypeCount) return base::err(fail("unknown value type"));
  if (type == kString) {
    TRY(in.string());
    return {};
  }
  if (type != kArray) return in.skip(fixed_size(type));
  const auto [elem, count] = TRY(array_header(in));
  if (elem >= kTypeCount) return base::err(fail("unknown array element type"));
  if (elem == kString) {
    // Vocabularies are large string arrays: skip them by their lengths, never decode them.
    for (std::uint64_t i = 0; i < count; ++i) TRY(in.string());
    return {};
  }
  const std::uint64_t size = fixed_size(elem);
  if (count != 0 && size > UINT64_MAX / count) return base::err(fail("length overflow"));
  return in.skip(size * count);
}

Parsed<Value> read_value(Cursor& in, std::uint32_t type) {
  if (type >= kTypeCount) return base::err(fail("unknown value type"));
  Value v;
  v.type = type;
  if (type == kString) {
    v.text = base::unicode::from_utf8_lossy(TRY(in.string()));
  } else if (type == kArray) {
    const auto [elem, count] = TRY(array_header(in));
    if (count > kMaxStoredArray) return base::err(fail("stored array length too large"));
    v.items.reserve(std::min<std::uint64_t>(count, kStoredArrayReserve));
    for (std::uint64_t i = 0; i < count; ++i) v.items.push_back(TRY(read_value(in, elem)));
  } else {
    v.bits = TRY(in.uint(fixed_size(type)));
  }
  return v;
}

std::optional<std::string> as_string(const std::optional<Value>& v) {
  if (!v || v->type != kString) return std::nullopt;
  return v->text;
}

std::optional<std::vector<std::string>> as_strings(const std::optional<Value>& v) {
  if (!v || v->type != kArray) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(v->items.size());
  for (const Value& item : v->items) {
    if (item.type != kString) return std::nullopt;
    out.push_back(item.text);
  }
  return out;
}

// Booleans and 8- or 32-bit integers; not zero is true.
std::optional<bool> as_flag(const std::optional<Value>& v) {
  if (!v) return std::nullopt;
  switch (v->type) {
    case kBool: case kU8: case kI8: case kU32: case kI32: return v->bits != 0;
    default: return std::nullopt;
  }
}

// Reads from the start of the file until `buffer` is full or the file ends; the count read, or
// none on an error other than an interrupted read.
std::optional<std::size_t> read_head(const std::filesystem::path& path, std::vector<std::uint8_t>& buffer) {
  // Only a regular file is read: a FIFO or a device put where a model was found would hold the
  // read or never end it. O_NONBLOCK keeps a FIFO from holding the open.
  const base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = ::read(file.get(), buffer.data() + got, buffer.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

bool is_speech_architecture(std::string_view architecture) {
  return std::find(kSpeechArchitectures.begin(), kSpeechArchitectures.end(), architecture) !=
         kSpeechArchitectures.end();
}

namespace gguf {

base::Result<ModelMetadata, ParseError> parse_metadata(std::span<const std::uint8_t> bytes) {
  Cursor in(bytes);
  if (TRY(in.u32()) != kMagic) return base::err(fail("not a GGUF file"));
  const std::uint32_t version = TRY(in.u32());
  if (version != 2 && version != 3) return base::err(fail("unsupported version"));
  TRY(in.u64());  // tensor count
  const std::uint64_t entries = TRY(in.u64());
  if (entries > kMaxEntries) return base::err(fail("too many metadata entries"));

  std::array<std::optional<Value>, kSlots> found;
  std::size_t stored = 0;
  for (std::uint64_t i = 0; i < entries && stored < kSlots; ++i) {
    const std::string_view key = TRY(in.string());
    const std::uint32_t type = TRY(in.u32());
    const auto wanted = std::find(kWantedKeys.begin(), kWantedKeys.end(), key);
    if (wanted == kWantedKeys.end()) {
      TRY_VOID(skip_value(in, type));
      continue;
    }
    auto& slot = found[static_cast<std::size_t>(wanted - kWantedKeys.begin())];
    if (!slot) ++stored;
    slot = TRY(read_value(in, type));
  }

  ModelMetadata meta;
  meta.architecture = as_string(found[kArchitecture]);
  meta.name = as_string(found[kName]);
  meta.variant = as_string(found[kVariant]);
  meta.languages = as_strings(found[kLanguages]);
  meta.streaming = as_flag(found[kStreaming]);
  meta.translate = as_flag(found[kTranslate]);
  meta.lang_detect = as_flag(found[kLangDetect]);
  meta.unrecognized_architecture = !meta.architecture || !is_speech_architecture(*meta.architecture);
  return meta;
}

}  // namespace gguf

ModelMetadata read_gguf_metadata(const std::filesystem::path& path) {
  std::vector<std::uint8_t> buffer(gguf::kFirstBuffer);
  for (;;) {
    const std::optional<std::size_t> got = read_head(path, buffer);
    if (!got) return {};
    auto parsed = gguf::parse_metadata(std::span(buffer.data(), *got));
    if (parsed) return std::move(*parsed);
    const auto& needed = parsed.error().needed;
    // Only metadata that goes on past a full buffer is worth a larger read.
    if (!needed || *got < buffer.size() || buffer.size() >= gguf::kMaxBuffer) return {};
    const std::uint64_t grown = std::max<std::uint64_t>(2 * buffer.size(), *needed);
    buffer.assign(static_cast<std::size_t>(std::min<std::uint64_t>(grown, gguf::kMaxBuffer)), 0);
  }
}

}  // namespace vimse::model
