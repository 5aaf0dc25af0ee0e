#pragma once
// The application's side of the engine worker: starting a worker child process and greeting it,
// the three threads that move bytes over its pipes, waiting for an answer with hang detection,
// the crash report, stopping and killing, cancelling the run in flight, the GPU mark, and the
// list of compute devices with its change log.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "1_ground/engine_binding/records.hpp"
#include "2_tools/engine_supervisor/protocol.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"

namespace vimse {

inline constexpr std::string_view kSupervisorLogTarget = "vimse_app_lib::engine_supervisor::supervisor";
inline constexpr std::string_view kWorkerRelogTarget = "transcribe_worker";
inline constexpr std::size_t kNativeOutputLines = 64;
// The longest line kept from the worker's standard error; the rest of a longer line is dropped.
inline constexpr std::size_t kWorkerErrorLineLimit = 16 * 1024;

// ---------------------------------------------------------------------------------------------
// Errors

class WorkerError {
 public:
  enum class Kind : std::uint8_t { Start, Message, Crashed, Timeout, Cancelled };

  static WorkerError start(std::error_code error);
  static WorkerError message(std::string text);
  static WorkerError crashed(std::string detail);
  static WorkerError timeout(std::chrono::nanoseconds after);
  static WorkerError cancelled();

  Kind kind() const { return kind_; }
  // The text of Message, the detail of Crashed, the OS error's text of Start.
  const std::string& payload() const { return text_; }
  std::chrono::nanoseconds timeout_duration() const { return timeout_; }

  // "failed to start transcription worker: {error}", the message itself, "transcription worker
  // crashed ({detail})", "transcription worker did not respond within {duration}", "cancelled".
  std::string to_string() const;

 private:
  WorkerError(Kind kind, std::string text, std::chrono::nanoseconds timeout = {})
      : kind_(kind), text_(std::move(text)), timeout_(timeout) {}
  Kind kind_;
  std::string text_;
  std::chrono::nanoseconds timeout_{};
};

// A duration in these texts: "60s", "1.5s", and under a second "250ms".
std::string worker_duration_text(std::chrono::nanoseconds d);

// ---------------------------------------------------------------------------------------------
// The child process

// How a child ended.
struct ChildExit {
  enum class Kind : std::uint8_t { Code, Signal };
  Kind kind = Kind::Code;
  std::int32_t value = 0;
  friend bool operator==(const ChildExit&, const ChildExit&) = default;
};

// "exit code: 3", "exit code: 0xc0000005" for a code that is negative as a signed 32-bit number,
// "signal 9" for a child a signal ended.
std::string exit_reason_text(const ChildExit& exit);

// One started child. It is reaped once; after that its exit is remembered, and a kill no longer
// reaches a process that might now own the same pid.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid() const { return pid_; }
  // The exit when the child has ended, nullopt while it runs; an error when its state cannot be read.
  base::Result<std::optional<ChildExit>, std::error_code> try_wait();
  // Blocks until the child ends.
  base::Result<ChildExit, std::error_code> wait();
  // SIGKILL, unless the child has been reaped already.
  void kill();

 private:
  pid_t pid_;
  std::optional<ChildExit> exit_;
};

// The frames queued for the worker's standard input.
using FrameBytes = std::vector<std::uint8_t>;

// Shared by the WorkerProcess and the current_run slot.
struct WorkerProcessRecord {
  WorkerProcessRecord(pid_t pid, base::Sender<FrameBytes> requests)
      : child(ChildProcess(pid)), requests(std::move(requests)), pid(static_cast<std::uint32_t>(pid)) {}
  base::PoisonMutex<ChildProcess> child;  // the process lock
  base::PoisonMutex<std::optional<base::Sender<FrameBytes>>> requests;
  const std::uint32_t pid;
};

// The last lines of the worker's standard error, oldest first.
class NativeOutputCapture {
 public:
  NativeOutputCapture() = default;
  void push(std::string line);
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

// The captured lines that are the library's own output (not the worker's 0x01 log records).
std::vector<std::string> native_output_lines(const NativeOutputCapture& capture);

struct Unit {};

// One running worker as its owner holds it; dropping it stops the worker.
class WorkerProcess {
 public:
  WorkerProcess(base::Receiver<Response> responses, base::Receiver<Unit> error_output_done,
                std::shared_ptr<WorkerProcessRecord> process, std::shared_ptr<NativeOutputCapture> capture);
  WorkerProcess(WorkerProcess&&) noexcept = default;
  WorkerProcess& operator=(WorkerProcess&& other) noexcept;
  WorkerProcess(const WorkerProcess&) = delete;
  ~WorkerProcess();

  const base::Receiver<Response>& responses() const { return responses_; }
  const base::Receiver<Unit>& error_output_done() const { return error_output_done_; }
  const std::optional<LoadedInfo>& loaded() const { return loaded_; }
  void set_loaded(LoadedInfo info) { loaded_ = std::move(info); }
  const std::shared_ptr<WorkerProcessRecord>& process() const { return process_; }
  const std::shared_ptr<NativeOutputCapture>& capture() const { return capture_; }
  std::uint32_t pid() const { return process_->pid; }

 private:
  friend void stop_worker(WorkerProcess& worker);
  base::Receiver<Response> responses_;
  base::Receiver<Unit> error_output_done_;
  std::optional<LoadedInfo> loaded_;
  std::shared_ptr<WorkerProcessRecord> process_;
  std::shared_ptr<NativeOutputCapture> capture_;
};

// What a worker is started as. The defaults are the running executable and the time-outs of the
// greeting and the model load; tests start another program or wait less.
struct WorkerLaunch {
  std::filesystem::path program;  // empty: the running executable
  std::vector<std::pair<std::string, std::string>> environment;  // set in the child besides the log level
  std::chrono::nanoseconds hello_timeout = std::chrono::seconds(60);
  std::chrono::nanoseconds load_timeout = std::chrono::seconds(180);
};

using KnownDevices = base::PoisonMutex<std::optional<std::vector<DeviceInfo>>>;

// The shared state of one engine.
struct EngineSupervisor {
  explicit EngineSupervisor(bool gpu_allowed, WorkerLaunch launch = {})
      : gpu_allowed(gpu_allowed), launch(std::move(launch)) {}

  KnownDevices known_devices;
  std::mutex listing_lock;
  // The label of the request in flight and the worker serving it.
  base::PoisonMutex<std::optional<std::pair<std::string, std::shared_ptr<WorkerProcessRecord>>>> current_run;
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> gpu_marked_unavailable{false};
  // Set once the program ends: no worker is started any more.
  std::atomic<bool> closed{false};
  const bool gpu_allowed;
  const WorkerLaunch launch;

  // The model the engine holds, published for other threads, and the unloads asked for.
  struct LoadedModel {
    std::optional<LoadedInfo> record;
    std::uint64_t unload_count = 0;
  };
  base::PoisonMutex<LoadedModel> loaded_model;
};

// Which model a worker is to load, kept to start a fresh worker with it later.
struct ModelLoad {
  std::string path;
  Backend backend = Backend::Auto;
  DeviceSelection device;
  friend bool operator==(const ModelLoad&, const ModelLoad&) = default;
};

// ---------------------------------------------------------------------------------------------
// Operations

// Starts a worker, greets it and takes the device list of its answer.
base::Result<WorkerProcess, WorkerError> spawn_worker(const WorkerLaunch& launch, KnownDevices& known_devices,
                                                      bool cpu_only, bool list_devices);
// A worker with the model loaded; CPU-only when the backend is Cpu or no GPU is allowed.
base::Result<WorkerProcess, WorkerError> spawn_worker_with_model(EngineSupervisor& supervisor, const ModelLoad& load);

// Queues one frame for the worker's standard input; false when the queue is gone.
bool send_frame(WorkerProcessRecord& process, FrameBytes frame);
// A request's frame, or Message "failed to encode request: {error}".
base::Result<FrameBytes, WorkerError> encode_worker_request(const Request& request, std::span<const float> samples = {});
// The next answer: an Error answer as Message, a closed output as the exit report, a time-out as
// a kill and Timeout.
base::Result<Response, WorkerError> await_worker_response(WorkerProcess& worker, RequestKind kind,
                                                          std::chrono::nanoseconds timeout);
// The next answer as await_worker_response gives it, or none when none came within `timeout`
// (the worker is left alone).
std::optional<base::Result<Response, WorkerError>> poll_worker_response(WorkerProcess& worker,
                                                                        std::chrono::nanoseconds timeout);
// A worker that did not answer within `timeout`: killed, the hang logged with its native output.
WorkerError worker_hang_error(WorkerProcess& worker, RequestKind kind, std::chrono::nanoseconds timeout);
// After the worker's output closed: makes sure the process is gone and gives its Crashed error.
WorkerError worker_exit_error(WorkerProcess& worker);
// Closes the worker's input, waits 2 s for it to exit, kills it otherwise, and reaps it.
void stop_worker(WorkerProcess& worker);
void kill_worker_process(WorkerProcessRecord& process);
// Polls every 5 ms; the exit, or nullopt when it still runs at the deadline or cannot be read.
std::optional<ChildExit> wait_child_exit(ChildProcess& child, std::chrono::nanoseconds within);

// Bumps the generation. A run in flight is stopped by killing its worker; a stream feed or
// finalize is left to answer, and the engine thread then resets the stream (the worker keeps its
// model) or, when the worker stays silent, stops it.
void cancel_worker_run(EngineSupervisor& supervisor);
// The end of the engine with the program: no worker is started from now on, the request in flight
// is cancelled and its worker killed whatever the request (a stream's feed too), so nothing waits
// for work whose result nobody will take.
void close_engine_for_exit(EngineSupervisor& supervisor);
// Whether a cancel leaves a request of this kind to answer rather than killing its worker.
bool cancelled_by_stream_reset(std::string_view operation);
void mark_gpu_unavailable(EngineSupervisor& supervisor, std::string_view reason);
void clear_gpu_unavailable(EngineSupervisor& supervisor, std::string_view reason);
std::optional<std::vector<DeviceInfo>> list_compute_devices(EngineSupervisor& supervisor);

// The devices as the logs list them: "name (kind)", joined by ", ".
std::string device_list_text(const std::vector<DeviceInfo>& devices);
// Stores a Hello answer's device list and logs a change against the one known before.
void update_known_devices(KnownDevices& known, std::vector<DeviceInfo> devices);
// Whether a worker started with GPU backends may have put its model on a GPU: the devices it
// listed hold one, or no worker has listed them yet (it died before it could).
bool gpu_may_be_in_use(KnownDevices& known);

// The body of "transcribe-worker-out": response frames from the worker's output to the queue.
void read_worker_frame(int fd, base::Sender<Response> answers);
// The body of "transcribe-worker-err": lines from the worker's standard error, relogged and kept,
// each cut to kWorkerErrorLineLimit bytes.
void read_worker_error_output(int fd, base::Sender<Unit> done, std::shared_ptr<NativeOutputCapture> capture);

}  // namespace vimse
