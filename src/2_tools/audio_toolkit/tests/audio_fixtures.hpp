#pragma once
// Helpers for the toolkit's tests: a scratch folder per test, fixtures made at test time by the
// command-line tools (a test skips when a tool is missing), and a plain 16-bit WAV writer for any
// rate and channel count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/testing/scratch_dir.hpp"
#include "base/pcm_wav.hpp"

namespace audio_test {

namespace fs = std::filesystem;

inline bool have_tool(const std::string& name) {
  const std::string probe = "command -v " + name + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Runs a shell command with its output silenced; true when it succeeded.
inline bool run(const std::string& command) {
  const std::string quiet = command + " >/dev/null 2>&1";
  return std::system(quiet.c_str()) == 0;
}

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

#define REQUIRE_TOOLS(...)                                                   \
  do {                                                                       \
    for (const char* tool : {__VA_ARGS__}) {                                 \
      if (!::audio_test::have_tool(tool)) GTEST_SKIP() << tool << " is not installed"; \
    }                                                                        \
  } while (0)

class ScratchDir : public base::testing::ScratchDirTest {
 protected:
  ScratchDir() : ScratchDirTest("kvisl-audio", Named::BySuiteAndTest) {}
};

// A 16-bit integer PCM WAV file of interleaved samples.
inline void write_pcm16_wav(const fs::path& path, std::uint32_t rate, std::uint16_t channels,
                            const std::vector<std::int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  const auto head = base::pcm16_wav_header(data, rate, channels);
  out.write(reinterpret_cast<const char*>(head.data()), head.size());
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(data));
}

// Silence at 1 kHz in large FLAC frames: hours of audio in a few kilobytes, made in a moment
// (`duration` as ffmpeg reads it, "4:40:00"). Written to a file, its header states the length;
// written through a pipe, the header cannot be finished and states none.
inline bool make_long_silence(const fs::path& file, const std::string& duration, bool states_length) {
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i 'anullsrc=r=1000:cl=mono:nb_samples=16384' -t " +
                              duration + " -c:a flac -frame_size 16384 ";
  return run(states_length ? command + quoted(file) : "(" + command + "-f flac pipe:1 > " + quoted(file) + ")");
}

}  // namespace audio_test
