#pragma once
// The GGUF metadata the engine reads from a model file: the header and the typed key-values
// (GGUF versions 2 and 3). Tensor information and data are never read: our families need none.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace transcribe::engine {

// GGUF value type codes.
enum class GgufType : std::uint32_t {
  U8 = 0, I8 = 1, U16 = 2, I16 = 3, U32 = 4, I32 = 5, F32 = 6, Bool = 7, String = 8, Array = 9,
  U64 = 10, I64 = 11, F64 = 12,
};

struct GgufValue {
  GgufType type = GgufType::U8;
  std::uint64_t u = 0;  // unsigned integers and booleans
  std::int64_t i = 0;   // signed integers
  double f = 0;         // floats
  std::string s;        // strings
  GgufType elem_type = GgufType::U8;
  std::vector<GgufValue> items;  // arrays

  bool is_unsigned() const;
  bool is_signed() const;
  bool is_float() const { return type == GgufType::F32 || type == GgufType::F64; }
};

using GgufMetadata = std::map<std::string, GgufValue>;

enum class GgufStatus { Ok, NotFound, Unreadable, BadFormat };

struct GgufFile {
  GgufStatus status = GgufStatus::Ok;
  std::uint32_t version = 0;
  std::uint64_t tensor_count = 0;
  GgufMetadata kv;

  std::optional<std::string> string(const std::string& key) const;
  std::optional<std::uint64_t> unsigned_int(const std::string& key) const;  // non-negative integers
  std::optional<double> number(const std::string& key) const;               // any number
  // Booleans, and 8- or 32-bit integers (not zero = true).
  std::optional<bool> flag(const std::string& key) const;
  std::optional<std::vector<std::string>> strings(const std::string& key) const;
};

// Reads the metadata at the head of the file (at most 16 MiB of it).
GgufFile read_gguf(const std::string& path);
// The same over bytes already in memory.
GgufFile parse_gguf(const std::uint8_t* data, std::size_t size);

}  // namespace transcribe::engine
