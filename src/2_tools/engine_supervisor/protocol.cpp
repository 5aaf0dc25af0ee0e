/*
 * Encoding goes from a variant to JSON text, through the size checks, into one contiguous buffer
 * that write_all can push to a descriptor. Decoding runs in two stages: the section readers pull
 * raw bytes through a FrameReader, and the decode functions then parse the JSON text. One
 * FrameReader has to serve a pipe for as long as it is read, because its buffer may already hold
 * bytes of the next section. A frame's JSON section is read before its PCM section, and only the
 * JSON reader accepts an end of input. Failures travel as texts in base::Result, apart from
 * running out of memory, which throws.
 */
#include "2_tools/engine_supervisor/protocol.hpp"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

#include <fmt/core.h>

#include "base/debug_fmt.hpp"
#include "base/unicode.hpp"

namespace vimse {

namespace {

// Used only to word the audio limit in minutes. At 16 kHz this is 16000 * 4 * 60 = 3,840,000
// bytes, so the 1 GiB limit comes to 279 whole minutes.
constexpr std::uint64_t kBytesPerMinute = kTranscriptionRate * sizeof(float) * 60;

// Writes byte by byte, so the result doesn't depend on the machine's byte order and `out` needs no
// alignment: 258 (0x102) becomes 02 01 00 00.
void put_u32_le(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
  out[2] = static_cast<std::uint8_t>(v >> 16);
  out[3] = static_cast<std::uint8_t>(v >> 24);
}

// Each byte is widened to 32 unsigned bits before its shift, so a top byte of 0x80 or more can't
// run into a sign bit.
std::uint32_t get_u32_le(const std::byte* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

// The frame of a JSON text and samples, in one allocation of its exact size.
std::vector<std::uint8_t> build_frame(std::string_view json, std::span<const float> samples) {
  // Both lengths are narrowed to 32 bits below without a check. The callers must have held them to
  // kFrameSectionLimit first, as encode_request and encode_response_frame do.
  const std::size_t pcm_bytes = samples.size() * sizeof(float);
  // The 8 bytes are the two length fields. A JSON text of 2 bytes with 3 samples gives 8 + 2 + 12
  // = 22 bytes: the JSON at offset 4, the PCM length at 6, the samples at 10.
  std::vector<std::uint8_t> frame(8 + json.size() + pcm_bytes);
  std::uint8_t* p = frame.data();
  put_u32_le(p, static_cast<std::uint32_t>(json.size()));
  std::memcpy(p + 4, json.data(), json.size());
  put_u32_le(p + 4 + json.size(), static_cast<std::uint32_t>(pcm_bytes));
  std::uint8_t* pcm = p + 8 + json.size();
  if constexpr (std::endian::native == std::endian::little) {
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (pcm_bytes) std::memcpy(pcm, samples.data(), pcm_bytes);
  } else {
    // The sample area can start at any offset, since the JSON before it has any length, so the
    // bits go out through byte writes and not through a float pointer.
    for (float f : samples) {
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      put_u32_le(pcm, bits);
      pcm += 4;
    }
  }
  return frame;
}

// ---- debug rendering

template <class T>
std::string debug(const T& value);

// NaN and the infinities have no JSON number form, so they are spelled out here before the JSON
// formatter is asked.
std::string debug_f32(float f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  return base::json::format_f32(f);
}

// Texts that carry what the user said.
template <class Rec>
bool is_dictated_text(std::string_view field) {
  // Matching is by record type and JSON field name. A new field that holds spoken words must be
  // added here, or debug_record prints its content.
  if constexpr (std::is_same_v<Rec, Transcript>) return field == "text" || field == "raw_text";
  if constexpr (std::is_same_v<Rec, Segment> || std::is_same_v<Rec, Word> || std::is_same_v<Rec, Token>)
    return field == "text";
  // A stream's text record is hidden field by field, whatever the names, so a field added to it is
  // covered too.
  if constexpr (std::is_same_v<Rec, StreamText>) return true;
  return false;
}

// Walks the fields in the order of the record's descriptor and calls debug for each value, which
// comes back here for nested records. The redaction test therefore runs again at each level, with
// that level's own type.
template <class Rec>
std::string debug_record(const Rec& rec) {
  std::string out(base::json::RecordDesc<Rec>::name);
  out += " { ";
  bool first = true;
  base::json::for_each_field<Rec>([&](const auto& f) {
    if (!first) out += ", ";
    first = false;
    out += f.name;
    out += ": ";
    if (is_dictated_text<Rec>(f.name)) {
      out += "[REDACTED]";
    } else {
      out += debug(rec.*(f.member));
    }
  });
  out += " }";
  return out;
}

// The order of the branches matters: bool is also an integral type, and a string also has begin
// and size, so both are caught before the broader tests. What matches none of them is taken for a
// record and needs a RecordDesc.
template <class T>
std::string debug(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    return fmt::format("{}", value);
  } else if constexpr (std::is_same_v<T, float>) {
    return debug_f32(value);
  } else if constexpr (std::is_same_v<T, OptionalF32>) {
    return debug_f32(value.value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return base::debug_str(value);
  } else if constexpr (requires { base::json::EnumDesc<T>::variants; }) {
    return std::string(base::json::enum_name(value));
  } else if constexpr (requires { value.has_value(); *value; }) {
    // An optional holding 3 renders as "Some(3)", an empty one as "None".
    return value ? "Some(" + debug(*value) + ")" : "None";
  } else if constexpr (requires { value.begin(); value.size(); }) {
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out += ", ";
      out += debug(value[i]);
    }
    return out + "]";
  } else {
    return debug_record(value);
  }
}

// Fields of a variant with named fields, without the record's own name.
template <class Rec>
std::string debug_fields_of(std::string_view variant, const Rec& rec) {
  // debug_record starts with the record's own name, so cutting that many characters leaves " {
  // devices: None }" of "Hello { devices: None }", and the variant's name goes in front.
  std::string body = debug_record(rec);
  return std::string(variant) + body.substr(base::json::RecordDesc<Rec>::name.size());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Frames

std::string section_too_large_text(std::uint64_t n) { return fmt::format("frame section too large: {}", n); }

// Bytes left over from an earlier call are used up first; the descriptor is read only once the
// buffer is empty. For 10000 bytes with an empty buffer, the first read goes straight to `out`. If
// it brings 4000, the remaining 6000 are less than the buffer's 8192, so the next read fills the
// buffer, and what it brings beyond 6000 waits for the next call.
FrameReader::Outcome FrameReader::read_exact(std::byte* out, std::size_t n, std::string& error) {
  std::size_t done = 0;
  while (done < n) {
    if (pos_ < len_) {
      const std::size_t take = std::min(n - done, len_ - pos_);
      std::memcpy(out + done, buffer_.data() + pos_, take);
      pos_ += take;
      done += take;
      continue;
    }
    // A read of at least a buffer's worth goes straight to its destination, in as large pieces
    // as the pipe delivers; shorter ones fill the buffer first.
    const bool direct = n - done >= buffer_.size();
    std::byte* into = direct ? out + done : buffer_.data();
    const std::size_t room = direct ? n - done : buffer_.size();
    ssize_t got;
    do {
      got = ::read(fd_, into, room);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      error = base::io_error_text(std::error_code(errno, std::system_category()));
      return Outcome::Failed;
    }
    if (got == 0) {
      // This tells only that the current call got nothing. Whether that is a clean end depends on
      // the caller's place in the frame, so read_length and read_body decide it.
      if (done == 0) return Outcome::EndAtStart;
      error = "failed to fill whole buffer";
      return Outcome::Failed;
    }
    if (direct) {
      done += static_cast<std::size_t>(got);
    } else {
      pos_ = 0;
      len_ = static_cast<std::size_t>(got);
    }
  }
  return Outcome::Ok;
}

namespace {

// A section length; any end of input is a failure here unless `clean_end` allows it.
base::Result<std::optional<std::uint32_t>, std::string> read_length(FrameReader& reader, bool clean_end) {
  std::byte bytes[4];
  std::string error;
  switch (reader.read_exact(bytes, 4, error)) {
    case FrameReader::Outcome::Ok: break;
    case FrameReader::Outcome::EndAtStart:
      if (clean_end) return std::optional<std::uint32_t>();
      return base::err(std::string("failed to fill whole buffer"));
    case FrameReader::Outcome::Failed: return base::err(std::move(error));
  }
  const std::uint32_t n = get_u32_le(bytes);
  // A length equal to the limit passes. The refusal comes before any memory is taken for the
  // section.
  if (n > kFrameSectionLimit) return base::err(section_too_large_text(n));
  return std::optional<std::uint32_t>(n);
}

// A body follows a length that promised it, so an end of input is a failure here even before its
// first byte.
base::Result<void, std::string> read_body(FrameReader& reader, std::byte* out, std::size_t n) {
  if (n == 0) return {};
  std::string error;
  switch (reader.read_exact(out, n, error)) {
    case FrameReader::Outcome::Ok: return {};
    case FrameReader::Outcome::EndAtStart: return base::err(std::string("failed to fill whole buffer"));
    case FrameReader::Outcome::Failed: return base::err(std::move(error));
  }
  return {};
}

}  // namespace

FrameSection& FrameSection::operator=(FrameSection&& o) noexcept {
  // Without this test a move onto itself would free the block and then keep the pointer to it.
  if (this != &o) {
    std::free(data_);
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
    capacity_ = std::exchange(o.capacity_, 0);
  }
  return *this;
}

FrameSection::~FrameSection() { std::free(data_); }

// The new bytes count in size() at once, before the caller has filled them. The returned pointer
// holds only until the next call, since realloc may move the block. `total` must be at least the
// size after this call, because it caps the allocation.
std::byte* FrameSection::extend(std::size_t n, std::size_t total) {
  constexpr std::size_t kFirst = 64 * 1024;
  if (size_ + n > capacity_) {
    // For a section of 5 MiB read in steps of 1 MiB the capacity goes 1, 2, 4, then 5 MiB:
    // doubling would give 8, but the total cuts it.
    const std::size_t wanted = std::min(total, std::max({size_ + n, capacity_ * 2, kFirst}));
    void* grown = std::realloc(data_, wanted);
    // After a failed realloc the old block is still valid and still owned by data_, so the
    // destructor frees it.
    if (!grown) throw std::bad_alloc();
    data_ = static_cast<std::byte*>(grown);
    capacity_ = wanted;
  }
  std::byte* at = data_ + size_;
  size_ += n;
  return at;
}

namespace {

// A section is read in pieces of this size, each put where it belongs before the next.
constexpr std::size_t kSectionStep = 1024 * 1024;

// A length of zero gives an empty section without an allocation. When a piece fails, the partly
// filled section is dropped with the error.
base::Result<FrameSection, std::string> read_section(FrameReader& reader, std::size_t n) {
  FrameSection section;
  for (std::size_t done = 0; done < n;) {
    const std::size_t take = std::min(n - done, kSectionStep);
    TRY_VOID(read_body(reader, section.extend(take, n), take));
    done += take;
  }
  return section;
}

}  // namespace

base::Result<std::optional<FrameSection>, std::string> read_json_section(FrameReader& reader) {
  const auto n = TRY(read_length(reader, true));
  // No length at all is the clean end; a length of zero is different and returns a present but
  // empty section.
  if (!n) return std::optional<FrameSection>();
  return std::optional<FrameSection>(TRY(read_section(reader, *n)));
}

base::Result<FrameSection, std::string> read_pcm_section(FrameReader& reader) {
  // With `false`, read_length gives either a number or an error, so `*m` below needs no test for
  // an empty optional.
  const auto m = TRY(read_length(reader, false));
  // The section is read through before a length that is not whole samples is refused.
  FrameSection section = TRY(read_section(reader, *m));
  if (*m % 4 != 0) return base::err(std::string(kPcmNotWholeText));
  if constexpr (std::endian::native != std::endian::little) {
    for (float& f : section.samples()) {
      std::uint32_t bits = get_u32_le(reinterpret_cast<const std::byte*>(&f));
      std::memcpy(&f, &bits, 4);
    }
  }
  return section;
}

base::Result<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  // A pipe may take only part of the bytes, so each pass goes on from `done`. An error can come
  // after some bytes are out, which leaves a partial frame in the pipe.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::err(base::io_error_text(std::error_code(errno, std::system_category())));
    }
    // Treated as a failure, since repeating a write that makes no progress could loop forever.
    if (n == 0) return base::err(std::string("failed to write whole buffer"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Requests

std::uint32_t library_backend_code(Backend backend) {
  // The two numberings differ, so a cast can't replace this table: CpuAccel is 2 in Backend, but 2
  // is Metal for the library.
  switch (backend) {
    case Backend::Auto: return 0;
    case Backend::Cpu: return 1;
    case Backend::Metal: return 2;
    case Backend::Vulkan: return 3;
    case Backend::CpuAccel: return 4;
    case Backend::Cuda: return 5;
    case Backend::Rocm: return 6;
  }
  return 0;
}

std::string_view operation_label(RequestKind kind) {
  switch (kind) {
    case RequestKind::Hello: return "hello";
    case RequestKind::Load: return "model load";
    case RequestKind::Run: return "transcription";
    case RequestKind::StreamBegin: return "stream begin";
    case RequestKind::Feed: return "stream feed";
    case RequestKind::Finalize: return "stream finalize";
    case RequestKind::StreamReset: return "stream reset";
  }
  return "request";
}

std::string request_json(const Request& request) {
  std::string out;
  out.reserve(128);
  out += base::json::to_string(base::json::write(request));
  return out;
}

// Takes 64-bit lengths so that values too big for a frame's 32-bit field are still seen as they
// are. Both limits are inclusive, and the JSON is checked first.
base::Result<void, std::string> check_request_sizes(std::uint64_t json_len, std::uint64_t pcm_bytes) {
  if (json_len > kFrameSectionLimit) return base::err(section_too_large_text(json_len));
  if (pcm_bytes > kMaxTranscriptionSamples * sizeof(float))
    return base::err(fmt::format("audio too long for one transcription: {} minutes (limit {} minutes)",
                                 pcm_bytes / kBytesPerMinute, kMaxTranscriptionMinutes));
  return {};
}

base::Result<std::vector<std::uint8_t>, std::string> encode_request(const Request& request,
                                                                    std::span<const float> samples) {
  // JSON text has to be valid UTF-8, while a file path may hold other bytes, so the path is
  // checked before it is written.
  if (const auto* load = std::get_if<request::Load>(&request)) {
    if (!base::unicode::is_valid_utf8(load->path)) return base::err(std::string("path contains invalid UTF-8 characters"));
  }
  const bool carries_audio =
      std::holds_alternative<request::Run>(request) || std::holds_alternative<request::Feed>(request);
  // Cleared before the size check, so samples passed along with another request can neither fail
  // it nor reach the frame.
  if (!carries_audio) samples = {};
  const std::string json = request_json(request);
  TRY_VOID(check_request_sizes(json.size(), static_cast<std::uint64_t>(samples.size()) * 4));
  return build_frame(json, samples);
}

base::Result<Request, base::json::Error> decode_request(std::string_view json) {
  return base::json::from_str<Request>(json);
}

// ---------------------------------------------------------------------------------------------
// Responses

std::string response_json(const Response& response) {
  std::string out;
  out.reserve(128);
  out += base::json::to_string(base::json::write(response));
  return out;
}

base::Result<std::vector<std::uint8_t>, std::string> encode_response_frame(const Response& response) {
  const std::string json = response_json(response);
  if (json.size() > kFrameSectionLimit) return base::err(section_too_large_text(json.size()));
  return build_frame(json, {});
}

// The whole frame exists before the first byte is written, so a response that is too large leaves
// the descriptor untouched.
base::Result<void, std::string> encode_response(const Response& response, int fd) {
  const auto frame = TRY(encode_response_frame(response));
  return write_all(fd, frame);
}

base::Result<Response, base::json::Error> decode_response(std::string_view json) {
  return base::json::from_str<Response>(json);
}

std::string describe_response(const Response& response) {
  return std::visit(
      [](const auto& r) -> std::string {
        using R = std::remove_cvref_t<decltype(r)>;
        // Each alternative of Response needs its own line here, as there is no fallback return for
        // a new one.
        if constexpr (std::is_same_v<R, response::Hello>) return debug_fields_of("Hello", r);
        if constexpr (std::is_same_v<R, LoadedInfo>) return "Loaded(" + debug(r) + ")";
        if constexpr (std::is_same_v<R, Transcript>) return "Transcript(" + debug(r) + ")";
        if constexpr (std::is_same_v<R, response::Fed>) return debug_fields_of("Fed", r);
        if constexpr (std::is_same_v<R, response::Finalized>) return debug_fields_of("Finalized", r);
        if constexpr (std::is_same_v<R, response::Ok>) return "Ok";
        if constexpr (std::is_same_v<R, response::Error>) return "Error(" + base::debug_str(r.message) + ")";
      },
      response);
}

std::int64_t outstanding_audio_ms(const StreamUpdate& update) {
  // With 5000 ms received, 3200 committed and 2500 buffered, the difference is 1800 and the result
  // 2500. With 1000 received, 1200 committed and nothing buffered, -200 loses to 0.
  std::int64_t pending;
  // A subtraction overflows only when the signs differ, so the sign of the received value tells
  // which end of the range to clamp to.
  if (__builtin_sub_overflow(update.input_received_ms, update.audio_committed_ms, &pending))
    pending = update.input_received_ms < 0 ? std::numeric_limits<std::int64_t>::min()
                                           : std::numeric_limits<std::int64_t>::max();
  const std::int64_t held = std::max(pending, update.buffered_ms);
  return held < 0 ? 0 : held;
}

}  // namespace vimse
