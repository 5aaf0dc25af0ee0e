/*
 * Stores one meeting track through a stdio stream and mends the sizes in its header when they fall
 * behind the audio. A track starts as a header for zero samples; each block is turned into 16-bit
 * values and appended, and the running sample count is what the sizes are written from. The first
 * failure is remembered and closes the writer to further blocks, so finalizing can report that
 * cause. Repair works on the path alone and trusts the file's length over its header, which lets
 * finalizing use it once the stream is closed.
 */
#include "4_product/mote/capture/meeting_wav.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/pcm_wav.hpp"
#include "base/debug_fmt.hpp"
#include "base/log.hpp"

namespace kvisl::mote {
namespace {

constexpr std::size_t kBufferBytes = 8192;
constexpr std::uint32_t kRate = 16000;
constexpr std::uint32_t kHeaderBytes = 44;
// The most samples the header's 32-bit sizes can describe.
constexpr std::uint64_t kMaxSamples = (0xFFFF'FFFFull - kHeaderBytes) / 2;

std::array<unsigned char, kHeaderBytes> header(std::uint32_t data_bytes) {
  return base::pcm16_wav_header(data_bytes, kRate);
}

class FileMeetingWav final : public MeetingWavWriter {
 public:
  FileMeetingWav(std::FILE* file, std::filesystem::path path) : file_(file), path_(std::move(path)) {
    // The stream uses this object's own array as its buffer, so the file must be closed before the
    // members go, as the destructor does. setvbuf has to come before the first read or write.
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  }
  ~FileMeetingWav() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  // 0, or the reason the empty header could not be written.
  int write_header() {
    const auto h = header(0);
    // Flushed at once so that a full disk shows at creation. EIO stands in for an errno of 0,
    // because 0 means success to the caller.
    if (std::fwrite(h.data(), 1, h.size(), file_) != h.size() || std::fflush(file_) != 0) return errno != 0 ? errno : EIO;
    return 0;
  }

  bool write(std::span<const float> samples) override {
    if (failed_ || file_ == nullptr) return false;
    // A block that would pass the limit is refused whole. The limit keeps samples_ * 2 within 32
    // bits, so the cast in refresh_header loses nothing.
    if (samples_ + samples.size() > kMaxSamples) return fail(EFBIG);
    pcm_.resize(samples.size());
    std::transform(samples.begin(), samples.end(), pcm_.begin(), meeting_pcm16);
    // Little-endian on every machine this runs on, as the file wants it.
    std::size_t done = 0;
    while (done < pcm_.size()) {
      // Never 0, since the count restarts as soon as it reaches the refresh mark. With 150,000
      // samples since the last refresh, a block of 20,000 goes out as 10,000, a refresh, then
      // 10,000.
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

  bool cut_to(std::uint64_t samples) override {
    if (failed_ || file_ == nullptr) return false;
    if (samples >= samples_) return true;
    // Buffered samples must reach the file before it is shortened, or a later flush would put them
    // back.
    if (std::fflush(file_) != 0) return fail(errno);
    if (::ftruncate(::fileno(file_), static_cast<off_t>(kHeaderBytes + samples * 2)) != 0) return fail(errno);
    // Truncating does not move the file position; left past the new end, the next write would
    // leave a gap of zeros.
    if (std::fseek(file_, 0, SEEK_END) != 0) return fail(errno);
    // Cutting 190,000 samples to 180,000 takes the count from 30,000 to 20,000; cutting to 100,000
    // stops it at 0 instead of wrapping.
    since_refresh_ -= std::min(since_refresh_, samples_ - samples);
    samples_ = samples;
    return true;
  }

  base::Result<void, std::string> finalize() override {
    if (file_ == nullptr) return base::err(std::string("the file is closed"));
    const bool refreshed = !failed_ && refresh_header();
    // Saved here because fclose can overwrite errno.
    const int refresh_errno = errno;
    const bool closed = std::fclose(file_) == 0;
    const int close_errno = errno;
    file_ = nullptr;
    // A disk that refused the audio leaves the sizes of the last refresh: they are set in place to
    // what reached the file, which needs no room.
    if (failed_ || !refreshed || !closed) (void)repair_meeting_track(path_);
    if (failed_) return base::err(base::os_error_text(error_));
    if (!refreshed) return base::err(base::os_error_text(refresh_errno));
    if (!closed) return base::err(base::os_error_text(close_errno));
    return {};
  }

 private:
  bool fail(int error) {
    failed_ = true;
    error_ = error != 0 ? error : EIO;
    return false;
  }

  // The buffered audio out, then the sizes as of now, then back to the end.
  bool refresh_header() {
    if (std::fflush(file_) != 0) return false;
    const auto h = header(static_cast<std::uint32_t>(samples_ * 2));
    // Only the two size fields, at bytes 4 and 40, are rewritten. A failure may leave the position
    // inside the header, so no audio may be written after one.
    if (std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(h.data() + 4, 1, 4, file_) != 4) return false;
    if (std::fseek(file_, 40, SEEK_SET) != 0 || std::fwrite(h.data() + 40, 1, 4, file_) != 4) return false;
    if (std::fseek(file_, 0, SEEK_END) != 0) return false;
    return std::fflush(file_) == 0;
  }

  std::FILE* file_;
  std::filesystem::path path_;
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
  // clamp lets a NaN through, and converting it to an integer is undefined.
  if (std::isnan(sample)) return 0;
  const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  // The cast cuts toward zero: 0.5 gives 16383, and -1.0 gives -32767.
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

base::Result<std::unique_ptr<MeetingWavWriter>, MeetingStorageError> create_meeting_track(
    const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return base::err(MeetingStorageError{base::os_error_text(errno)});
  auto writer = std::make_unique<FileMeetingWav>(file, path);
  // On failure the writer's destructor closes the stream; the file itself stays on disk.
  if (const int error = writer->write_header(); error != 0)
    return base::err(MeetingStorageError{base::os_error_text(error)});
  return std::unique_ptr<MeetingWavWriter>(std::move(writer));
}

base::Result<std::uint64_t, std::string> repair_meeting_track(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return base::err(base::os_error_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::array<unsigned char, kHeaderBytes> held{};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::err(base::os_error_text(errno));
  if (::pread(fd, held.data(), held.size(), 0) != static_cast<ssize_t>(held.size()))
    return base::err(std::string("the file has no whole header"));
  // Only this writer's layout: the format as written and the data chunk right after it.
  const auto expected = header(0);
  // Bytes 4 to 7 and 40 to 43 are left out of the comparison, since those sizes are what may be
  // stale.
  if (std::memcmp(held.data(), expected.data(), 4) != 0 || std::memcmp(held.data() + 8, expected.data() + 8, 28) != 0 ||
      std::memcmp(held.data() + 36, "data", 4) != 0)
    return base::err(std::string("not a meeting track"));
  // Cannot wrap: a whole header was just read, so the file holds at least 44 bytes.
  const std::uint64_t bytes = static_cast<std::uint64_t>(st.st_size) - kHeaderBytes;
  // A file of 1,047 bytes has 1,003 after the header: 501 samples, and the file is cut to 1,046.
  const std::uint64_t samples = std::min(bytes / 2, kMaxSamples);
  if (bytes != samples * 2 && ::ftruncate(fd, static_cast<off_t>(kHeaderBytes + samples * 2)) != 0)
    return base::err(base::os_error_text(errno));
  const auto h = header(static_cast<std::uint32_t>(samples * 2));
  // In place: the bytes are there already, so a full disk does not refuse them.
  if (std::memcmp(held.data(), h.data(), h.size()) != 0) {
    if (::pwrite(fd, h.data() + 4, 4, 4) != 4 || ::pwrite(fd, h.data() + 40, 4, 40) != 4)
      return base::err(base::os_error_text(errno));
    if (::fsync(fd) != 0) return base::err(base::os_error_text(errno));
  }
  return samples;
}

void close_meeting_wav(std::unique_ptr<MeetingWavWriter> writer) {
  if (!writer) return;
  if (auto closed = writer->finalize(); !closed)
    base::log::warn("vimse_app_lib::kvisl::mote::opptak", "Meeting: a WAV file could not be closed ({})",
                    closed.error());
}

}  // namespace kvisl::mote
