/*
 * Reads the two tracks of a meeting from disk and mixes them into blocks of float samples.
 * open_meeting_audio opens what it can and leaves an unreadable track null; read_mixed_block then
 * reads both tracks by the same amount per call, which keeps them aligned in time. Each track
 * holds its own file position and a count of samples left, so blocks come strictly in order and
 * cannot be read again.
 */
#include "3_managers/transcription/meeting/meeting_audio.hpp"

#include <algorithm>
#include <fstream>

#include <fmt/core.h>

#include "2_tools/audio_toolkit/audio/wav.hpp"

namespace vimse::meeting {

namespace {

constexpr std::size_t kBlockSamples = 960'000;  // 60 s

class WavTrack final : public MeetingTrack {
 public:
  WavTrack(std::ifstream in, std::uint64_t samples) : in_(std::move(in)), left_(samples), samples_(samples) {}

  std::vector<std::int16_t> read(std::size_t max) override {
    // The smaller value is taken in 64 bits before narrowing, so a long track's count is not cut
    // off where size_t is smaller.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(max, left_));
    std::vector<std::int16_t> out(n, 0);
    if (n == 0) return out;
    std::vector<char> bytes(n * 2, 0);
    in_.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A sample the file does not hold (cut short) counts as silence.
    const auto got = static_cast<std::size_t>(std::max<std::streamsize>(in_.gcount(), 0));
    if (got < bytes.size()) failed_ = true;
    // Builds little-endian samples: bytes 34 12 (hex) give 0x1234, and FF FF gives -1. Going
    // through unsigned char keeps a high byte value from spreading its sign. A lone last byte is
    // ignored: 5 bytes give 2 samples.
    for (std::size_t i = 0; i + 1 < got; i += 2)
      out[i / 2] = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i])) |
                                             static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    // Lowered by the samples asked for, not those found, so a track cut short still yields its
    // full announced length.
    left_ -= n;
    return out;
  }
  std::uint64_t samples() const override { return samples_; }
  bool failed() const override { return failed_; }

 private:
  std::ifstream in_;
  std::uint64_t left_;
  std::uint64_t samples_;
  bool failed_ = false;
};

}  // namespace

base::Result<std::unique_ptr<MeetingTrack>, std::string> open_wav_track(const std::filesystem::path& path) {
  auto place = audio_toolkit::locate_wav_data(path);
  if (!place) return base::err(std::move(place).error());
  const audio_toolkit::WavSampleInfo& info = place->info;
  if (info.sample_rate != 16000 || info.channels != 1 || info.bits_per_sample != 16 ||
      info.sample_format != audio_toolkit::WavSampleFormat::Int)
    return base::err(fmt::format("{} is not 16 kHz mono 16-bit audio", path.string()));
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::err(fmt::format("cannot open {}", path.string()));
  // A track whose recording ended without its close carries the sizes of its last header refresh
  // (none in its first seconds), so the header may say 0, less or, cut short, more than the file
  // holds. The data chunk is a track's last: its audio is the rest of the file.
  in.seekg(static_cast<std::streamoff>(place->offset), std::ios::beg);
  if (!in) return base::err(fmt::format("cannot read {}", path.string()));
  // Two bytes make a sample, so an odd byte at the end is not counted.
  return std::unique_ptr<MeetingTrack>(std::make_unique<WavTrack>(std::move(in), place->bytes_to_end / 2));
}

base::Result<OpenedMeetingAudio, std::string> open_meeting_audio(const std::filesystem::path& microphone,
                                                                 const std::filesystem::path& system) {
  OpenedMeetingAudio opened;
  auto mic = open_wav_track(microphone);
  auto sys = open_wav_track(system);
  if (!mic && !sys) return base::err(fmt::format("{}; {}", mic.error(), sys.error()));
  if (mic) opened.reader.microphone = std::move(*mic);
  if (sys) opened.reader.system = std::move(*sys);
  for (const auto* t : {opened.reader.microphone.get(), opened.reader.system.get()})
    if (t) opened.total_samples = std::max(opened.total_samples, t->samples());
  return opened;
}

// Tracks of 100 s and 70 s give a block of 60 s, then one of 40 s with only its first 10 s mixed,
// then none.
std::optional<std::vector<float>> read_mixed_block(MeetingAudioReader& reader) {
  auto floats = [](MeetingTrack* track) {
    std::vector<float> out;
    if (!track) return out;
    for (std::int16_t s : track->read(kBlockSamples)) out.push_back(static_cast<float>(s) / 32767.0f);
    return out;
  };
  std::vector<float> a = floats(reader.microphone.get());
  std::vector<float> b = floats(reader.system.get());
  if (a.empty() && b.empty()) return std::nullopt;
  // After the swap `a` is the longer block, so the loop stays within both and the tail of `a` is
  // kept.
  if (a.size() < b.size()) std::swap(a, b);
  for (std::size_t i = 0; i < b.size(); ++i) a[i] = std::clamp(a[i] + b[i], -1.0f, 1.0f);
  return a;
}

}  // namespace vimse::meeting
