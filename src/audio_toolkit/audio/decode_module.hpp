#pragma once
// The seam between the application and its file decoding module (decode_ffmpeg.cpp): the module's
// file name and its one entry point, which both sides build from this header.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "result.hpp"

namespace vimse::audio_toolkit {

// Found like the engine library, through the executable's run path.
inline constexpr const char* kDecodeModuleFile = "libkvisla_audio_decode.so";
inline constexpr const char* kDecodeModuleEntry = "kvisla_decode_audio_file";

// decode_audio_file's work, as decode.hpp describes it; the answer goes to `out`.
using DecodeModuleEntry = void (*)(const std::filesystem::path& path, std::uint64_t max_samples,
                                   base::Result<std::vector<float>, std::string>& out);

}  // namespace vimse::audio_toolkit
