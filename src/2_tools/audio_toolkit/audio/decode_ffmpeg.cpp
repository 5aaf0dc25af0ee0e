// The decoding of picked audio and video files through FFmpeg, built as a module of its own that the
// application loads on the first file it decodes (see decode.cpp): FFmpeg's libraries are more than
// three quarters of all the program links, and most starts never decode a file. It logs and uses
// the helpers of decode.hpp through what the application lends it (decode_module.hpp), and has the
// resampler compiled in.
#include "2_tools/audio_toolkit/audio/decode.hpp"
#include "2_tools/audio_toolkit/audio/decode_module.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <fmt/core.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "capture/resampler.hpp"

namespace vimse::audio_toolkit {

namespace {

// What the application lends the module: set once, as the application loads it, before any
// decoding.
const DecodeModuleHost* g_host = nullptr;

constexpr int kDebug = 4, kWarn = 2;

template <class... Args>
void log_line(int level, fmt::format_string<Args...> f, Args&&... args) {
  if (g_host->log_wanted(level)) g_host->log(level, fmt::format(f, std::forward<Args>(args)...));
}

std::string os_error_text(int code) { return g_host->os_error_text(code); }
constexpr std::uint32_t kTargetRate = kTranscriptionRate;
constexpr std::size_t kReadAhead = 64 * 1024;
constexpr std::size_t kBlockFrames = 1024;
constexpr std::size_t kPendingCapacity = 2048;
// The rates a file may have. The file is untrusted: at 1 Hz a small file would become gigabytes
// of 16 kHz samples, and a rate of millions has no audio meaning.
constexpr std::uint32_t kMinSourceRate = 1000;
constexpr std::uint32_t kMaxSourceRate = 768000;

// Containers by demuxer name: WAV, AIFF, MP4 and M4A, Matroska and WebM, Ogg, FLAC, ADTS AAC and
// plain MPEG audio.
constexpr const char* kFormatWhitelist = "wav,aiff,mov,matroska,ogg,flac,aac,mp3";
// Decoders by name: MPEG audio layers I to III, AAC, Vorbis, FLAC, ALAC, PCM and ADPCM. Not Opus.
constexpr const char* kCodecWhitelist =
    "mp1,mp1float,mp2,mp2float,mp3,mp3float,aac,aac_fixed,vorbis,flac,alac,"
    "pcm_s8,pcm_u8,pcm_s16le,pcm_s16be,pcm_u16le,pcm_u16be,pcm_s24le,pcm_s24be,pcm_u24le,pcm_u24be,"
    "pcm_s32le,pcm_s32be,pcm_u32le,pcm_u32be,pcm_s64le,pcm_s64be,pcm_f32le,pcm_f32be,pcm_f64le,pcm_f64be,"
    "pcm_alaw,pcm_mulaw,adpcm_ima_wav,adpcm_ms,adpcm_ima_qt";

using Error = std::string;

std::string av_error_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, buf, sizeof buf) < 0) return fmt::format("error {}", code);
  return buf;
}

// FFmpeg's own chatter goes to our log, a line at a time, instead of standard error.
void forward_av_log(void* avcl, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING) return;
  thread_local std::string line;
  thread_local int print_prefix = 1;
  char piece[1024];
  va_list copy;
  va_copy(copy, args);
  av_log_format_line2(avcl, level, format, copy, piece, sizeof piece, &print_prefix);
  va_end(copy);
  line += piece;
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    log_line(kDebug, "{}", line);
    line.clear();
  }
}

void install_av_log_once() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(&forward_av_log); });
}

// ------------------------------------------------------------------------------------------------
// The read stream over the file

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Only a regular file is read: a FIFO or a device would hold the read, and the job could then
// never end. The caller's descriptor is duplicated, so that closing the stream leaves it open; the
// two share the read position, which starts at the file's start. The reason on failure.
base::Result<File, std::string> open_regular_file(int caller_fd) {
  struct stat st {};
  if (::fstat(caller_fd, &st) != 0) return base::err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return base::err(std::string("not a regular file"));
  const int fd = ::fcntl(caller_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return base::err(os_error_text(errno));
  int error = 0;
  if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    error = errno;
  else if (::lseek(fd, 0, SEEK_SET) < 0)
    error = errno;
  std::FILE* f = error == 0 ? ::fdopen(fd, "rb") : nullptr;
  if (!f) {
    if (error == 0) error = errno;
    ::close(fd);
    return base::err(os_error_text(error));
  }
  return File(f);
}

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint32_t be32(const unsigned char* p) {
  return std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[0]} << 24;
}

// How far the file is read: a WAV or AIFF file states its own length in its first header, and
// what lies beyond it is no part of it (the demuxer would otherwise search gigabytes of padding
// for further chunks); any other file, or one whose stated length is unset (0 or all ones, as a
// stream writer leaves it), is read to its end.
std::uint64_t stated_end(std::FILE* f, std::uint64_t size) {
  unsigned char head[12];
  if (std::fread(head, 1, sizeof head, f) != sizeof head) {
    std::clearerr(f);
    std::rewind(f);
    return size;
  }
  std::rewind(f);
  std::uint32_t stated = 0;
  if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) stated = le32(head + 4);
  else if (std::memcmp(head, "FORM", 4) == 0 && (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
    stated = be32(head + 4);
  if (stated == 0 || stated == 0xffffffffu) return size;
  return std::min<std::uint64_t>(size, std::uint64_t{stated} + 8);
}

// The read stream the demuxer sees: the file up to `end`, with the reading's progress told.
struct Stream {
  std::FILE* file;
  std::uint64_t end;
  const DecodeWatch* watch;
  bool stopped = false;
};

int read_file_packet(void* opaque, std::uint8_t* buf, int size) {
  auto* s = static_cast<Stream*>(opaque);
  const off_t at = ::ftello(s->file);
  if (at < 0) return AVERROR(errno ? errno : EIO);
  if (s->watch->progress && !s->watch->progress(static_cast<std::uint64_t>(at), s->end)) {
    s->stopped = true;
    return AVERROR_EXIT;
  }
  if (static_cast<std::uint64_t>(at) >= s->end) return AVERROR_EOF;
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), s->end - static_cast<std::uint64_t>(at)));
  const std::size_t n = std::fread(buf, 1, room, s->file);
  if (n > 0) return static_cast<int>(n);
  return std::ferror(s->file) ? AVERROR(errno ? errno : EIO) : AVERROR_EOF;
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
  auto* s = static_cast<Stream*>(opaque);
  if (whence & AVSEEK_SIZE) return static_cast<std::int64_t>(s->end);
  whence &= ~AVSEEK_FORCE;
  if (whence == SEEK_END) {
    offset += static_cast<std::int64_t>(s->end);
    whence = SEEK_SET;
  }
  if (::fseeko(s->file, offset, whence) != 0) return AVERROR(errno);
  return ::ftello(s->file);
}

// Nothing the file names (external references, playlists, side files) is ever opened.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char* url, int, AVDictionary**) {
  return AVERROR(EPERM);
}

struct IoDeleter {
  void operator()(AVIOContext* io) const {
    if (!io) return;
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
using Io = std::unique_ptr<AVIOContext, IoDeleter>;

struct FormatDeleter {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
using Format = std::unique_ptr<AVFormatContext, FormatDeleter>;

struct CodecDeleter {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;

struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

struct DictDeleter {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

// The first whitelisted decoder for the codec.
const AVCodec* find_whitelisted_decoder(AVCodecID id) {
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it)) {
    if (c->id == id && av_codec_is_decoder(c) && av_match_list(c->name, kCodecWhitelist, ',') > 0) return c;
  }
  return nullptr;
}

// ------------------------------------------------------------------------------------------------
// The decoding run

struct SwrDeleter {
  void operator()(SwrContext* ctx) const { swr_free(&ctx); }
};

// From the source rate to 16 kHz, one input block at a time. The fixed-block FFT resampler serves
// the rates whose blocks stay small (every common rate); any other rate would give it blocks as
// long as the rate itself, so swresample, which takes any ratio, serves those. Its output starts
// aligned with the input and has no delay to drop.
class FileResampler {
 public:
  static base::Result<FileResampler, Error> create(std::uint32_t rate) {
    if (vimse_recorder::FftResampler::blocks_are_bounded(rate, kTargetRate, kBlockFrames)) {
      auto fft = vimse_recorder::FftResampler::create(rate, kTargetRate, 1, kBlockFrames);
      if (!fft) return base::err(std::move(fft.error().message));
      return FileResampler(std::move(*fft));
    }
    SwrContext* raw = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    int status = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, static_cast<int>(kTargetRate), &mono,
                                     AV_SAMPLE_FMT_FLT, static_cast<int>(rate), 0, nullptr);
    std::unique_ptr<SwrContext, SwrDeleter> swr(raw);
    if (status >= 0) status = swr_init(swr.get());
    if (status < 0) return base::err(av_error_text(status));
    return FileResampler(std::move(swr));
  }

  std::size_t output_delay() const { return fft_ ? fft_->output_delay() : 0; }

  // One block of kBlockFrames samples: `input` itself, or, when shorter, `input` with zeros after
  // it. The output frames go to `output`, which grows when it must.
  base::Result<std::size_t, Error> process(std::span<const float> input, std::vector<float>& output) {
    if (fft_) {
      if (output.size() < fft_->max_output_frames()) output.assign(fft_->max_output_frames(), 0.0f);
      auto produced = input.size() == kBlockFrames ? fft_->process(input, output) : fft_->process_partial(input, output);
      if (!produced) return base::err(std::move(produced.error().message));
      return *produced;
    }
    if (input.size() < kBlockFrames) {
      std::copy(input.begin(), input.end(), padded_.begin());
      std::fill(padded_.begin() + static_cast<std::ptrdiff_t>(input.size()), padded_.end(), 0.0f);
      input = padded_;
    }
    const int room = swr_get_out_samples(swr_.get(), static_cast<int>(kBlockFrames));
    if (room < 0) return base::err(av_error_text(room));
    if (output.size() < static_cast<std::size_t>(room)) output.assign(static_cast<std::size_t>(room), 0.0f);
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
    auto* out = reinterpret_cast<std::uint8_t*>(output.data());
    const int produced =
        swr_convert(swr_.get(), &out, static_cast<int>(output.size()), &in, static_cast<int>(kBlockFrames));
    if (produced < 0) return base::err(av_error_text(produced));
    return static_cast<std::size_t>(produced);
  }

 private:
  explicit FileResampler(vimse_recorder::FftResampler fft) : fft_(std::move(fft)) {}
  explicit FileResampler(std::unique_ptr<SwrContext, SwrDeleter> swr)
      : swr_(std::move(swr)), padded_(kBlockFrames, 0.0f) {}

  std::optional<vimse_recorder::FftResampler> fft_;
  std::unique_ptr<SwrContext, SwrDeleter> swr_;
  std::vector<float> padded_;
};

struct ResamplingState {
  FileResampler resampler;
  std::vector<float> pending;
  std::vector<float> block;
  std::size_t drop = 0;
};

struct Run {
  std::vector<float> output;
  std::uint32_t source_rate = 0;
  std::uint64_t input_frames = 0;
  std::optional<ResamplingState> resampling;
};

// One input block from the pending input at `offset`: a full one, or the first `partial` samples
// with zeros after them. The resampler's delay is dropped from the start of the signal.
base::Result<std::size_t, Error> resample_block(Run& run, std::size_t offset, std::optional<std::size_t> partial) {
  ResamplingState& r = *run.resampling;
  std::span<const float> pending(r.pending);
  auto produced = r.resampler.process(pending.subspan(offset, partial ? std::min(*partial, kBlockFrames) : kBlockFrames),
                                      r.block);
  if (!produced) return base::err(fmt::format("Failed to resample: {}", produced.error()));
  const std::size_t skip = std::min(r.drop, *produced);
  r.drop -= skip;
  run.output.insert(run.output.end(), r.block.begin() + static_cast<std::ptrdiff_t>(skip),
                    r.block.begin() + static_cast<std::ptrdiff_t>(*produced));
  return kBlockFrames;
}

// ceil(frames x 16000 / rate), the ratio first, in 64-bit floating point; saturated.
std::uint64_t length_at_target_rate(std::uint64_t frames, std::uint32_t rate) {
  if (rate == kTargetRate) return frames;
  const double want =
      std::ceil(static_cast<double>(frames) * (static_cast<double>(kTargetRate) / static_cast<double>(rate)));
  if (want >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) return std::numeric_limits<std::uint64_t>::max();
  return want > 0 ? static_cast<std::uint64_t>(want) : 0;
}

std::string too_long_text(std::optional<std::uint64_t> stated_samples, std::uint64_t max_samples) {
  if (stated_samples) return g_host->too_long_to_transcribe_text(*stated_samples, max_samples);
  return fmt::format("The file is too long to transcribe (limit {} minutes)", max_samples / (kTargetRate * 60));
}

// The track's length as the container states it, in samples at 16 kHz; none when it states none.
std::optional<std::uint64_t> stated_length(const AVFormatContext& ctx, const AVStream& track) {
  double seconds = 0;
  if (track.duration != AV_NOPTS_VALUE && track.duration > 0 && track.time_base.num > 0 && track.time_base.den > 0) {
    seconds = static_cast<double>(track.duration) * av_q2d(track.time_base);
  } else if (ctx.duration != AV_NOPTS_VALUE && ctx.duration > 0) {
    seconds = static_cast<double>(ctx.duration) / AV_TIME_BASE;
  } else {
    return std::nullopt;
  }
  const double samples = std::ceil(seconds * kTargetRate);
  if (samples >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(samples);
}

base::Result<std::vector<float>, Error> finish_resampling(Run run) {
  if (!run.resampling) return std::move(run.output);
  const std::uint64_t expected = length_at_target_rate(run.input_frames, run.source_rate);
  ResamplingState& r = *run.resampling;
  if (!r.pending.empty()) {
    TRY(resample_block(run, 0, r.pending.size()));
    r.pending.clear();
  }
  // Blocks of zeros push out what the resampler still holds.
  while (run.output.size() < expected) TRY(resample_block(run, 0, std::size_t{0}));
  run.output.resize(static_cast<std::size_t>(expected));
  return std::move(run.output);
}

// Interleaved floats by the standard full-scale conversion; false for a sample type we do not know.
bool convert_frame(const AVFrame& frame, int channels, std::vector<float>& out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int bytes = av_get_bytes_per_sample(format);
  const std::size_t frames = static_cast<std::size_t>(frame.nb_samples);
  const std::size_t count = frames * static_cast<std::size_t>(channels);
  if (out.size() < count) out.resize(count);  // replaced only when it is too small
  auto at = [&](std::size_t i, int c) -> const std::uint8_t* {
    return planar ? frame.extended_data[c] + i * static_cast<std::size_t>(bytes)
                  : frame.extended_data[0] + (i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) *
                                                 static_cast<std::size_t>(bytes);
  };
  auto fill = [&](auto convert) {
    for (std::size_t i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) out[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = convert(at(i, c));
    }
  };
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      fill([](const std::uint8_t* p) { return (static_cast<float>(*p) - 128.0f) / 128.0f; });
      return true;
    case AV_SAMPLE_FMT_S16:
      fill([](const std::uint8_t* p) {
        std::int16_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(v) / 32768.0f;
      });
      return true;
    case AV_SAMPLE_FMT_S32:
      fill([](const std::uint8_t* p) {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(static_cast<double>(v) / 2147483648.0);
      });
      return true;
    case AV_SAMPLE_FMT_S64:
      fill([](const std::uint8_t* p) {
        std::int64_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(static_cast<double>(v) / 9223372036854775808.0);
      });
      return true;
    case AV_SAMPLE_FMT_FLT:
      fill([](const std::uint8_t* p) {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
      });
      return true;
    case AV_SAMPLE_FMT_DBL:
      fill([](const std::uint8_t* p) {
        double v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(v);
      });
      return true;
    default:
      return false;
  }
}

class Decoder {
 public:
  Decoder(AVCodecContext* codec, std::uint64_t max_samples) : codec_(codec), max_samples_(max_samples) {}

  bool decoded_any() const { return run_.has_value(); }
  Run take_run() { return std::move(*run_); }

  // Sends one packet (null: the end of the stream) and takes every frame it gives.
  base::Result<void, Error> decode(const AVPacket* packet) {
    int status = avcodec_send_packet(codec_, packet);
    if (status == AVERROR_INVALIDDATA) {
      log_line(kWarn, "Skipping an undecodable packet: {}", av_error_text(status));
      return {};
    }
    if (status < 0 && status != AVERROR_EOF) {
      return base::err(fmt::format("Failed to decode the file: {}", av_error_text(status)));
    }
    for (;;) {
      status = avcodec_receive_frame(codec_, frame_.get());
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return {};
      if (status == AVERROR_INVALIDDATA) {
        log_line(kWarn, "Skipping an undecodable packet: {}", av_error_text(status));
        return {};
      }
      if (status < 0) return base::err(fmt::format("Failed to decode the file: {}", av_error_text(status)));
      auto taken = take_frame(*frame_);
      av_frame_unref(frame_.get());
      TRY_VOID(taken);
    }
  }

 private:
  base::Result<void, Error> take_frame(const AVFrame& frame) {
    const auto rate = static_cast<std::uint32_t>(std::max(frame.sample_rate, 0));
    const int channels = frame.ch_layout.nb_channels;
    const int n = std::max(channels, 1);

    if (!run_) {
      Run run;
      run.source_rate = rate;
      if (rate != kTargetRate) {
        if (rate < kMinSourceRate || rate > kMaxSourceRate) {
          return base::err(fmt::format("Failed to set up resampling from {} Hz: the rate is outside {}..={} Hz", rate,
                                       kMinSourceRate, kMaxSourceRate));
        }
        auto resampler = FileResampler::create(rate);
        if (!resampler) {
          return base::err(fmt::format("Failed to set up resampling from {} Hz: {}", rate, resampler.error()));
        }
        ResamplingState part{std::move(*resampler), {}, {}, 0};
        part.pending.reserve(kPendingCapacity);
        part.drop = part.resampler.output_delay();
        run.resampling.emplace(std::move(part));
      }
      run_.emplace(std::move(run));
    } else if (rate != run_->source_rate) {
      return base::err(std::string("The file's sample rate changes partway through"));
    }
    if (channels <= 0 || frame.nb_samples <= 0) return {};

    if (!convert_frame(frame, channels, converted_)) {
      return base::err(fmt::format("Failed to decode the file: unsupported sample format {}",
                                   av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame.format))));
    }

    // The mean of the channels, summed in channel order from negative zero.
    const std::size_t frames = static_cast<std::size_t>(frame.nb_samples) * static_cast<std::size_t>(channels) /
                               static_cast<std::size_t>(n);
    // Checked before the samples are kept: a file that states no length, or a false one, stops
    // here instead of filling memory.
    if (length_at_target_rate(run_->input_frames + frames, run_->source_rate) > max_samples_) {
      return base::err(too_long_text(std::nullopt, max_samples_));
    }
    std::vector<float>& sink = run_->resampling ? run_->resampling->pending : run_->output;
    for (std::size_t i = 0; i < frames; ++i) {
      float sum = -0.0f;
      for (int c = 0; c < n; ++c) sum += converted_[i * static_cast<std::size_t>(n) + static_cast<std::size_t>(c)];
      sink.push_back(sum / static_cast<float>(n));
    }
    run_->input_frames += frames;

    if (run_->resampling) {
      ResamplingState& r = *run_->resampling;
      std::size_t offset = 0;
      while (r.pending.size() - offset >= kBlockFrames) {
        offset += TRY(resample_block(*run_, offset, std::nullopt));
      }
      // One move of the remainder per packet.
      r.pending.erase(r.pending.begin(), r.pending.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return {};
  }

  AVCodecContext* codec_;
  const std::uint64_t max_samples_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_{av_frame_alloc()};
  std::vector<float> converted_;
  std::optional<Run> run_;
};

base::Result<std::vector<float>, std::string> decode_with_ffmpeg(int fd, const std::filesystem::path& path,
                                                                 const DecodeWatch& watch, std::uint64_t max_samples) {
  install_av_log_once();
  const std::string shown = path.string();

  auto regular = open_regular_file(fd);
  if (!regular) return base::err(fmt::format("Failed to open {}: {}", shown, regular.error()));
  File file = std::move(*regular);
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0) return base::err(fmt::format("Failed to open {}: {}", shown, os_error_text(errno)));
  Stream stream{file.get(), stated_end(file.get(), static_cast<std::uint64_t>(info.st_size)), &watch};
  // A stop asked for while the file is read ends the decode in the caller's words.
  const auto stopped_or = [&](std::string text) { return base::err(stream.stopped ? std::string(kDecodeStopped) : std::move(text)); };

  auto* buffer = static_cast<unsigned char*>(av_malloc(kReadAhead));
  if (!buffer) return base::err(fmt::format("Failed to open {}: {}", shown, os_error_text(ENOMEM)));
  Io io(avio_alloc_context(buffer, static_cast<int>(kReadAhead), 0, &stream, &read_file_packet, nullptr,
                           &seek_file));
  if (!io) {
    av_free(buffer);
    return base::err(fmt::format("Failed to open {}: {}", shown, os_error_text(ENOMEM)));
  }

  // The container is probed by its content, with the file's extension as a hint.
  const std::optional<std::string> ext = g_host->extension_hint(path.filename().native());
  const std::string probe_name = ext ? "input." + *ext : std::string();
  const AVInputFormat* input_format = nullptr;
  const int score = av_probe_input_buffer2(io.get(), &input_format, probe_name.c_str(), nullptr, 0, 0);
  if (score < 0) return stopped_or(fmt::format("Not a supported audio or video file: {}", av_error_text(score)));
  // A score of 1 means only the name matched: no reader recognised the content.
  if (!input_format || score <= 1) {
    return stopped_or("Not a supported audio or video file: no container format recognises the data");
  }
  if (av_match_list(input_format->name, kFormatWhitelist, ',') <= 0) {
    return base::err(
        fmt::format("Not a supported audio or video file: the {} container is not supported", input_format->name));
  }

  AVFormatContext* raw_ctx = avformat_alloc_context();
  if (!raw_ctx) return base::err(fmt::format("Failed to open {}: {}", shown, os_error_text(ENOMEM)));
  raw_ctx->pb = io.get();
  raw_ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw_ctx->io_open = &refuse_nested_open;
  AVDictionary* raw_opts = nullptr;
  av_dict_set(&raw_opts, "format_whitelist", kFormatWhitelist, 0);
  av_dict_set(&raw_opts, "codec_whitelist", kCodecWhitelist, 0);
  av_dict_set(&raw_opts, "protocol_whitelist", "file", 0);
  std::unique_ptr<AVDictionary, DictDeleter> format_opts(raw_opts);
  raw_opts = format_opts.release();
  const int opened = avformat_open_input(&raw_ctx, probe_name.c_str(), input_format, &raw_opts);
  format_opts.reset(raw_opts);
  if (opened < 0) return stopped_or(fmt::format("Not a supported audio or video file: {}", av_error_text(opened)));
  Format ctx(raw_ctx);

  // The first audio track whose codec is known.
  int track = -1;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVCodecParameters* par = ctx->streams[i]->codecpar;
    if (track < 0 && par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id != AV_CODEC_ID_NONE) {
      track = static_cast<int>(i);
    } else {
      ctx->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  if (track < 0) return stopped_or("The file has no audio track");
  const AVCodecParameters* par = ctx->streams[track]->codecpar;
  // A file that says it is too long is refused before anything is decoded.
  if (auto stated = stated_length(*ctx, *ctx->streams[track]); stated && *stated > max_samples) {
    return base::err(too_long_text(stated, max_samples));
  }

  const AVCodec* decoder = find_whitelisted_decoder(par->codec_id);
  if (!decoder) {
    return base::err(fmt::format("The file's audio format is not supported: no decoder for {}",
                                 avcodec_get_name(par->codec_id)));
  }
  Codec codec(avcodec_alloc_context3(decoder));
  if (!codec)
    return base::err(fmt::format("The file's audio format is not supported: {}", os_error_text(ENOMEM)));
  if (const int st = avcodec_parameters_to_context(codec.get(), par); st < 0) {
    return base::err(fmt::format("The file's audio format is not supported: {}", av_error_text(st)));
  }
  codec->pkt_timebase = ctx->streams[track]->time_base;
  AVDictionary* raw_codec_opts = nullptr;
  av_dict_set(&raw_codec_opts, "codec_whitelist", kCodecWhitelist, 0);
  const int codec_opened = avcodec_open2(codec.get(), decoder, &raw_codec_opts);
  av_dict_free(&raw_codec_opts);
  if (codec_opened < 0) {
    return base::err(fmt::format("The file's audio format is not supported: {}", av_error_text(codec_opened)));
  }

  Decoder decode(codec.get(), max_samples);
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!packet) return base::err(fmt::format("Failed to read the file: {}", os_error_text(ENOMEM)));
  for (;;) {
    const int got = av_read_frame(ctx.get(), packet.get());
    if (got == AVERROR_EOF) break;
    if (got < 0) return stopped_or(fmt::format("Failed to read the file: {}", av_error_text(got)));
    if (packet->stream_index != track) {
      av_packet_unref(packet.get());
      continue;
    }
    auto decoded = decode.decode(packet.get());
    av_packet_unref(packet.get());
    TRY_VOID(decoded);
  }
  if (stream.stopped) return base::err(std::string(kDecodeStopped));
  // Frames the decoder still holds.
  TRY_VOID(decode.decode(nullptr));

  if (!decode.decoded_any()) return base::err(std::string("The file has no audio"));
  Run run = decode.take_run();
  log_line(kDebug, "Decoded {:.1f}s of audio at {} Hz from {}",
                   static_cast<double>(run.input_frames) / static_cast<double>(run.source_rate), run.source_rate,
                   shown);
  return finish_resampling(std::move(run));
}

}  // namespace

}  // namespace vimse::audio_toolkit

extern "C" __attribute__((visibility("default"))) void kvisla_decode_lend_host(
    const vimse::audio_toolkit::DecodeModuleHost& host) {
  vimse::audio_toolkit::g_host = &host;
}

extern "C" __attribute__((visibility("default"))) void kvisla_decode_audio_file(
    int fd, const std::filesystem::path& name, const vimse::audio_toolkit::DecodeWatch& watch, std::uint64_t max_samples,
    base::Result<std::vector<float>, std::string>& out) {
  out = vimse::audio_toolkit::decode_with_ffmpeg(fd, name, watch, max_samples);
}
