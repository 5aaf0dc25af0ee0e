#pragma once
// The seam between the application and its file decoding module (decode_ffmpeg.cpp): the module's
// file name, its one entry point, and what the application lends it (its log and three helpers),
// so that the module needs nothing of the executable's own symbols.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vimse::audio_toolkit {

// Opened from the program's own folder (base/module.hpp).
inline constexpr const char* kDecodeModuleFile = "libkvisla_audio_decode.so";
inline constexpr const char* kDecodeModuleEntry = "kvisla_decode_audio_file";
inline constexpr const char* kDecodeModuleLend = "kvisla_decode_lend_host";

struct DecodeModuleHost {
  // The log of decode_audio_file's target; levels as base::log's (1 error .. 5 trace).
  bool (*log_wanted)(int level);
  void (*log)(int level, std::string_view message);
  std::string (*os_error_text)(int code);
  std::optional<std::string> (*extension_hint)(std::string_view file_name);
  std::string (*too_long_to_transcribe_text)(std::uint64_t stated_samples, std::uint64_t max_samples);
};

// Lends the module the host, once, as the module is loaded and before any file is decoded: the
// decodes run side by side and only read it.
using DecodeModuleLend = void (*)(const DecodeModuleHost& host);
// decode_audio_file's work, as decode.hpp describes it; the answer goes to `out`.
// The file is the caller's open descriptor `fd`; `name` only names it.
struct DecodeWatch;
using DecodeModuleEntry = void (*)(int fd, const std::filesystem::path& name, const DecodeWatch& watch,
                                   std::uint64_t max_samples, base::Result<std::vector<float>, std::string>& out);

}  // namespace vimse::audio_toolkit
