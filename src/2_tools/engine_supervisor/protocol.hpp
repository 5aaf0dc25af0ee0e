#pragma once
// The engine worker protocol: frames of a JSON section and a section of 32-bit float samples, each
// behind a 32-bit little-endian length; the requests the application sends and the responses the
// worker gives; their compact JSON in fixed key order and the strict reading rules; the reader
// that both ends use over a pipe; and the debug rendering that an unexpected answer is reported by.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "1_ground/engine_binding/options.hpp"
#include "1_ground/engine_binding/records.hpp"
#include "1_ground/engine_binding/transcription_limit.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace vimse {

// ---------------------------------------------------------------------------------------------
// Frames

// Neither section of a frame may be longer than this (1 GiB).
inline constexpr std::uint64_t kFrameSectionLimit = 0x40000000;
static_assert(kMaxTranscriptionSamples * sizeof(float) == kFrameSectionLimit);
inline constexpr std::size_t kFrameReadBuffer = 8 * 1024;

// "frame section too large: {n}"
std::string section_too_large_text(std::uint64_t n);
inline constexpr std::string_view kPcmNotWholeText = "PCM section is not a whole number of f32s";

// A pipe read through an 8 KiB buffer (reads of a buffer or more go straight to their
// destination); interrupted reads are repeated.
class FrameReader {
 public:
  explicit FrameReader(int fd) : fd_(fd), buffer_(kFrameReadBuffer) {}

  enum class Outcome { Ok, EndAtStart, Failed };
  // Fills `out` completely. EndAtStart: the input ended before the first byte (only a clean end
  // when the caller is at a frame boundary); Failed: a read error or an end after some bytes,
  // with the text in `error`.
  Outcome read_exact(std::byte* out, std::size_t n, std::string& error);

 private:
  int fd_;
  std::vector<std::byte> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

// The bytes of one frame section as they arrived. Its memory grows with the input, in steps
// that double (realloc, which moves a large block by remapping it rather than copying), and is
// never filled ahead of it: a length that the input never delivers costs only what was read, and
// no section is ever held twice. Growing throws std::bad_alloc when the memory is not there.
class FrameSection {
 public:
  FrameSection() = default;
  FrameSection(FrameSection&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), capacity_(std::exchange(o.capacity_, 0)) {}
  FrameSection& operator=(FrameSection&& o) noexcept;
  FrameSection(const FrameSection&) = delete;
  FrameSection& operator=(const FrameSection&) = delete;
  ~FrameSection();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }
  // The section as 32-bit float samples in this machine's byte order (see read_pcm_section).
  std::span<const float> samples() const { return {reinterpret_cast<const float*>(data_), size_ / sizeof(float)}; }
  std::span<float> samples() { return {reinterpret_cast<float*>(data_), size_ / sizeof(float)}; }

  // Room for `n` more bytes at the end, the whole section being `total` bytes; the caller fills
  // them. Throws std::bad_alloc.
  std::byte* extend(std::size_t n, std::size_t total);

 private:
  std::byte* data_ = nullptr;  // malloc'd: suitably aligned for floats
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// One frame's JSON section: nullopt when the input ended cleanly before the frame, else its bytes,
// or the failure text (an end inside the length, a read error, a length over the limit).
base::Result<std::optional<FrameSection>, std::string> read_json_section(FrameReader& reader);
// The PCM section after it, as samples; fails on an end of input, a read error, a length over the
// limit or one that is not a multiple of 4.
base::Result<FrameSection, std::string> read_pcm_section(FrameReader& reader);

// Writes every byte; interrupted and partial writes are continued. The error as its OS text.
base::Result<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes);

// ---------------------------------------------------------------------------------------------
// Requests

// The compute backend a Load asks for. The worker maps it to the library's own number.
enum class Backend : std::uint8_t { Auto = 0, Cpu = 1, CpuAccel = 2, Metal = 3, Vulkan = 4, Cuda = 5, Rocm = 6 };
// The library's number for a backend (Auto 0, Cpu 1, Metal 2, Vulkan 3, CpuAccel 4, Cuda 5, Rocm 6).
std::uint32_t library_backend_code(Backend backend);

// Which compute device a Load asks for.
struct DeviceAuto {
  friend bool operator==(const DeviceAuto&, const DeviceAuto&) = default;
};
struct DeviceByKey {
  std::string key;  // the device identity key of DeviceInfo
  friend bool operator==(const DeviceByKey&, const DeviceByKey&) = default;
};
struct DeviceByIndex {
  std::uint64_t index = 0;  // position in the engine's device list
  friend bool operator==(const DeviceByIndex&, const DeviceByIndex&) = default;
};
using DeviceSelection = std::variant<DeviceAuto, DeviceByKey, DeviceByIndex>;

namespace request {
struct Hello {
  bool list_devices = false;
  friend bool operator==(const Hello&, const Hello&) = default;
};
struct Load {
  std::string path;
  Backend backend = Backend::Auto;
  DeviceSelection device;
  friend bool operator==(const Load&, const Load&) = default;
};
struct Run {
  RunOptions options;
  friend bool operator==(const Run&, const Run&) = default;
};
struct StreamBegin {
  RunOptions run;
  StreamOptions stream;
  friend bool operator==(const StreamBegin&, const StreamBegin&) = default;
};
struct Feed {
  friend bool operator==(const Feed&, const Feed&) = default;
};
struct Finalize {
  bool want_language = false;
  friend bool operator==(const Finalize&, const Finalize&) = default;
};
struct StreamReset {
  friend bool operator==(const StreamReset&, const StreamReset&) = default;
};
}  // namespace request

using Request = std::variant<request::Hello, request::Load, request::Run, request::StreamBegin, request::Feed,
                             request::Finalize, request::StreamReset>;

// The request kinds in declaration order, as the supervisor names what it waits for.
enum class RequestKind : std::uint8_t { Hello, Load, Run, StreamBegin, Feed, Finalize, StreamReset };
inline RequestKind request_kind(const Request& r) { return static_cast<RequestKind>(r.index()); }
// "hello", "model load", "transcription", "stream begin", "stream feed", "stream finalize",
// "stream reset".
std::string_view operation_label(RequestKind kind);

// The whole frame of a request: its JSON and, for Run and Feed, the samples (other requests send
// none, whatever is passed). Fails with "path contains invalid UTF-8 characters", "frame section
// too large: {n}" or "audio too long for one transcription: {m} minutes (limit 279 minutes)".
base::Result<std::vector<std::uint8_t>, std::string> encode_request(const Request& request,
                                                                    std::span<const float> samples = {});
// The size checks of encode_request on their own: a JSON length and a PCM length in bytes.
base::Result<void, std::string> check_request_sizes(std::uint64_t json_len, std::uint64_t pcm_bytes);
// The compact JSON text of a request.
std::string request_json(const Request& request);
base::Result<Request, base::json::Error> decode_request(std::string_view json);

// ---------------------------------------------------------------------------------------------
// Responses

namespace response {
struct Hello {
  std::optional<std::vector<DeviceInfo>> devices;
  friend bool operator==(const Hello&, const Hello&) = default;
};
struct Fed {
  StreamUpdate update;
  std::optional<StreamText> text;
  friend bool operator==(const Fed&, const Fed&) = default;
};
struct Finalized {
  StreamUpdate update;
  StreamText text;
  std::optional<std::string> language;
  friend bool operator==(const Finalized&, const Finalized&) = default;
};
struct Ok {
  friend bool operator==(const Ok&, const Ok&) = default;
};
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace response

// Loaded carries a LoadedInfo and Transcript a Transcript, each as the wrapped value.
using Response = std::variant<response::Hello, LoadedInfo, Transcript, response::Fed, response::Finalized,
                              response::Ok, response::Error>;

std::string response_json(const Response& response);
// The frame of a response: its JSON and an empty PCM section; fails only with "frame section
// too large: {n}".
base::Result<std::vector<std::uint8_t>, std::string> encode_response_frame(const Response& response);
// Writes the frame of a response to a descriptor as a whole.
base::Result<void, std::string> encode_response(const Response& response, int fd);
base::Result<Response, base::json::Error> decode_response(std::string_view json);

// The debug rendering of an answer ("Ok", "Error(\"no active stream\")", "Hello { devices: None }").
// Dictated text (the texts of a transcript, its segments, words and tokens, and of a stream)
// renders as [REDACTED]: the rendering ends up in failure texts, and those reach the log.
std::string describe_response(const Response& response);

// The audio a stream holds uncommitted after a Fed: the larger of received minus committed and
// buffered, never below 0.
std::int64_t outstanding_audio_ms(const StreamUpdate& update);

}  // namespace vimse

// ---------------------------------------------------------------------------------------------
// JSON forms

namespace base::json {

template <>
struct EnumDesc<vimse::Backend> {
  static constexpr std::string_view name = "Backend";
  static constexpr std::array variants = {
      variant(vimse::Backend::Auto, "Auto"),     variant(vimse::Backend::Cpu, "Cpu"),
      variant(vimse::Backend::CpuAccel, "CpuAccel"), variant(vimse::Backend::Metal, "Metal"),
      variant(vimse::Backend::Vulkan, "Vulkan"), variant(vimse::Backend::Cuda, "Cuda"),
      variant(vimse::Backend::Rocm, "Rocm")};
};

template <>
struct RecordDesc<vimse::DeviceAuto> {
  static constexpr std::string_view name = "Auto";
  static constexpr bool unit = true;
};

template <>
struct Codec<vimse::DeviceByKey> {
  static constexpr std::string_view expecting = "a string";
  static Result<vimse::DeviceByKey, Error> read(const Value& v, const Reader& r) {
    auto s = TRY(Codec<std::string>::read(v, r));
    return vimse::DeviceByKey{std::move(s)};
  }
  static Value write(const vimse::DeviceByKey& k) { return Value(k.key); }
};

template <>
struct Codec<vimse::DeviceByIndex> {
  static constexpr std::string_view expecting = "u64";
  static Result<vimse::DeviceByIndex, Error> read(const Value& v, const Reader& r) {
    auto i = TRY(Codec<std::uint64_t>::read(v, r));
    return vimse::DeviceByIndex{i};
  }
  static Value write(const vimse::DeviceByIndex& i) { return Value(i.index); }
};

template <>
struct VariantDesc<vimse::DeviceSelection> {
  static constexpr std::string_view name = "DeviceSelection";
  static constexpr Tagging tagging = Tagging::External;
  static constexpr std::string_view tag = "";
  static constexpr std::array<std::string_view, 3> names = {"Auto", "Key", "Index"};
};

template <>
struct RecordDesc<vimse::request::Hello> {
  using T = vimse::request::Hello;
  static constexpr std::string_view name = "Hello";
  static constexpr auto fields = field_list(field("list_devices", &T::list_devices));
};

template <>
struct RecordDesc<vimse::request::Load> {
  using T = vimse::request::Load;
  static constexpr std::string_view name = "Load";
  static constexpr auto fields =
      field_list(field("path", &T::path), field("backend", &T::backend), field("device", &T::device));
};

template <>
struct RecordDesc<vimse::request::Run> {
  using T = vimse::request::Run;
  static constexpr std::string_view name = "Run";
  static constexpr auto fields = field_list(field("options", &T::options));
};

template <>
struct RecordDesc<vimse::request::StreamBegin> {
  using T = vimse::request::StreamBegin;
  static constexpr std::string_view name = "StreamBegin";
  static constexpr auto fields = field_list(field("run", &T::run), field("stream", &T::stream));
};

template <>
struct RecordDesc<vimse::request::Feed> {
  static constexpr std::string_view name = "Feed";
  static constexpr bool unit = true;
};

template <>
struct RecordDesc<vimse::request::Finalize> {
  using T = vimse::request::Finalize;
  static constexpr std::string_view name = "Finalize";
  static constexpr auto fields = field_list(field("want_language", &T::want_language));
};

template <>
struct RecordDesc<vimse::request::StreamReset> {
  static constexpr std::string_view name = "StreamReset";
  static constexpr bool unit = true;
};

template <>
struct VariantDesc<vimse::Request> {
  static constexpr std::string_view name = "Request";
  static constexpr Tagging tagging = Tagging::External;
  static constexpr std::string_view tag = "";
  static constexpr std::array<std::string_view, 7> names = {"Hello", "Load",     "Run",        "StreamBegin",
                                                            "Feed",  "Finalize", "StreamReset"};
};

template <>
struct RecordDesc<vimse::response::Hello> {
  using T = vimse::response::Hello;
  static constexpr std::string_view name = "Hello";
  static constexpr auto fields = field_list(field("devices", &T::devices));
};

template <>
struct RecordDesc<vimse::response::Fed> {
  using T = vimse::response::Fed;
  static constexpr std::string_view name = "Fed";
  static constexpr auto fields = field_list(field("update", &T::update), field("text", &T::text));
};

template <>
struct RecordDesc<vimse::response::Finalized> {
  using T = vimse::response::Finalized;
  static constexpr std::string_view name = "Finalized";
  static constexpr auto fields =
      field_list(field("update", &T::update), field("text", &T::text), field("language", &T::language));
};

template <>
struct RecordDesc<vimse::response::Ok> {
  static constexpr std::string_view name = "Ok";
  static constexpr bool unit = true;
};

template <>
struct Codec<vimse::response::Error> {
  static constexpr std::string_view expecting = "a string";
  static Result<vimse::response::Error, Error> read(const Value& v, const Reader& r) {
    auto s = TRY(Codec<std::string>::read(v, r));
    return vimse::response::Error{std::move(s)};
  }
  static Value write(const vimse::response::Error& e) { return Value(e.message); }
};

template <>
struct VariantDesc<vimse::Response> {
  static constexpr std::string_view name = "Response";
  static constexpr Tagging tagging = Tagging::External;
  static constexpr std::string_view tag = "";
  static constexpr std::array<std::string_view, 7> names = {"Hello", "Loaded", "Transcript", "Fed",
                                                            "Finalized", "Ok", "Error"};
};

}  // namespace base::json
