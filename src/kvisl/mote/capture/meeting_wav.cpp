/*
 * Writes meeting audio as 16 kHz mono 16-bit WAV whose header is brought up to date during the
 * recording. create_meeting_track opens the file and writes a header for zero samples; write
 * converts floats, appends them and refreshes the two size fields at fixed sample intervals, so a
 * recording cut short still has sizes from the last refresh. The first failed write is remembered
 * and refuses later ones, and finalize reports it after closing the file.
 */
#include "kvisl/mote/capture/meeting_wav.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "debug_fmt.hpp"
#include "log.hpp"

namespace kvisl::mote {
namespace {

constexpr std::size_t kBufferBytes = 8192;
constexpr std::uint32_t kRate = 16000;
constexpr std::uint32_t kHeaderBytes = 44;
// The most samples the header's 32-bit sizes can describe.
constexpr std::uint64_t kMaxSamples = (0xFFFF'FFFFull - kHeaderBytes) / 2;

// Low byte first, as WAV requires: 16000 is 0x3E80 and is stored as 80 3E.
void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

std::array<unsigned char, kHeaderBytes> header(std::uint32_t data_bytes) {
  std::array<unsigned char, kHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the audio.
  put32(h.data() + 4, 36 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put32(h.data() + 16, 16);
  put16(h.data() + 20, 1);  // PCM
  put16(h.data() + 22, 1);  // mono
  put32(h.data() + 24, kRate);
  // Bytes per second: 16000 samples of 2 bytes make 32000.
  put32(h.data() + 28, kRate * 2);
  put16(h.data() + 32, 2);
  put16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put32(h.data() + 40, data_bytes);
  return h;
}

class FileMeetingWav final : public MeetingWavWriter {
 public:
  // setvbuf must come before other operations on the stream. The stream uses `buffer_` until it is
  // closed, so the object must not be moved or copied.
  explicit FileMeetingWav(std::FILE* file) : file_(file) { std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size()); }
  // Closes a writer dropped without finalize; buffered audio is flushed, but the header keeps its
  // last refreshed sizes.
  ~FileMeetingWav() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  // 0, or the reason the empty header could not be written.
  int write_header() {
    const auto h = header(0);
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size() || std::fflush(file_) != 0) return errno != 0 ? errno : EIO;
    return 0;
  }

  bool write(std::span<const float> samples) override {
    if (failed_ || file_ == nullptr) return false;
    // Refuses the whole block before writing any of it. The limit is 2147483625 samples, about 37
    // hours, or 4294967250 bytes, which still fits 32 bits with the 36 added.
    if (samples_ + samples.size() > kMaxSamples) return fail(EFBIG);
    pcm_.resize(samples.size());
    std::transform(samples.begin(), samples.end(), pcm_.begin(), meeting_pcm16);
    // Little-endian on every machine this runs on, as the file wants it.
    std::size_t done = 0;
    while (done < pcm_.size()) {
      // Cuts the block at the refresh boundary so the counter lands exactly on it. With 100
      // samples left to the boundary, a block of 1600 first writes 100, then refreshes, then goes
      // on with the rest.
      const std::uint64_t to_refresh = kHeaderRefreshSamples - since_refresh_;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pcm_.size() - done, to_refresh));
      if (std::fwrite(pcm_.data() + done, 2, n, file_) != n) return fail(errno);
      done += n;
      samples_ += n;
      since_refresh_ += n;
      if (since_refresh_ == kHeaderRefreshSamples) {
        since_refresh_ = 0;
        if (!refresh_header()) return fail(errno);
      }
    }
    return true;
  }

  base::Result<void, std::string> finalize() override {
    if (file_ == nullptr) return base::err(std::string("the file is closed"));
    // After a failed write the header is left alone, but the file is still closed below.
    const bool refreshed = !failed_ && refresh_header();
    // Saved because fclose may change errno; the errors are then reported in the order they arose.
    const int refresh_errno = errno;
    const bool closed = std::fclose(file_) == 0;
    const int close_errno = errno;
    // Makes later writes return false, a second finalize fail, and the destructor skip its fclose.
    file_ = nullptr;
    if (failed_) return base::err(base::os_error_text(error_));
    if (!refreshed) return base::err(base::os_error_text(refresh_errno));
    if (!closed) return base::err(base::os_error_text(close_errno));
    return {};
  }

 private:
  bool fail(int error) {
    failed_ = true;
    // Zero would read as no error, so a failure that left errno unset becomes EIO.
    error_ = error != 0 ? error : EIO;
    return false;
  }

  // The buffered audio out, then the sizes as of now, then back to the end.
  bool refresh_header() {
    if (std::fflush(file_) != 0) return false;
    // The cast loses nothing, since write keeps `samples_` within kMaxSamples.
    const auto h = header(static_cast<std::uint32_t>(samples_ * 2));
    if (std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(h.data() + 4, 1, 4, file_) != 4) return false;
    if (std::fseek(file_, 40, SEEK_SET) != 0 || std::fwrite(h.data() + 40, 1, 4, file_) != 4) return false;
    // Without this the next audio would overwrite the start of the data, right after the size
    // field.
    if (std::fseek(file_, 0, SEEK_END) != 0) return false;
    return std::fflush(file_) == 0;
  }

  std::FILE* file_;
  std::array<char, kBufferBytes> buffer_{};
  std::vector<std::int16_t> pcm_;
  std::uint64_t samples_ = 0;
  std::uint64_t since_refresh_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace

std::string MeetingStorageError::text() const { return fmt::format("{}: {}", kText, cause); }

std::int16_t meeting_pcm16(float sample) {
  // clamp lets NaN through, and converting NaN to an integer is undefined.
  if (std::isnan(sample)) return 0;
  // 1.0 gives 32767 and -1.0 gives -32767; 0.5 gives 16383.5, which the cast cuts to 16383.
  const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

base::Result<std::unique_ptr<MeetingWavWriter>, MeetingStorageError> create_meeting_track(
    const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return base::err(MeetingStorageError{base::os_error_text(errno)});
  // The writer owns the stream from here, so a failed header closes it through the destructor.
  auto writer = std::make_unique<FileMeetingWav>(file);
  if (const int error = writer->write_header(); error != 0)
    return base::err(MeetingStorageError{base::os_error_text(error)});
  return std::unique_ptr<MeetingWavWriter>(std::move(writer));
}

// Takes ownership and accepts null; a failure is logged, not returned.
void close_meeting_wav(std::unique_ptr<MeetingWavWriter> writer) {
  if (!writer) return;
  if (auto closed = writer->finalize(); !closed)
    base::log::warn("vimse_app_lib::kvisl::mote::opptak", "Meeting: a WAV file could not be closed ({})",
                    closed.error());
}

}  // namespace kvisl::mote
