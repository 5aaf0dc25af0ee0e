#pragma once
// Writes GGUF v3 files holding metadata only (no tensors): the model files of our engine's
// families, for tests and for the application's bundled models.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace transcribe::tools {

class GgufWriter {
 public:
  // Setting a key again replaces its value in place.
  void set_string(std::string_view key, std::string_view value);
  void set_bool(std::string_view key, bool value);
  void set_u8(std::string_view key, std::uint8_t value);
  void set_i8(std::string_view key, std::int8_t value);
  void set_u16(std::string_view key, std::uint16_t value);
  void set_i16(std::string_view key, std::int16_t value);
  void set_u32(std::string_view key, std::uint32_t value);
  void set_i32(std::string_view key, std::int32_t value);
  void set_u64(std::string_view key, std::uint64_t value);
  void set_i64(std::string_view key, std::int64_t value);
  void set_f32(std::string_view key, float value);
  void set_f64(std::string_view key, double value);
  void set_strings(std::string_view key, const std::vector<std::string>& values);
  bool remove(std::string_view key);

  // "KEY=TYPE:VALUE" with TYPE one of str, bool, u8, i8, u16, i16, u32, i32, u64, i64, f32, f64,
  // strs (comma-separated); false with a reason when it cannot be read.
  bool set_from_text(std::string_view assignment, std::string* error);

  std::vector<std::uint8_t> bytes() const;
  bool write(const std::string& path, std::string* error) const;

 private:
  void put(std::string_view key, std::uint32_t type, std::vector<std::uint8_t> payload);
  struct Entry {
    std::string key;
    std::uint32_t type;
    std::vector<std::uint8_t> payload;
  };
  std::vector<Entry> entries_;
};

// The metadata of a preset: "tone" (plain words), "tone-marks" (punctuation and capitals kept,
// a punctuation partner) and "vad" (the energy voice activity detector). False when unknown.
bool apply_preset(GgufWriter& writer, std::string_view preset);

}  // namespace transcribe::tools
