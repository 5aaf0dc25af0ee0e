// Writes the feedback sounds among the resources at build time: for each theme a start and a stop
// sound, and the error sound, as 16-bit mono WAV files. Each is a few short tones with soft edges.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/pcm_wav.hpp"

namespace {

constexpr int kRate = 44100;

struct Note {
  double hz;
  double seconds;
};

// A plucked tone per note: a fast attack and an exponential fall, with a touch of its octave for a
// warmer timbre; `bright` adds the third harmonic.
std::vector<float> render(const std::vector<Note>& notes, double decay, double bright) {
  std::vector<float> out;
  for (const auto& n : notes) {
    const int count = static_cast<int>(n.seconds * kRate);
    for (int i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double attack = std::min(1.0, t / 0.004);
      const double release = std::min(1.0, (n.seconds - t) / 0.01);
      const double env = attack * release * std::exp(-decay * t);
      const double w = 2.0 * M_PI * n.hz * t;
      out.push_back(static_cast<float>(0.5 * env * (std::sin(w) + 0.25 * std::sin(2 * w) + bright * std::sin(3 * w))));
    }
  }
  return out;
}

bool write_wav(const std::filesystem::path& path, const std::vector<float>& samples) {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  const auto put16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const auto head =
      base::pcm16_wav_header(static_cast<std::uint32_t>(samples.size() * 2), static_cast<std::uint32_t>(kRate));
  f.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  for (float s : samples) {
    const double clamped = std::max(-1.0, std::min(1.0, static_cast<double>(s)));
    put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clamped * 32767.0))));
  }
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  struct Theme {
    const char* name;
    double decay;
    double bright;
    std::vector<Note> start;
  };
  const Theme themes[] = {
      {"marimba", 9.0, 0.0, {{523.25, 0.09}, {783.99, 0.16}}},
      {"pop", 22.0, 0.15, {{880.0, 0.06}, {1174.66, 0.08}}},
      {"myk", 5.0, 0.0, {{392.0, 0.12}, {587.33, 0.2}}},
  };
  for (const auto& t : themes) {
    std::vector<Note> stop(t.start.rbegin(), t.start.rend());
    if (!write_wav(dir / (std::string(t.name) + "_start.wav"), render(t.start, t.decay, t.bright)) ||
        !write_wav(dir / (std::string(t.name) + "_stop.wav"), render(stop, t.decay, t.bright)))
      return 1;
  }
  if (!write_wav(dir / "feil.wav", render({{311.13, 0.12}, {233.08, 0.22}}, 6.0, 0.1))) return 1;
  return 0;
}
