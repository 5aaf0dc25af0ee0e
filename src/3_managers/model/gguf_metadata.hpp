#pragma once
// The few metadata keys of a GGUF model file that tell whether it is a speech model and fill its
// registry entry. Reading never fails: a missing, damaged or hostile file gives the empty record.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace vimse::model {

struct ModelMetadata {
  std::optional<std::string> name;          // "general.name"
  std::optional<std::string> architecture;  // "general.architecture"
  std::optional<std::string> variant;       // "stt.variant"
  std::optional<std::vector<std::string>> languages;  // "general.languages", every element a string
  std::optional<bool> streaming;    // "stt.capability.streaming"
  std::optional<bool> translate;    // "stt.capability.translate"
  std::optional<bool> lang_detect;  // "stt.capability.lang_detect"
  bool unrecognized_architecture = true;  // false only for a known speech architecture

  friend bool operator==(const ModelMetadata&, const ModelMetadata&) = default;
};

// Whether `architecture` is one of the speech architectures the engine runs (exact names).
bool is_speech_architecture(std::string_view architecture);

// Reads the metadata at the head of the file: 65,536 bytes first, read again with a larger buffer
// (up to 16 MiB) when the metadata goes on beyond what was read.
ModelMetadata read_gguf_metadata(const std::filesystem::path& path);

namespace gguf {

inline constexpr std::size_t kFirstBuffer = 65536;
inline constexpr std::size_t kMaxBuffer = 16 * 1024 * 1024;

// Why bytes did not parse: either they end too early (`needed` is the length they would have to
// have) or a limit was broken (`reason`).
struct ParseError {
  std::optional<std::uint64_t> needed;
  std::string reason;
};

// Parses the metadata at the start of `bytes`.
base::Result<ModelMetadata, ParseError> parse_metadata(std::span<const std::uint8_t> bytes);

}  // namespace gguf

}  // namespace vimse::model
