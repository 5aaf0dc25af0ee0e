/*
 * Saves float samples as mono 16 kHz WAV files with 16-bit samples, and checks a WAV file's sample
 * count from its headers. Saving writes a header with zero sizes, then the samples, and at last
 * seeks back to fill in both sizes, so the order of the steps matters. The check walks the chunks
 * until it meets the data. Both return failures as text, and the owning file handle closes the
 * file on every early return.
 */
#include "audio_toolkit/audio/wav.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/core.h>

#include "log.hpp"

namespace vimse::audio_toolkit {

namespace {

constexpr std::string_view kLogTarget = "vimse_app_lib::audio_toolkit::audio::utils";
constexpr std::uint32_t kSampleRate = 16000;
constexpr std::size_t kHeaderSize = 44;
// Room for 4096 samples, so the two-byte writes of save_wav_file do not each become a system call.
constexpr std::size_t kBufferSize = 8192;

// Drops the result of fclose. That is why save_wav_file closes the file itself on success, where a
// late write error must be reported.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Code 2 gives "No such file or directory (os error 2)" on Linux.
std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

// Low byte first, as WAV requires, whatever the machine's own order: 16000 (0x3E80) becomes 80 3E.
void put_u16(unsigned char* at, std::uint16_t v) {
  at[0] = static_cast<unsigned char>(v & 0xFF);
  at[1] = static_cast<unsigned char>(v >> 8);
}

void put_u32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

std::uint16_t get_u16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

// Each byte is widened before the shift. As a plain int, a high byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t get_u32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// 1.0 becomes 32767, -1.0 becomes -32767 and 0.5 becomes 16383. NaN and values out of range are
// dealt with before the cast, since converting them to an integer is undefined.
std::int16_t to_pcm16(float x) {
  if (std::isnan(x)) return 0;
  float v = x * 32767.0f;
  v = std::max(v, -32768.0f);
  v = std::min(v, 32767.0f);
  return static_cast<std::int16_t>(v);  // truncates toward zero
}

// The offsets are fixed: save_wav_file later overwrites the RIFF size at 4 and the data size at
// 40. With one channel of 16 bits a frame is 2 bytes, which makes 32000 bytes a second.
std::array<unsigned char, kHeaderSize> header(std::uint32_t data_size, std::uint32_t riff_size) {
  std::array<unsigned char, kHeaderSize> h{};
  std::memcpy(&h[0], "RIFF", 4);
  put_u32(&h[4], riff_size);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);  // integer PCM
  put_u16(&h[22], 1);  // one channel
  put_u32(&h[24], kSampleRate);
  put_u32(&h[28], kSampleRate * 2);
  put_u16(&h[32], 2);
  put_u16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put_u32(&h[40], data_size);
  return h;
}

base::Result<void, std::string> write_all(std::FILE* f, const void* data, std::size_t size) {
  // A short write may leave errno at 0, which would read as success in the message; EIO takes its
  // place.
  if (std::fwrite(data, 1, size, f) != size) return base::err(os_error(errno ? errno : EIO));
  return {};
}

base::Result<void, std::string> flush(std::FILE* f) {
  if (std::fflush(f) != 0) return base::err(os_error(errno ? errno : EIO));
  return {};
}

}  // namespace

base::Result<void, std::string> save_wav_file(const std::filesystem::path& path, std::span<const float> samples) {
  // Before the open, because "wb" empties an existing file. At the limit the data is 4294967258
  // bytes, and with the 36 header bytes the RIFF size is 4294967294, one below the largest 32-bit
  // value.
  if (samples.size() > kMaxWavSamples) {
    return base::err(fmt::format("{} samples do not fit in a WAV file (at most {})", samples.size(), kMaxWavSamples));
  }
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return base::err(os_error(errno));
  std::setvbuf(f.get(), nullptr, _IOFBF, kBufferSize);

  // The sizes are filled in once the samples are written, so a cut-off file says 0.
  auto head = header(0, 0);
  TRY_VOID(write_all(f.get(), head.data(), head.size()));
  std::uint32_t data_size = 0;
  for (float x : samples) {
    std::int16_t v = to_pcm16(x);
    unsigned char bytes[2];
    // The cast keeps the bit pattern, so -1 is stored as FF FF.
    put_u16(bytes, static_cast<std::uint16_t>(v));
    TRY_VOID(write_all(f.get(), bytes, 2));
    data_size += 2;
  }

  // The samples are flushed before the sizes are touched, so a failed write here leaves the sizes
  // at 0.
  TRY_VOID(flush(f.get()));
  unsigned char size_field[4];
  // The RIFF size counts what follows its own field: the 44 header bytes less 8, plus the data.
  // 100 samples give 236.
  put_u32(size_field, 36 + data_size);
  if (std::fseek(f.get(), 4, SEEK_SET) != 0) return base::err(os_error(errno));
  TRY_VOID(write_all(f.get(), size_field, 4));
  put_u32(size_field, data_size);
  if (std::fseek(f.get(), 40, SEEK_SET) != 0) return base::err(os_error(errno));
  TRY_VOID(write_all(f.get(), size_field, 4));
  TRY_VOID(flush(f.get()));
  // release() keeps the deleter from closing the file a second time.
  if (std::fclose(f.release()) != 0) return base::err(os_error(errno ? errno : EIO));

  base::log::debug(kLogTarget, "Saved WAV file: {}", path.string());
  return {};
}

// The count comes from the data chunk's size field; the samples themselves are not read.
base::Result<void, std::string> check_wav_sample_count(const std::filesystem::path& path, std::uint64_t expected) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return base::err(os_error(errno));

  unsigned char riff[12];
  if (std::fread(riff, 1, sizeof riff, f.get()) != sizeof riff) return base::err(std::string("not a WAV file: too short"));
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return base::err(std::string("not a WAV file: no RIFF WAVE header"));
  }

  // Walk the chunks: the format must be 16-bit PCM and come before the data.
  bool have_format = false;
  std::uint16_t block_align = 0;
  for (;;) {
    unsigned char chunk[8];
    if (std::fread(chunk, 1, sizeof chunk, f.get()) != sizeof chunk) {
      return base::err(std::string("not a WAV file: no data chunk"));
    }
    std::uint32_t size = get_u32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char fmt_bytes[16];
      // A format chunk may be longer than the 16 bytes read here. They are taken off the size
      // below, so the common skip passes over the rest: 2 bytes for a chunk of 18.
      if (size < sizeof fmt_bytes || std::fread(fmt_bytes, 1, sizeof fmt_bytes, f.get()) != sizeof fmt_bytes) {
        return base::err(std::string("not a WAV file: short format chunk"));
      }
      std::uint16_t format = get_u16(fmt_bytes);
      std::uint16_t channels = get_u16(fmt_bytes + 2);
      block_align = get_u16(fmt_bytes + 12);
      std::uint16_t bits = get_u16(fmt_bytes + 14);
      // The block size must agree with the channels, 4 bytes for stereo, as the count below takes
      // each sample to be 2 bytes.
      if (format != 1 || bits != 16 || channels == 0 || block_align != channels * 2) {
        return base::err(fmt::format("unsupported WAV format {} with {} bits", format, bits));
      }
      have_format = true;
      size -= sizeof fmt_bytes;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return base::err(std::string("not a WAV file: data before the format"));
      std::uint64_t count = size / 2;  // samples of every channel, as the header counts them
      if (count != expected) return base::err(fmt::format("WAV sample count mismatch: expected {}, got {}", expected, count));
      return {};
    }
    // Chunks are padded to an even size.
    long skip = static_cast<long>(size) + static_cast<long>(size & 1);
    if (std::fseek(f.get(), skip, SEEK_CUR) != 0) return base::err(os_error(errno));
  }
}

}  // namespace vimse::audio_toolkit
