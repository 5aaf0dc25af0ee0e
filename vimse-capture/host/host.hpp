#pragma once
// The audio host: the few calls of the Windows core-audio, COM and Win32 interfaces that the
// capture layer makes, as a small interface of our own. The layer above it (host/wasapi, backend)
// is written against this interface alone; on this system a simulated host implements it
// (sim_host.hpp), and it is also the host the application records from on Linux.
//
// Objects are shared references (std::shared_ptr) in place of COM reference counts; a call that
// fails returns its HRESULT (or, for the Win32 calls, the thread's last error) as the error value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"
#include "platform/service_slot.hpp"
#include "base/thread.hpp"

namespace vimse_capture::host {

using HRESULT = std::int32_t;
using DWORD = std::uint32_t;
// A duration in 100-ns units.
using REFERENCE_TIME = std::int64_t;

constexpr HRESULT hresult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }
constexpr bool succeeded(HRESULT code) { return code >= 0; }

// The codes the capture layer and its host name.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = hresult(0x80004002);
inline constexpr HRESULT E_POINTER = hresult(0x80004003);
inline constexpr HRESULT E_ABORT = hresult(0x80004004);
inline constexpr HRESULT E_FAIL = hresult(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = hresult(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = hresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = hresult(0x80070057);
inline constexpr HRESULT RPC_E_CHANGED_MODE = hresult(0x80010106);
inline constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = hresult(0x88890001);
inline constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = hresult(0x88890002);
inline constexpr HRESULT AUDCLNT_E_WRONG_ENDPOINT_TYPE = hresult(0x88890003);
inline constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = hresult(0x88890004);
inline constexpr HRESULT AUDCLNT_E_NOT_STOPPED = hresult(0x88890005);
inline constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = hresult(0x88890007);
inline constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = hresult(0x88890008);
inline constexpr HRESULT AUDCLNT_E_DEVICE_IN_USE = hresult(0x8889000A);
inline constexpr HRESULT AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED = hresult(0x8889000E);
inline constexpr HRESULT AUDCLNT_E_ENDPOINT_CREATE_FAILED = hresult(0x8889000F);
inline constexpr HRESULT AUDCLNT_E_SERVICE_NOT_RUNNING = hresult(0x88890010);
inline constexpr HRESULT AUDCLNT_E_INVALID_SIZE = hresult(0x88890011);
inline constexpr HRESULT AUDCLNT_E_RESOURCES_INVALIDATED = hresult(0x88890026);

// Win32 error codes (GetLastError values).
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;

inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD CLSCTX_ALL = 0x17;
inline constexpr DWORD STGM_READ = 0x0;

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

inline constexpr DWORD DEVICE_STATE_ACTIVE = 0x1;
inline constexpr DWORD DEVICE_STATE_DISABLED = 0x2;
inline constexpr DWORD DEVICE_STATE_NOTPRESENT = 0x4;
inline constexpr DWORD DEVICE_STATE_UNPLUGGED = 0x8;

inline constexpr DWORD AUDCLNT_STREAMFLAGS_LOOPBACK = 0x20000;
inline constexpr DWORD AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x40000;

inline constexpr DWORD AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY = 0x1;
inline constexpr DWORD AUDCLNT_BUFFERFLAGS_SILENT = 0x2;
inline constexpr DWORD AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR = 0x4;

inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;
inline constexpr std::uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// Property value types.
inline constexpr std::uint16_t VT_EMPTY = 0;
inline constexpr std::uint16_t VT_LPWSTR = 31;

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
  friend bool operator==(const Guid&, const Guid&) = default;
};

inline constexpr Guid KSDATAFORMAT_SUBTYPE_PCM{
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid KSDATAFORMAT_SUBTYPE_IEEE_FLOAT{
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// The device interface classes whose default device the asynchronous activation resolves.
inline constexpr Guid DEVINTERFACE_AUDIO_RENDER{
    0xE6327CAD, 0xDCEC, 0x4949, {0xAE, 0x8A, 0x99, 0x1E, 0x97, 0x6A, 0x79, 0xD2}};
inline constexpr Guid DEVINTERFACE_AUDIO_CAPTURE{
    0x2EEF81BE, 0x33FA, 0x4800, {0x96, 0x70, 0x1C, 0xD4, 0x74, 0x97, 0x2C, 0x3F}};

// "{E6327CAD-DCEC-4949-AE8A-991E976A79D2}": the text form a class id has in a device path.
std::u16string guid_text(const Guid& guid);

enum class DataFlow : std::uint8_t { eRender = 0, eCapture = 1, eAll = 2 };
enum class Role : std::uint8_t { eConsole = 0, eMultimedia = 1, eCommunications = 2 };
enum class ShareMode : std::uint8_t { Shared = 0, Exclusive = 1 };
enum class PropertyKey : std::uint8_t { DeviceFriendlyName, DeviceDesc };

// The whole extensible wave format; a plain format leaves the extension fields as they are and
// says so with cb_size 0.
struct WaveFormat {
  std::uint16_t format_tag = WAVE_FORMAT_PCM;
  std::uint16_t channels = 0;
  std::uint32_t samples_per_sec = 0;
  std::uint32_t avg_bytes_per_sec = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t cb_size = 0;
  std::uint16_t valid_bits_per_sample = 0;
  std::uint32_t channel_mask = 0;
  Guid sub_format{};
  friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

// A property store value: its type and, for a text, the UTF-16 units as stored (the terminating
// zero included when the value has one).
struct PropVariant {
  std::uint16_t vt = VT_EMPTY;
  std::u16string units;
};

// Base of every object an activation can hand back; an activation's result is queried for the
// interface the caller wants.
class Unknown {
 public:
  virtual ~Unknown() = default;
};

class Event {
 public:
  virtual ~Event() = default;
  // SetEvent; the last error on failure.
  virtual base::Result<void, DWORD> set() = 0;
};

class PropertyStore {
 public:
  virtual ~PropertyStore() = default;
  virtual base::Result<PropVariant, HRESULT> get_value(PropertyKey key) = 0;
};

struct DevicePeriod {
  REFERENCE_TIME default_period = 0;
  REFERENCE_TIME minimum_period = 0;
};

struct BufferSizeLimits {
  REFERENCE_TIME min_duration = 0;
  REFERENCE_TIME max_duration = 0;
};

// One packet held between get_buffer and release_buffer.
struct CapturePacket {
  const std::byte* data = nullptr;
  std::uint32_t frames = 0;
  DWORD flags = 0;
  std::uint64_t device_position = 0;
  // The performance-counter position of the packet, in 100-ns units.
  std::uint64_t qpc_position = 0;
};

class CaptureClient {
 public:
  virtual ~CaptureClient() = default;
  virtual base::Result<std::uint32_t, HRESULT> get_next_packet_size() = 0;
  virtual base::Result<CapturePacket, HRESULT> get_buffer() = 0;
  virtual HRESULT release_buffer(std::uint32_t frames) = 0;
};

struct ClockPosition {
  std::uint64_t position = 0;
  // In 100-ns units.
  std::uint64_t qpc_position = 0;
};

class AudioClock {
 public:
  virtual ~AudioClock() = default;
  virtual base::Result<ClockPosition, HRESULT> get_position() = 0;
};

class AudioClient2 {
 public:
  virtual ~AudioClient2() = default;
  virtual base::Result<BufferSizeLimits, HRESULT> get_buffer_size_limits(const WaveFormat& format,
                                                                         bool event_driven) = 0;
};

class AudioClient : public Unknown {
 public:
  virtual base::Result<WaveFormat, HRESULT> get_mix_format() = 0;
  // The newer interface of the same client; E_NOINTERFACE where the system has none.
  virtual base::Result<std::shared_ptr<AudioClient2>, HRESULT> query_audio_client2() = 0;
  virtual base::Result<DevicePeriod, HRESULT> get_device_period() = 0;
  // `session_guid` is always null here.
  virtual HRESULT initialize(ShareMode mode, DWORD stream_flags, REFERENCE_TIME buffer_duration,
                             REFERENCE_TIME periodicity, const WaveFormat& format, const Guid* session_guid) = 0;
  virtual base::Result<std::uint32_t, HRESULT> get_buffer_size() = 0;
  virtual HRESULT set_event_handle(std::shared_ptr<Event> event) = 0;
  // GetService for the capture client and the clock.
  virtual base::Result<std::shared_ptr<CaptureClient>, HRESULT> get_capture_client() = 0;
  virtual base::Result<std::shared_ptr<AudioClock>, HRESULT> get_audio_clock() = 0;
  virtual base::Result<REFERENCE_TIME, HRESULT> get_stream_latency() = 0;
  virtual HRESULT start() = 0;
  virtual HRESULT stop() = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual base::Result<std::u16string, HRESULT> get_id() = 0;
  virtual base::Result<std::shared_ptr<PropertyStore>, HRESULT> open_property_store(DWORD access) = 0;
  // The endpoint's data flow (the endpoint interface's query and its read in one).
  virtual base::Result<DataFlow, HRESULT> get_data_flow() = 0;
  // Activates an audio client on this endpoint; success with a null client is possible.
  virtual base::Result<std::shared_ptr<AudioClient>, HRESULT> activate_audio_client(DWORD clsctx) = 0;
};

class DeviceCollection {
 public:
  virtual ~DeviceCollection() = default;
  virtual base::Result<std::uint32_t, HRESULT> get_count() = 0;
  virtual base::Result<std::shared_ptr<Device>, HRESULT> item(std::uint32_t index) = 0;
};

// Implemented by the program; called on the host's notification thread.
class NotificationClient {
 public:
  virtual ~NotificationClient() = default;
  virtual HRESULT on_device_state_changed(std::u16string_view id, DWORD new_state) = 0;
  virtual HRESULT on_device_added(std::u16string_view id) = 0;
  virtual HRESULT on_device_removed(std::u16string_view id) = 0;
  virtual HRESULT on_default_device_changed(DataFlow flow, Role role, std::u16string_view id) = 0;
  virtual HRESULT on_property_value_changed(std::u16string_view id, PropertyKey key) = 0;
};

class DeviceEnumerator {
 public:
  virtual ~DeviceEnumerator() = default;
  virtual base::Result<std::shared_ptr<Device>, HRESULT> get_default_audio_endpoint(DataFlow flow, Role role) = 0;
  virtual base::Result<std::shared_ptr<DeviceCollection>, HRESULT> enum_audio_endpoints(DataFlow flow,
                                                                                        DWORD state_mask) = 0;
  virtual HRESULT register_endpoint_notification_callback(std::shared_ptr<NotificationClient> client) = 0;
  virtual HRESULT unregister_endpoint_notification_callback(const std::shared_ptr<NotificationClient>& client) = 0;
};

struct ActivateResult {
  HRESULT call = S_OK;
  HRESULT activate = S_OK;
  std::shared_ptr<Unknown> interface;
};

class ActivateAudioInterfaceAsyncOperation {
 public:
  virtual ~ActivateAudioInterfaceAsyncOperation() = default;
  virtual ActivateResult get_activate_result() = 0;
};

// Implemented by the program; the host calls it once, on a thread of its own, when the
// asynchronous activation has completed.
class ActivateCompletionHandler {
 public:
  virtual ~ActivateCompletionHandler() = default;
  virtual HRESULT activate_completed(std::shared_ptr<ActivateAudioInterfaceAsyncOperation> operation) = 0;
};

// Where FormatMessageW takes a message from.
enum class MessageModule : std::uint8_t { System, Ntdll };

class Host {
 public:
  virtual ~Host() = default;

  // CoInitializeEx / CoUninitialize on the calling thread.
  virtual HRESULT co_initialize_ex(DWORD coinit) = 0;
  virtual void co_uninitialize() = 0;
  // CoCreateInstance of the endpoint enumerator.
  virtual base::Result<std::shared_ptr<DeviceEnumerator>, HRESULT> create_device_enumerator() = 0;
  virtual base::Result<std::u16string, HRESULT> string_from_iid(const Guid& iid) = 0;
  // ActivateAudioInterfaceAsync for an audio client on the default device of a class path.
  virtual base::Result<std::shared_ptr<ActivateAudioInterfaceAsyncOperation>, HRESULT> activate_audio_interface_async(
      std::u16string_view device_path, std::shared_ptr<ActivateCompletionHandler> handler) = 0;
  virtual void ro_originate_error(HRESULT code, std::u16string_view message) = 0;

  // CreateEventA/W without a name; the last error on failure.
  virtual base::Result<std::shared_ptr<Event>, DWORD> create_event(bool manual_reset, bool initially_set) = 0;
  // WaitForMultipleObjectsEx over events of this host: WAIT_OBJECT_0 + index, or WAIT_FAILED.
  virtual DWORD wait_for_multiple_objects(std::span<const std::shared_ptr<Event>> events, bool wait_all,
                                          DWORD milliseconds, bool alertable) = 0;

  // FormatMessageW into a buffer of `buffer_units` UTF-16 units: the raw units (not necessarily
  // valid UTF-16), or the last error.
  virtual base::Result<std::u16string, DWORD> format_message(DWORD flags, MessageModule module, DWORD message_id,
                                                             DWORD language, std::size_t buffer_units) = 0;
  // GetModuleHandle: whether the module is loaded in the process.
  virtual bool module_loaded(std::string_view name) = 0;
  virtual base::Result<std::int64_t, DWORD> query_performance_frequency() = 0;

  // A thread with the default stack; the system's reason when it cannot be created.
  virtual base::Result<base::Thread, std::error_code> create_thread(std::string name, base::ThreadBody body) = 0;
};

// The host in use by the process; never null. By default a simulated host with one default
// microphone that delivers silence in real time.
std::shared_ptr<Host> current();
// Puts another host in use and returns the one it replaces (null puts the default back).
std::shared_ptr<Host> install(std::shared_ptr<Host> host);

using ScopedHost = platform::ScopedService<Host, install>;

}  // namespace vimse_capture::host
