/*
 * Reads the head of a GGUF file into a map of typed values and answers typed lookups on it.
 * read_gguf loads the bytes and parse_gguf walks them with a Cursor, which checks each read
 * against the bytes left. Lookups give nullopt both for a missing key and for a type they don't
 * accept, so a caller that must tell these apart checks kv itself. The status has to be looked at
 * before the values are used.
 */
#include "engine/gguf.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace transcribe::engine {

namespace {

constexpr std::size_t kMaxHead = 16u << 20;
// This is more than read_gguf ever loads, so there the bytes left are the real limit; it counts
// only for larger buffers handed to parse_gguf.
constexpr std::uint64_t kMaxString = 64u << 20;
constexpr std::uint64_t kMaxArray = 16u << 20;
constexpr std::uint64_t kMaxEntries = 1000000;

class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool read(void* out, std::size_t n) {
    // pos_ never passes size_, so the subtraction cannot wrap, while pos_ + n could. With 10
    // bytes, position 8 and n = 4, 2 < 4 fails and nothing moves.
    if (size_ - pos_ < n) return false;
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  template <class T>
  bool get(T& out) {
    return read(&out, sizeof(T));  // the file is little-endian, as is every host we build for
  }
  bool string(std::string& out) {
    std::uint64_t len = 0;
    // A string is a 64-bit length followed by that many bytes, without a terminator. The length is
    // checked before it is narrowed or used to allocate.
    if (!get(len) || len > kMaxString || len > size_ - pos_) return false;
    out.assign(reinterpret_cast<const char*>(data_ + pos_), static_cast<std::size_t>(len));
    pos_ += static_cast<std::size_t>(len);
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Each type is widened into one of u, i, f or s, and the other fields keep their defaults. Readers
// must therefore pick the field by type: an I32 of -1 sits in i while u stays 0.
bool read_scalar(Cursor& c, GgufType type, GgufValue& v) {
  v.type = type;
  switch (type) {
    case GgufType::U8: { std::uint8_t x; if (!c.get(x)) return false; v.u = x; return true; }
    case GgufType::I8: { std::int8_t x; if (!c.get(x)) return false; v.i = x; return true; }
    case GgufType::U16: { std::uint16_t x; if (!c.get(x)) return false; v.u = x; return true; }
    case GgufType::I16: { std::int16_t x; if (!c.get(x)) return false; v.i = x; return true; }
    case GgufType::U32: { std::uint32_t x; if (!c.get(x)) return false; v.u = x; return true; }
    case GgufType::I32: { std::int32_t x; if (!c.get(x)) return false; v.i = x; return true; }
    case GgufType::F32: { float x; if (!c.get(x)) return false; v.f = x; return true; }
    case GgufType::Bool: { std::uint8_t x; if (!c.get(x)) return false; v.u = x != 0; return true; }
    case GgufType::String: return c.string(v.s);
    case GgufType::U64: { std::uint64_t x; if (!c.get(x)) return false; v.u = x; return true; }
    case GgufType::I64: { std::int64_t x; if (!c.get(x)) return false; v.i = x; return true; }
    case GgufType::F64: { double x; if (!c.get(x)) return false; v.f = x; return true; }
    case GgufType::Array: return false;
  }
  return false;
}

bool read_value(Cursor& c, std::uint32_t raw_type, GgufValue& v) {
  // Checked before the cast, so that the switch in read_scalar meets only named types.
  if (raw_type > 12) return false;
  auto type = static_cast<GgufType>(raw_type);
  if (type != GgufType::Array) return read_scalar(c, type, v);
  std::uint32_t elem = 0;
  std::uint64_t count = 0;
  if (!c.get(elem) || !c.get(count)) return false;
  // Arrays within arrays are refused, so parsing never recurses, however the file is built.
  if (elem > 12 || static_cast<GgufType>(elem) == GgufType::Array || count > kMaxArray) return false;
  v.type = GgufType::Array;
  v.elem_type = static_cast<GgufType>(elem);
  // The count comes from the file and may be far larger than its data. Reserving at most 1024
  // items means a short file that claims 16 million fails on a read before much memory is taken.
  v.items.reserve(static_cast<std::size_t>(count < 1024 ? count : 1024));
  for (std::uint64_t k = 0; k < count; ++k) {
    GgufValue item;
    if (!read_scalar(c, v.elem_type, item)) return false;
    v.items.push_back(std::move(item));
  }
  return true;
}

}  // namespace

bool GgufValue::is_unsigned() const {
  return type == GgufType::U8 || type == GgufType::U16 || type == GgufType::U32 || type == GgufType::U64;
}
bool GgufValue::is_signed() const {
  return type == GgufType::I8 || type == GgufType::I16 || type == GgufType::I32 || type == GgufType::I64;
}

std::optional<std::string> GgufFile::string(const std::string& key) const {
  auto it = kv.find(key);
  if (it == kv.end() || it->second.type != GgufType::String) return std::nullopt;
  return it->second.s;
}

std::optional<std::uint64_t> GgufFile::unsigned_int(const std::string& key) const {
  auto it = kv.find(key);
  if (it == kv.end()) return std::nullopt;
  const auto& v = it->second;
  if (v.is_unsigned()) return v.u;
  // Writers may store a count as a signed type: an I32 of 5 gives 5, one of -1 gives nullopt. A
  // Bool is neither signed nor unsigned here and gives nullopt too.
  if (v.is_signed() && v.i >= 0) return static_cast<std::uint64_t>(v.i);
  return std::nullopt;
}

std::optional<double> GgufFile::number(const std::string& key) const {
  auto it = kv.find(key);
  if (it == kv.end()) return std::nullopt;
  const auto& v = it->second;
  // A double holds integers exactly up to 2^53; larger ones may be rounded.
  if (v.is_unsigned()) return static_cast<double>(v.u);
  if (v.is_signed()) return static_cast<double>(v.i);
  if (v.is_float()) return v.f;
  return std::nullopt;
}

std::optional<bool> GgufFile::flag(const std::string& key) const {
  auto it = kv.find(key);
  if (it == kv.end()) return std::nullopt;
  const auto& v = it->second;
  switch (v.type) {
    case GgufType::Bool:
    case GgufType::U8:
    case GgufType::U32: return v.u != 0;
    case GgufType::I8:
    case GgufType::I32: return v.i != 0;
    default: return std::nullopt;
  }
}

std::optional<std::vector<std::string>> GgufFile::strings(const std::string& key) const {
  auto it = kv.find(key);
  // An empty array of strings passes and gives an empty list, not nullopt.
  if (it == kv.end() || it->second.type != GgufType::Array || it->second.elem_type != GgufType::String)
    return std::nullopt;
  std::vector<std::string> out;
  out.reserve(it->second.items.size());
  for (const auto& item : it->second.items) out.push_back(item.s);
  return out;
}

GgufFile parse_gguf(const std::uint8_t* data, std::size_t size) {
  GgufFile file;
  // Failure is the starting state, so each early return below reports it. Entries read before the
  // failure stay in kv.
  file.status = GgufStatus::BadFormat;
  Cursor c(data, size);
  char magic[4];
  std::uint64_t entries = 0;
  if (!c.read(magic, 4) || std::memcmp(magic, "GGUF", 4) != 0) return file;
  if (!c.get(file.version) || (file.version != 2 && file.version != 3)) return file;
  if (!c.get(file.tensor_count) || !c.get(entries) || entries > kMaxEntries) return file;
  for (std::uint64_t k = 0; k < entries; ++k) {
    std::string key;
    std::uint32_t type = 0;
    GgufValue value;
    if (!c.string(key) || !c.get(type) || !read_value(c, type, value)) return file;
    // When a key occurs twice, the later value replaces the earlier one.
    file.kv[key] = std::move(value);
  }
  file.status = GgufStatus::Ok;
  return file;
}

GgufFile read_gguf(const std::string& path) {
  GgufFile fail;
  // The "e" is a glibc extension that opens the file close-on-exec, so programs started by this
  // process don't inherit it.
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) {
    // errno is read before any other library call can change it. ENOTDIR means that a parent in
    // the path is not a folder.
    fail.status = (errno == ENOENT || errno == ENOTDIR) ? GgufStatus::NotFound : GgufStatus::Unreadable;
    return fail;
  }
  std::vector<std::uint8_t> head;
  std::uint8_t chunk[65536];
  bool read_error = false;
  // The limit is 256 full chunks. Metadata that runs past it is cut off, and the parser then
  // reports BadFormat.
  while (head.size() < kMaxHead) {
    std::size_t want = std::min(sizeof chunk, kMaxHead - head.size());
    std::size_t got = std::fread(chunk, 1, want, f);
    head.insert(head.end(), chunk, chunk + got);
    // A short read means end of file or an error, and only ferror tells which. It must be asked
    // before fclose.
    if (got < want) {
      read_error = std::ferror(f) != 0;
      break;
    }
  }
  std::fclose(f);
  if (read_error) {
    // A folder opens on Linux but cannot be read: it is no model file.
    fail.status = GgufStatus::Unreadable;
    return fail;
  }
  return parse_gguf(head.data(), head.size());
}

}  // namespace transcribe::engine
