/*
 * Writes recordings as 16-bit PCM WAV files and reads WAV files back as samples, as header facts
 * or as the place of their data. Every reader goes through read_layout, which walks the chunks to
 * the data; those that need 16-bit integer samples add the checks of read_header. Sizes come from
 * what the file really holds, so a header that claims too much does not mislead the readers.
 * Writing puts the sizes in last. Failures come back as error text, and the file handle closes
 * itself on each early return.
 */
#include "2_tools/audio_toolkit/audio/wav.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/core.h>

#include "2_tools/audio_toolkit/audio/decode.hpp"
#include "base/pcm_wav.hpp"
#include "base/debug_fmt.hpp"
#include "base/log.hpp"

namespace vimse::audio_toolkit {

namespace {

constexpr std::string_view kWavLogTarget = "vimse_app_lib::audio_toolkit::audio::utils";
// Must stay even: the loops below fill and empty the buffer in whole two-byte samples.
constexpr std::size_t kBufferSize = 8192;

// The result of fclose is dropped here, which is why save_wav_file closes its file itself on
// success.
struct WavFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using WavFile = std::unique_ptr<std::FILE, WavFileCloser>;

// WAV numbers are stored low byte first, written here byte by byte so that the machine's own order
// does not matter.
void put_u16(unsigned char* at, std::uint16_t v) {
  at[0] = static_cast<unsigned char>(v & 0xFF);
  at[1] = static_cast<unsigned char>(v >> 8);
}

std::uint16_t get_u16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t get_u32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

std::int16_t to_pcm16(float x) {
  if (std::isnan(x)) return 0;
  float v = x * 32767.0f;
  v = std::max(v, -32768.0f);
  v = std::min(v, 32767.0f);
  return static_cast<std::int16_t>(v);  // truncates toward zero
}

// A short write is an error. EIO stands in when the library left no error code.
base::Result<void, std::string> write_all(std::FILE* f, const void* data, std::size_t size) {
  if (std::fwrite(data, 1, size, f) != size) return base::err(base::os_error_text(errno ? errno : EIO));
  return {};
}

base::Result<void, std::string> flush(std::FILE* f) {
  if (std::fflush(f) != 0) return base::err(base::os_error_text(errno ? errno : EIO));
  return {};
}

// Where a file's samples lie and what they are, from its header.
struct WavLayout {
  WavSampleInfo info;
  // Bytes per frame as the header states them; read_layout does not check them, read_header does.
  std::uint16_t block_align = 0;
  // The size claimed by the data chunk, cut to the bytes the file holds after data_start.
  std::uint32_t data_size = 0;
  std::uint64_t data_start = 0;
  // Everything from data_start to the end of the file, so it can exceed data_size when other
  // chunks follow or the header says too little.
  std::uint64_t bytes_to_end = 0;
};

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Reads up to the start of the data chunk; the format chunk must come before it. Integer PCM,
// float and the extensible form of either are understood.
base::Result<WavLayout, std::string> read_layout(std::FILE* f) {
  unsigned char riff[12];
  if (std::fread(riff, 1, sizeof riff, f) != sizeof riff) return base::err(std::string("not a WAV file: too short"));
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return base::err(std::string("not a WAV file: no RIFF WAVE header"));
  }

  WavLayout layout;
  bool have_format = false;
  // Each pass begins at a chunk header. The loop ends only by returning, at the data chunk or with
  // an error; a file that runs out ends in the short read below.
  for (;;) {
    unsigned char chunk[8];
    if (std::fread(chunk, 1, sizeof chunk, f) != sizeof chunk) {
      return base::err(std::string("not a WAV file: no data chunk"));
    }
    std::uint32_t size = get_u32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt_bytes[16];
      // The claimed size is checked before reading, so the format fields cannot be taken from the
      // next chunk.
      if (size < sizeof fmt_bytes || std::fread(fmt_bytes, 1, sizeof fmt_bytes, f) != sizeof fmt_bytes) {
        return base::err(std::string("not a WAV file: short format chunk"));
      }
      // From here size is what is still unread of the chunk, so that the skip at the bottom lands
      // on the next one. A 40-byte extensible chunk loses 16 and then 10, and 14 are skipped. Both
      // amounts are even, so the padding test still sees the right parity.
      size -= sizeof fmt_bytes;
      std::uint16_t format = get_u16(fmt_bytes);
      if (format == kFormatExtensible) {
        // cbSize, valid bits and channel mask come before the sub-format, whose first two bytes
        // are the plain format code.
        unsigned char ext[10];
        if (size < sizeof ext || std::fread(ext, 1, sizeof ext, f) != sizeof ext) {
          return base::err(std::string("not a WAV file: short extensible format chunk"));
        }
        size -= sizeof ext;
        format = get_u16(ext + 8);
      }
      if (format != kFormatPcm && format != kFormatFloat) {
        return base::err(fmt::format("unsupported WAV format {}", format));
      }
      layout.info.sample_format = format == kFormatPcm ? WavSampleFormat::Int : WavSampleFormat::Float;
      layout.info.channels = get_u16(fmt_bytes + 2);
      layout.info.sample_rate = get_u32(fmt_bytes + 4);
      layout.block_align = get_u16(fmt_bytes + 12);
      layout.info.bits_per_sample = get_u16(fmt_bytes + 14);
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // Without the format the data's sample type would be unknown, so the order of the two chunks
      // is enforced.
      if (!have_format) return base::err(std::string("not a WAV file: data before the format"));
      // The data is what the file holds, whatever its header claims.
      const long data_start = std::ftell(f);
      // The stream now stands at the first data byte. It goes to the end to measure the file and
      // must come back, because read_pcm16 reads on from here.
      if (data_start < 0 || std::fseek(f, 0, SEEK_END) != 0) return base::err(base::os_error_text(errno));
      const long file_end = std::ftell(f);
      if (file_end < 0 || std::fseek(f, data_start, SEEK_SET) != 0) return base::err(base::os_error_text(errno));
      const auto held = static_cast<std::uint64_t>(file_end - data_start);
      layout.data_start = static_cast<std::uint64_t>(data_start);
      layout.bytes_to_end = held;
      // A chunk that claims 4000 bytes in a file with 1000 left gives 1000; one that claims 0
      // gives 0, and only bytes_to_end tells what follows.
      layout.data_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, held));
      layout.info.data_bytes = layout.data_size;
      return layout;
    }
    // Chunks are padded to an even size.
    const long skip = static_cast<long>(size) + static_cast<long>(size & 1);
    // Seeking past the end of a file succeeds, so a chunk with an overlong size shows up as a
    // missing data chunk on the next pass.
    if (std::fseek(f, skip, SEEK_CUR) != 0) return base::err(base::os_error_text(errno));
  }
}

// The layout of a 16-bit integer PCM file; any other format is refused.
base::Result<WavLayout, std::string> read_header(std::FILE* f) {
  const WavLayout layout = TRY(read_layout(f));
  const WavSampleInfo& info = layout.info;
  // Callers rely on this: with two bytes per channel and no padding, bytes / 2 is the number of
  // samples, and a channel count above zero keeps the frame size in read_pcm16 from being a zero
  // divisor.
  if (info.sample_format != WavSampleFormat::Int || info.bits_per_sample != 16 || info.channels == 0 ||
      layout.block_align != info.channels * 2) {
    return base::err(fmt::format("unsupported WAV format {} with {} bits",
                                 info.sample_format == WavSampleFormat::Int ? kFormatPcm : kFormatFloat,
                                 info.bits_per_sample));
  }
  return layout;
}

struct Pcm16Audio {
  WavSampleInfo info;
  std::vector<std::int16_t> samples;
};

// A 16-bit integer PCM file's samples, interleaved by channel.
base::Result<Pcm16Audio, std::string> read_pcm16(const std::filesystem::path& path, std::uint64_t max_samples) {
  WavFile f(std::fopen(path.c_str(), "rbe"));
  if (!f) return base::err(base::os_error_text(errno));
  const WavLayout layout = TRY(read_header(f.get()));
  // Refused before the reserve below, so an overlong file costs no memory for its samples.
  if (auto refused = wav_length_refusal(layout.info, max_samples)) return base::err(std::move(*refused));

  Pcm16Audio audio;
  audio.info = layout.info;
  // Whole frames only: a stray odd byte at the end is no sample.
  const std::size_t frame_bytes = 2u * layout.info.channels;
  // Ten bytes of stereo are 10 / 4 = 2 whole frames, or 4 samples; the last two bytes are left
  // out.
  const std::size_t count = layout.data_size / frame_bytes * layout.info.channels;
  audio.samples.reserve(count);
  std::array<unsigned char, kBufferSize> buffer;
  std::size_t left = count * 2;
  while (left > 0) {
    const std::size_t want = std::min(left, buffer.size());
    // The size was measured when the header was read, so a short read means a read error or a file
    // that has become shorter since.
    if (std::fread(buffer.data(), 1, want, f.get()) != want) {
      return base::err(std::ferror(f.get()) ? base::os_error_text(errno ? errno : EIO)
                                            : std::string("WAV data ends early"));
    }
    for (std::size_t i = 0; i < want; i += 2) audio.samples.push_back(static_cast<std::int16_t>(get_u16(&buffer[i])));
    left -= want;
  }
  return audio;
}

}  // namespace

// Writes a header with zero sizes, then the samples, then the two true sizes, and closes. An error
// after the file is opened leaves it in place with what was written so far.
base::Result<void, std::string> save_wav_file(const std::filesystem::path& path, std::span<const float> samples) {
  // Refused before anything is written: the header's sizes could not describe more.
  if (samples.size() > kMaxWavSamples) {
    return base::err(fmt::format("{} samples do not fit in a WAV file (at most {})", samples.size(), kMaxWavSamples));
  }
  // Empties a file that already exists, so a shorter recording leaves no old samples behind.
  WavFile f(std::fopen(path.c_str(), "wbe"));
  if (!f) return base::err(base::os_error_text(errno));
  // The samples go through our own buffer of kBufferSize bytes.
  std::setvbuf(f.get(), nullptr, _IONBF, 0);

  // The sizes are filled in once the samples are written, so a cut-off file says it holds none.
  const auto head = base::pcm16_wav_header(0);
  TRY_VOID(write_all(f.get(), head.data(), head.size()));
  std::uint32_t data_size = 0;
  std::array<unsigned char, kBufferSize> buffer;
  std::size_t used = 0;
  for (float x : samples) {
    put_u16(&buffer[used], static_cast<std::uint16_t>(to_pcm16(x)));
    used += 2;
    // Two bytes at a time fill the even-sized buffer exactly, so there is always room for the next
    // sample.
    if (used == buffer.size()) {
      TRY_VOID(write_all(f.get(), buffer.data(), used));
      used = 0;
    }
    data_size += 2;
  }
  if (used > 0) TRY_VOID(write_all(f.get(), buffer.data(), used));

  // The samples are handed to the system before any size speaks of them.
  TRY_VOID(flush(f.get()));
  const auto sized = base::pcm16_wav_header(data_size);
  // Only these two four-byte fields are overwritten. For 10 samples the data size is 20 and the
  // RIFF size 36 + 20 = 56.
  for (const std::size_t at : {base::kWavRiffSizeAt, base::kWavDataSizeAt}) {
    if (std::fseek(f.get(), static_cast<long>(at), SEEK_SET) != 0) return base::err(base::os_error_text(errno));
    TRY_VOID(write_all(f.get(), sized.data() + at, 4));
  }
  TRY_VOID(flush(f.get()));
  // Released first, so that the closer does not close it a second time. A late write error can
  // show up only here, so the result is checked before success is reported.
  if (std::fclose(f.release()) != 0) return base::err(base::os_error_text(errno ? errno : EIO));

  base::log::debug(kWavLogTarget, "Saved WAV file: {}", path.string());
  return {};
}

// Reads the header only, not the samples. Since data_size is cut to what the file holds, a file
// that lost its tail gives a lower count and fails. Five stereo frames count as 10.
base::Result<void, std::string> check_wav_sample_count(const std::filesystem::path& path, std::uint64_t expected) {
  WavFile f(std::fopen(path.c_str(), "rbe"));
  if (!f) return base::err(base::os_error_text(errno));
  const WavLayout layout = TRY(read_header(f.get()));
  // The header's count of samples of every channel.
  const std::uint32_t count = layout.data_size / 2;
  if (count != expected) return base::err(fmt::format("WAV sample count mismatch: expected {}, got {}", expected, count));
  return {};
}

base::Result<WavAudio, std::string> read_wav_file(const std::filesystem::path& path, std::uint64_t max_samples) {
  Pcm16Audio pcm = TRY(read_pcm16(path, max_samples));
  WavAudio audio;
  audio.sample_rate = pcm.info.sample_rate;
  audio.channels = pcm.info.channels;
  audio.samples.reserve(pcm.samples.size());
  // Divides by 32768, so -32768 becomes exactly -1 and the result stays below 1. Saving scales by
  // 32767, so a saved 1.0 comes back as about 0.99997.
  for (std::int16_t s : pcm.samples) audio.samples.push_back(static_cast<float>(s) / 32768.0f);
  return audio;
}

base::Result<WavSampleInfo, std::string> read_wav_sample_info(const std::filesystem::path& path) {
  WavFile f(std::fopen(path.c_str(), "rbe"));
  if (!f) return base::err(base::os_error_text(errno));
  // Uses read_layout directly, so float files and other bit depths are described too, not only
  // 16-bit integer ones.
  const WavLayout layout = TRY(read_layout(f.get()));
  return layout.info;
}

// The offset counts from the start of the file. Both the claimed size, in info, and the bytes to
// the end are given, so the caller can choose between them.
base::Result<WavDataPlace, std::string> locate_wav_data(const std::filesystem::path& path) {
  WavFile f(std::fopen(path.c_str(), "rbe"));
  if (!f) return base::err(base::os_error_text(errno));
  const WavLayout layout = TRY(read_layout(f.get()));
  return WavDataPlace{.info = layout.info, .offset = layout.data_start, .bytes_to_end = layout.bytes_to_end};
}

// Empty when the length is accepted, otherwise the text of the refusal. Bits are rounded up to
// whole bytes, so 12 bits take 2 and 24 take 3.
std::optional<std::string> wav_length_refusal(const WavSampleInfo& info, std::uint64_t max_samples) {
  const std::uint64_t frame_bytes = std::uint64_t{info.channels} * ((info.bits_per_sample + 7u) / 8u);
  // With no frame size or rate there is no length to judge, and both are divisors below.
  if (frame_bytes == 0 || info.sample_rate == 0) return std::nullopt;
  const std::uint64_t frames = info.data_bytes / frame_bytes;
  // ceil(frames x 16000 / rate); the frames fit in 32 bits, so the product does not overflow.
  const std::uint64_t at_16k = (frames * 16000 + info.sample_rate - 1) / info.sample_rate;
  if (at_16k <= max_samples) return std::nullopt;
  return too_long_to_transcribe_text(at_16k, max_samples);
}

base::Result<std::vector<std::int16_t>, std::string> read_wav_pcm16(const std::filesystem::path& path,
                                                                    std::uint64_t max_samples) {
  Pcm16Audio pcm = TRY(read_pcm16(path, max_samples));
  // A member is not moved out by a plain return, so without the move all samples would be copied.
  return std::move(pcm.samples);
}

}  // namespace vimse::audio_toolkit
