/*
 * Finds capture devices and describes them: id, name, data flow, sample format and default
 * configuration. Calls that need the system's device list go through device_enumerator, which
 * prepares COM on the calling thread and shares one cached enumerator between threads. A default
 * device holds no endpoint of its own, so resolve_endpoint looks one up for each query of its id
 * or name. list_input_devices combines these queries into one entry per active capture endpoint,
 * and default_input_config takes the audio client from the device's slot to read its format and
 * buffer range.
 */
#include "host/wasapi/device.hpp"

#include <fmt/format.h>

#include <array>
#include <map>
#include <mutex>

#include "host/wasapi/activation.hpp"
#include "host/wasapi/com.hpp"
#include "base/unicode.hpp"

namespace vimse_capture {
namespace {

using host::DataFlow;
using host::Role;

// A name property counts only when its terminating zero lies within this many units.
constexpr std::size_t max_name_units = 32768;

// The mutex guards both other fields, which change together. The host is held weakly, so the cache
// does not keep it alive, and an enumerator is reused only while its own host is still the current
// one.
struct EnumeratorCache {
  std::mutex mutex;
  std::weak_ptr<host::Host> host;
  std::shared_ptr<host::DeviceEnumerator> enumerator;
};

EnumeratorCache& enumerator_cache() {
  // Allocated once and never deleted, so no destructor releases the enumerator during static
  // teardown at exit.
  static auto* cache = new EnumeratorCache;
  return *cache;
}

std::optional<std::string> name_property(host::PropertyStore& store, host::PropertyKey key) {
  auto value = store.get_value(key);
  if (!value || value->vt != host::VT_LPWSTR) return std::nullopt;
  const std::u16string_view units(value->units);
  // The search covers units 0 to 32767, so the longest accepted name has 32767 units before its
  // zero. A zero in the first unit gives an empty name, not a missing one.
  const auto end = units.substr(0, max_name_units).find(u'\0');
  if (end == std::u16string_view::npos) return std::nullopt;
  return base::unicode::from_utf16_lossy(units.substr(0, end));
}

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
  // Indexed by the enum's value, so the order here has to match the declaration of SampleFormat. A
  // value past the last name makes at() throw.
  static constexpr std::array<std::string_view, 12> names{"I8",  "I16", "I24", "I32", "I64", "U8",
                                                          "U16", "U24", "U32", "U64", "F32", "F64"};
  return names.at(static_cast<std::size_t>(format));
}

std::size_t sample_format_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
      return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
      return 2;
    case SampleFormat::I24:
    case SampleFormat::U24:
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
      return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64:
      return 8;
  }
  // Reached only by a value that is none of the enumerators.
  return 4;
}

base::Result<std::shared_ptr<host::DeviceEnumerator>, CaptureError> device_enumerator() {
  // Runs even when the cache will answer, because the apartment belongs to the thread while the
  // enumerator is shared by all threads.
  TRY_VOID(ensure_com_apartment());
  auto h = host::current();
  auto& cache = enumerator_cache();
  // Held across the creation as well, so two threads arriving together make one enumerator. A
  // failed creation leaves the cache as it was, and the next call tries again.
  std::lock_guard lock(cache.mutex);
  if (cache.enumerator && cache.host.lock() == h) return cache.enumerator;
  auto made = h->create_device_enumerator();
  if (!made) return base::err(capture_error_from_hresult(made.error()));
  if (!*made) return base::err(capture_error_from_hresult(host::S_OK));
  cache.host = h;
  cache.enumerator = std::move(*made);
  return cache.enumerator;
}

std::optional<CaptureDevice> default_input_device() {
  auto enumerator = device_enumerator();
  if (!enumerator) return std::nullopt;
  // The endpoint only proves that a default exists and is then dropped. A failed lookup and a
  // missing default both give an empty result.
  auto endpoint = (*enumerator)->get_default_audio_endpoint(DataFlow::eCapture, Role::eConsole);
  if (!endpoint || !*endpoint) return std::nullopt;
  // The handle looks the default up again at every use.
  return CaptureDevice::default_input();
}

// Null stands for every way of having no endpoint: no enumerator, a failed lookup or an empty
// handle. Callers get no error code, so device_id reports its own message and device_name falls
// back to a fixed text.
std::shared_ptr<host::Device> resolve_endpoint(const CaptureDevice& device) {
  if (device.kind == CaptureDevice::Kind::Endpoint) return device.endpoint;
  auto enumerator = device_enumerator();
  if (!enumerator) return nullptr;
  const DataFlow flow = device.kind == CaptureDevice::Kind::DefaultOutput ? DataFlow::eRender : DataFlow::eCapture;
  auto endpoint = (*enumerator)->get_default_audio_endpoint(flow, Role::eConsole);
  if (!endpoint) return nullptr;
  return std::move(*endpoint);
}

base::Result<DataFlow, CaptureError> device_data_flow(const CaptureDevice& device) {
  switch (device.kind) {
    case CaptureDevice::Kind::DefaultOutput:
      return DataFlow::eRender;
    case CaptureDevice::Kind::DefaultInput:
      return DataFlow::eCapture;
    case CaptureDevice::Kind::Endpoint:
      break;
  }
  if (!device.endpoint) return base::err(capture_error_from_hresult(host::E_POINTER));
  auto flow = device.endpoint->get_data_flow();
  if (!flow) return base::err(capture_error_from_hresult(flow.error()));
  return *flow;
}

bool is_input(const CaptureDevice& device) {
  auto flow = device_data_flow(device);
  return flow && *flow == DataFlow::eCapture;
}

base::Result<std::string, CaptureError> device_id(const CaptureDevice& device) {
  auto endpoint = resolve_endpoint(device);
  if (!endpoint) return base::err(CaptureError::of(CaptureErrorKind::DeviceNotAvailable, "Default device not found"));
  auto id = endpoint->get_id();
  if (!id) return base::err(capture_error_from_hresult(id.error()));
  // Strict, unlike the lossy conversion of names: ids are compared with each other, and replacing
  // a lone surrogate could make two different ids equal.
  auto text = base::unicode::from_utf16(*id);
  if (!text)
    return base::err(CaptureError::of(CaptureErrorKind::BackendError,
                                      "Failed to convert device ID to string: invalid utf-16: lone surrogate found"));
  return std::move(*text);
}

std::string device_name(const CaptureDevice& device) {
  auto endpoint = resolve_endpoint(device);
  if (!endpoint) return "Unknown";
  auto store = endpoint->open_property_store(host::STGM_READ);
  if (!store || !*store) return "Unknown";
  // The friendly name wins whenever it can be read, even if it is empty; the description is asked
  // for only when it cannot.
  if (auto name = name_property(**store, host::PropertyKey::DeviceFriendlyName)) return std::move(*name);
  if (auto name = name_property(**store, host::PropertyKey::DeviceDesc)) return std::move(*name);
  return "Unknown";
}

std::optional<SampleFormat> sample_format_of(const host::WaveFormat& f) {
  switch (f.format_tag) {
    case host::WAVE_FORMAT_PCM:
      if (f.bits_per_sample == 8) return SampleFormat::U8;
      if (f.bits_per_sample == 16) return SampleFormat::I16;
      return std::nullopt;
    case host::WAVE_FORMAT_IEEE_FLOAT:
      if (f.bits_per_sample == 32) return SampleFormat::F32;
      if (f.bits_per_sample == 64) return SampleFormat::F64;
      return std::nullopt;
    case host::WAVE_FORMAT_EXTENSIBLE:
      if (f.sub_format == host::KSDATAFORMAT_SUBTYPE_PCM) {
        switch (f.bits_per_sample) {
          case 8:
            return SampleFormat::U8;
          case 16:
            return SampleFormat::I16;
          case 24:
            return SampleFormat::I24;
          case 32:
            // The container alone does not decide here: 32 bits with 24 valid is I24, while 32
            // bits with any other valid count is I32.
            return f.valid_bits_per_sample == 24 ? SampleFormat::I24 : SampleFormat::I32;
          case 64:
            return SampleFormat::I64;
          default:
            return std::nullopt;
        }
      }
      if (f.sub_format == host::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
        if (f.bits_per_sample == 32) return SampleFormat::F32;
        if (f.bits_per_sample == 64) return SampleFormat::F64;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::uint32_t frames_from_duration(host::REFERENCE_TIME duration, std::uint32_t rate) {
  if (duration <= 0) return 0;
  const auto d = static_cast<std::uint64_t>(duration);
  // A duration unit is 100 ns, so the product is in nanoseconds times frames per second, and
  // adding half the divisor rounds to the nearest frame. For example, 100'000 units at 48000 Hz
  // give 480 frames, and 30'000 units at 44100 Hz are 132.3 frames, giving 132.
  return static_cast<std::uint32_t>((d * 100 * rate + 500'000'000) / 1'000'000'000);
}

base::Result<DefaultInputConfig, CaptureError> default_input_config(const CaptureDevice& device) {
  if (!is_input(device))
    return base::err(CaptureError::of(CaptureErrorKind::UnsupportedOperation, "Device does not support input"));
  TRY_VOID(ensure_com_apartment());
  auto slot = audio_client_for(device);
  if (!slot) {
    CaptureError e = std::move(slot.error());
    e.message = fmt::format("Failed to get audio client: {}", e.text());
    return base::err(std::move(e));
  }
  // The client stays in the slot for the stream that follows; the slot stays locked meanwhile.
  host::AudioClient& client = ***slot;
  auto mix = with_context("Failed to get mix format", client.get_mix_format());
  if (!mix) return base::err(std::move(mix.error()));
  auto format = sample_format_of(*mix);
  if (!format)
    return base::err(CaptureError::of(CaptureErrorKind::UnsupportedConfig,
                                      "Device audio format could not be mapped to a supported format"));

  DefaultInputConfig config;
  config.channels = mix->channels;
  config.sample_rate = mix->samples_per_sec;
  config.sample_format = *format;
  std::optional<host::BufferSizeLimits> limits;
  // Both the newer interface and its limits are optional. A failure of either is not an error; it
  // only leaves the limits empty and the device period to decide.
  if (auto client2 = client.query_audio_client2(); client2 && *client2) {
    if (auto l = (*client2)->get_buffer_size_limits(*mix, true)) limits = *l;
  }
  if (limits) {
    config.buffer_size = FrameRange{frames_from_duration(limits->min_duration, config.sample_rate),
                                    frames_from_duration(limits->max_duration, config.sample_rate)};
  } else if (auto period = client.get_device_period(); period && period->default_period >= 1) {
    // The period gives a range of one value: 100'000 units at 48000 Hz become 480 to 480. Without
    // a usable period the buffer size keeps its initial value and the call still succeeds.
    const std::uint32_t frames = frames_from_duration(period->default_period, config.sample_rate);
    config.buffer_size = FrameRange{frames, frames};
  }
  return config;
}

base::Result<std::vector<ListedInput>, CaptureError> list_input_devices(bool with_default_configs) {
  // Read once before the loop. If there is no default or its id cannot be read, the listing goes
  // on and no entry is marked as default.
  std::optional<std::string> default_id;
  if (auto def = default_input_device()) {
    if (auto id = device_id(*def)) default_id = std::move(*id);
  }

  auto enumerator = device_enumerator();
  if (!enumerator) return base::err(std::move(enumerator.error()));
  auto collection = with_context("Failed to enumerate audio endpoints",
                                 (*enumerator)->enum_audio_endpoints(DataFlow::eAll, host::DEVICE_STATE_ACTIVE));
  if (!collection) return base::err(std::move(collection.error()));
  auto count = with_context("Failed to get device count", (*collection)->get_count());
  if (!count) return base::err(std::move(count.error()));

  std::vector<ListedInput> out;
  std::map<std::string, std::uint32_t> seen_names;
  for (std::uint32_t i = 0; i < *count; ++i) {
    // An endpoint that left since the count fails the listing; the caller says a device went.
    auto endpoint = (*collection)->item(i);
    if (!endpoint) return base::err(capture_error_from_hresult(endpoint.error()));
    if (!*endpoint) return base::err(capture_error_from_hresult(host::S_OK));
    CaptureDevice device = CaptureDevice::for_endpoint(std::move(*endpoint));
    // An endpoint whose data flow cannot be read cannot be captured from either.
    auto flow = device_data_flow(device);
    if (!flow || *flow != DataFlow::eCapture) continue;

    ListedInput entry{{}, device};
    vimse_recorder::InputDeviceInfo& info = entry.info;
    info.name = device_name(device);
    info.host = std::string(host_name);
    // A new name starts at zero and the count rises after it is read, so two devices both called
    // "Mic" get the indexes 0 and 1 in listing order.
    info.name_index = seen_names[info.name]++;
    if (auto id = device_id(device)) {
      info.id = fmt::format("{}{}", device_id_prefix, *id);
      info.stable_id = true;
      info.is_default = default_id && *default_id == *id;
    } else {
      // Without a system id the name and index stand in, as in "Mic#1". That depends on the
      // listing order, so stable_id is not set.
      info.id = fmt::format("{}#{}", info.name, info.name_index);
    }
    if (with_default_configs) {
      // A device whose configuration cannot be read is still listed, only without a channel count.
      if (auto config = default_input_config(device)) info.default_channels = config->channels;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace vimse_capture
