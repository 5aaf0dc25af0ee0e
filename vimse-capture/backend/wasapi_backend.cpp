/*
 * Lists and opens Windows audio inputs and runs each capture stream on its own thread. Opening
 * resolves the device and its mix format; building then prepares the audio client, registers a
 * watcher where the device needs one, starts the thread behind a gate and queues the play command.
 * Control reaches the thread through a command channel and a wake event, while samples and errors
 * come back through the callbacks given at build time. Dropping the stream ends the thread and
 * then unregisters the watcher. One process-wide backend, guarded by a mutex, is created on first
 * use and can be replaced.
 */
#include "backend/wasapi_backend.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "backend/backend_errors.hpp"
#include "backend/permission.hpp"
#include "base/debug_fmt.hpp"
#include "host/wasapi/stream.hpp"
#include "base/log.hpp"

namespace vimse_capture {
namespace {

using vimse_recorder::BackendErrorKind;
using vimse_recorder::CaptureBackendError;
using vimse_recorder::InputDeviceInfo;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view wasapi_log_target = "vimse_recorder::backend::capture";
constexpr const char* capture_thread_name = "capture_wasapi_in";

std::string elapsed_since(SteadyClock::time_point t) { return base::format_duration(SteadyClock::now() - t); }

// Holds the capture thread back until the stream around it is complete.
class StartGate {
 public:
  // The flag stays set, so a thread that reaches wait() after this call passes at once, and
  // opening a second time, as the destructor of InputStream does, changes nothing.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The layer's input stream: the way in to the capture thread, the thread, and the watcher.
class InputStream {
 public:
  // Takes over the watcher: from here on the destructor unregisters it, not the code that built
  // the stream.
  InputStream(StreamCommandPort port, std::shared_ptr<StartGate> gate, std::optional<DefaultDeviceWatcher> watcher)
      : port_(std::move(port)), gate_(std::move(gate)), watcher_(std::move(watcher)) {}
  // A copy would send Terminate and unregister the watcher a second time. With no move either, the
  // stream is handed around by unique_ptr.
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Called before the gate opens. The id is shared with the thread, which stores it itself as its
  // first step.
  void set_thread(base::Thread thread, std::shared_ptr<std::atomic<std::thread::id>> thread_id) {
    thread_ = std::move(thread);
    thread_id_ = std::move(thread_id);
  }
  const StreamCommandPort& port() const { return port_; }
  void open_gate() { gate_->open(); }

  ~InputStream() {
    // A thread that never got its go-ahead leaves the gate, takes the terminate and ends.
    gate_->open();
    (void)send_stream_command(port_, StreamCommand::Terminate);
    // The last reference may be dropped on the capture thread itself, for instance from inside a
    // callback. Joining there would make the thread wait for itself, so it is detached and ends on
    // its own after taking the terminate. If the thread has not stored its id yet, the comparison
    // fails and the join is right, since this code then runs elsewhere.
    if (thread_.joinable()) {
      if (thread_id_ && thread_id_->load() == std::this_thread::get_id())
        thread_.detach();
      else
        thread_.join();
    }
    port_.commands = {};
    // Comes after the join because the thread waits on the watcher's event among its handles.
    if (watcher_) unregister_default_device_watcher(*watcher_);
  }

 private:
  StreamCommandPort port_;
  std::shared_ptr<StartGate> gate_;
  base::Thread thread_;
  std::shared_ptr<std::atomic<std::thread::id>> thread_id_;
  std::optional<DefaultDeviceWatcher> watcher_;
};

class WasapiCaptureStream final : public vimse_recorder::CaptureStream {
 public:
  explicit WasapiCaptureStream(std::unique_ptr<InputStream> stream) : stream_(std::move(stream)) {}
  // The stream runs from its build until it is dropped.
  base::Result<void, CaptureBackendError> set_running(bool) override { return {}; }
  // Nothing is collected for polling; errors of a running stream go to the error callback given at
  // build time.
  std::optional<CaptureBackendError> take_pending_error() override { return std::nullopt; }

 private:
  std::unique_ptr<InputStream> stream_;
};

// The result of open_input: a device with the format it reported at that moment. format() and the
// build read the same config_, so the recorder is told the format the stream is built with.
class WasapiOpenedInput final : public vimse_recorder::OpenedInput {
 public:
  WasapiOpenedInput(CaptureDevice device, InputDeviceInfo info, DefaultInputConfig config)
      : device_(std::move(device)), info_(std::move(info)), config_(config) {}

  const InputDeviceInfo& description() const override { return info_; }
  vimse_recorder::DeviceFormat format() const override {
    return {config_.sample_rate, config_.channels, sample_kind_of(config_.sample_format)};
  }

  // Callable only on an rvalue, which marks the opened input as used up by the build.
  base::Result<std::unique_ptr<vimse_recorder::CaptureStream>, CaptureBackendError> build_capture_stream(
      vimse_recorder::DataCallback data_callback, vimse_recorder::ErrorCallback error_callback) &&
      override;

 private:
  CaptureDevice device_;
  InputDeviceInfo info_;
  DefaultInputConfig config_;
};

base::Result<std::unique_ptr<vimse_recorder::CaptureStream>, CaptureBackendError>
WasapiOpenedInput::build_capture_stream(vimse_recorder::DataCallback data_callback,
                                        vimse_recorder::ErrorCallback error_callback) && {
  const auto t0 = SteadyClock::now();
  const CaptureStreamConfig config{config_.channels, config_.sample_rate, std::nullopt};
  // Always the mix format as the device reported it; no other format is tried.
  const SampleFormat format = config_.sample_format;
  auto prepared = prepare_input_stream(device_, config, format);
  if (!prepared) return base::err(wrap_capture_error("Failed to build input stream", prepared.error()));

  // Shared with the thread's run state. The wrapper translates each error on whichever thread
  // reports it, and an empty callback is tolerated.
  auto errors = std::make_shared<SharedErrorCallback>();
  errors->report = [callback = std::move(error_callback)](CaptureError e) {
    if (callback) callback(to_backend_error(e));
  };

  // Success may still carry no watcher, hence the two levels of dereference below.
  auto watcher = register_default_device_watcher(device_);
  if (!watcher) return base::err(wrap_capture_error("Failed to build input stream", watcher.error()));
  // Needed on each early return between the registration and the creation of InputStream, which
  // then owns the watcher.
  auto unregister_on_failure = [&] {
    if (*watcher) unregister_default_device_watcher(**watcher);
  };

  auto h = host::current();
  auto wake = h->create_event(false, false);
  if (!wake) {
    unregister_on_failure();
    return base::err(
        wrap_capture_error("Failed to build input stream",
                           with_context("Failed to create input stream event", hresult_from_win32(wake.error()))));
  }
  auto [command_tx, command_rx] = base::make_channel<StreamCommand>();
  // A system without a performance counter could not time its packets.
  if (auto frequency = h->query_performance_frequency(); !frequency) {
    unregister_on_failure();
    return base::err(
        wrap_capture_error("Failed to build input stream",
                           with_context("QueryPerformanceFrequency failed", hresult_from_win32(frequency.error()))));
  }

  StreamRunState run;
  // Filled before prepared is moved into the run state below, since audio_event is read from it.
  // The wake event is the same one that goes into the command port, so the sender and the waiting
  // thread share it.
  run.wait_handles = {*wake, prepared->audio_event};
  // The watcher's event is the third handle and has_watcher is set together with it; the two must
  // stay in step.
  if (*watcher) {
    run.wait_handles.push_back((*watcher)->event);
    run.has_watcher = true;
    run.watched_flow = (*watcher)->flow;
    run.lost_signal = (*watcher)->lost_signal;
  }
  run.prepared = std::move(*prepared);
  run.commands = std::move(command_rx);
  run.data = typed_data_callback(format, std::move(data_callback));
  run.errors = errors;

  auto gate = std::make_shared<StartGate>();
  auto thread_id = std::make_shared<std::atomic<std::thread::id>>();
  // The id is stored before the wait so that it is known before any callback can run. The run
  // state is moved in, and the lambda is mutable so that it can be moved on into
  // run_capture_stream.
  auto thread = h->create_thread(capture_thread_name, [gate, thread_id, run = std::move(run)]() mutable {
    thread_id->store(std::this_thread::get_id());
    gate->wait();
    run_capture_stream(std::move(run));
  });
  if (!thread) {
    unregister_on_failure();
    const CaptureError e = CaptureError::of(CaptureErrorKind::ResourceExhausted,
                                            fmt::format("Failed to create audio thread: {}", thread.error().message()));
    return base::err(wrap_capture_error("Failed to build input stream", e));
  }

  // The watcher changes hands here, so unregister_on_failure must not be called past this point.
  auto stream =
      std::make_unique<InputStream>(StreamCommandPort{std::move(command_tx), *wake}, gate, std::move(*watcher));
  stream->set_thread(std::move(*thread), thread_id);
  stream->open_gate();
  const auto built = SteadyClock::now() - t0;

  const auto t2 = SteadyClock::now();
  // Only queued here: the capture thread starts the audio client when it takes the command.
  if (auto played = send_stream_command(stream->port(), StreamCommand::Play); !played) {
    stream.reset();
    return base::err(wrap_capture_error("Failed to start microphone stream", played.error()));
  }
  base::log::debug(wasapi_log_target, "build_stream={} play={}", base::format_duration(built), elapsed_since(t2));
  return std::unique_ptr<vimse_recorder::CaptureStream>(std::make_unique<WasapiCaptureStream>(std::move(stream)));
}

}  // namespace

base::Result<std::vector<InputDeviceInfo>, CaptureBackendError> WasapiBackend::list_input_devices() {
  // The qualification is needed: inside this member the plain name would find the member itself,
  // not the free function.
  auto listed = vimse_capture::list_input_devices(true);
  if (!listed) return base::err(to_backend_error(listed.error()));
  std::vector<InputDeviceInfo> out;
  out.reserve(listed->size());
  for (auto& entry : *listed) out.push_back(std::move(entry.info));
  return out;
}

base::Result<std::unique_ptr<vimse_recorder::OpenedInput>, CaptureBackendError> WasapiBackend::open_input(
    const std::optional<std::string>& requested) {
  const auto t0 = SteadyClock::now();
  std::optional<CaptureDevice> device;
  InputDeviceInfo info;
  if (requested) {
    auto listed = vimse_capture::list_input_devices(false);
    if (!listed) return base::err(to_backend_error(listed.error()));
    // Ids match byte for byte; the first of the system's order wins.
    for (auto& entry : *listed) {
      if (entry.info.id != *requested) continue;
      info = std::move(entry.info);
      device = std::move(entry.device);
      break;
    }
    if (!device)
      return base::err(
          CaptureBackendError{fmt::format("No input device with ID {}", *requested), BackendErrorKind::NoDevice});
  } else {
    // Without a requested id, the default device is looked up again in the listing by its id, to
    // get a handle bound to that endpoint. A failed id query or listing, or no match, is not an
    // error here, unlike for a requested device; the default handle is used instead.
    auto default_device = default_input_device();
    if (!default_device) return base::err(CaptureBackendError{"No input device found", BackendErrorKind::NoDevice});
    std::optional<std::string> default_id;
    if (auto id = device_id(*default_device)) default_id = std::move(*id);
    if (default_id) {
      // Bound to the listed endpoint, the stream stays on it when the system default moves on.
      const std::string wanted = fmt::format("{}{}", device_id_prefix, *default_id);
      if (auto listed = vimse_capture::list_input_devices(false)) {
        for (auto& entry : *listed) {
          if (!entry.info.stable_id || entry.info.id != wanted) continue;
          info = std::move(entry.info);
          device = std::move(entry.device);
          break;
        }
      }
    }
    // Describes the device by hand, as no listed entry was found. Without an id, info.id stays
    // empty and stable_id is false, so the recorder can tell that it does not name the device
    // lastingly.
    if (!device) {
      // The default handle follows the system default, with a watcher on the stream.
      device = *default_device;
      info = InputDeviceInfo{};
      info.id = default_id ? fmt::format("{}{}", device_id_prefix, *default_id) : std::string();
      info.name = device_name(*device);
      info.host = std::string(host_name);
      info.name_index = 0;
      info.is_default = true;
      info.stable_id = default_id.has_value();
      info.hidden = false;
    }
  }
  base::log::debug(wasapi_log_target, "resolve_device={}", elapsed_since(t0));

  const auto t1 = SteadyClock::now();
  // Queried once, here; a later build uses this copy and does not ask the device again.
  auto config = default_input_config(*device);
  if (!config) return base::err(wrap_capture_error("Failed to fetch preferred config", config.error()));
  base::log::debug(wasapi_log_target, "fetch_config={}", elapsed_since(t1));
  return std::unique_ptr<vimse_recorder::OpenedInput>(
      std::make_unique<WasapiOpenedInput>(std::move(*device), std::move(info), *config));
}

// Reads the registry on each call, so a changed privacy setting shows at the next check.
vimse_recorder::MicrophonePermission WasapiBackend::check_permission() { return read_microphone_consent(); }

namespace {

// Guards both the pointer and the shared_ptr it points to.
std::mutex g_backend_mutex;
// Never destroyed: detached capture threads may still use it while the process ends.
std::shared_ptr<vimse_recorder::CaptureBackend>* g_installed_backend = nullptr;

}  // namespace

// Returns a copy of the shared_ptr, so a caller keeps its backend alive even if another is
// installed meanwhile.
std::shared_ptr<vimse_recorder::CaptureBackend> default_capture_backend() {
  std::lock_guard lock(g_backend_mutex);
  if (g_installed_backend == nullptr)
    g_installed_backend = new std::shared_ptr<vimse_recorder::CaptureBackend>(std::make_shared<WasapiBackend>());
  return *g_installed_backend;
}

// Null brings back the WASAPI backend. Only later calls of default_capture_backend see the change.
// The replaced backend may be destroyed while the mutex is held, so its destructor must not call
// either of these functions.
void install_default_capture_backend(std::shared_ptr<vimse_recorder::CaptureBackend> backend) {
  std::lock_guard lock(g_backend_mutex);
  if (!backend) backend = std::make_shared<WasapiBackend>();
  if (g_installed_backend == nullptr)
    g_installed_backend = new std::shared_ptr<vimse_recorder::CaptureBackend>(std::move(backend));
  else
    *g_installed_backend = std::move(backend);
}

}  // namespace vimse_capture
