/*
 * Starts a worker child process, talks to it over three pipes, and turns its exit, crash or
 * silence into one error type. A request is encoded into a frame and queued by send_frame, and a
 * detached input thread writes it to the child. An output thread decodes the answers into a
 * channel, which poll_worker_response and await_worker_response read, while an error thread relogs
 * standard error and keeps its last lines for crash reports. A Hello exchange has to succeed
 * before a worker is handed out, and a model load follows it. The process record sits behind
 * locks, so another thread can kill the child during a request. The supervisor's shared state
 * holds the current run, the known devices and the GPU mark.
 */
#include "2_tools/engine_supervisor/supervisor.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>

#include <fmt/core.h>

#include "platform/child_process.hpp"
#include "base/debug_fmt.hpp"
#include "1_ground/engine_binding/name.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"
#include "base/unicode.hpp"

namespace vimse {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLogLevelVariable = "VIMSE_TRANSCRIBE_WORKER_LOG";

// Reads errno, so call it directly after the failing system call, before anything else can
// overwrite it.
std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// A descriptor closed when the last owner lets go (captured by the pipe threads' functions, so a
// thread that never starts still closes its end).
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { close(); }
  int get() const { return fd_; }
  // The caller takes over closing the descriptor; the destructor then finds -1 and does nothing.
  int release() { return std::exchange(fd_, -1); }
  // May be called repeatedly. The field becomes -1 on the first call, so the destructor cannot
  // close the same number again after the system has given it to another file.
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

struct Pipe {
  std::shared_ptr<OwnedFd> read;
  std::shared_ptr<OwnedFd> write;
};

// O_CLOEXEC keeps both ends out of other programs this process starts. A stray copy of a write end
// in such a program would keep the reader from seeing the end of the pipe when the worker exits.
base::Result<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::err(last_error());
  return Pipe{std::make_shared<OwnedFd>(fds[0]), std::make_shared<OwnedFd>(fds[1])};
}

// Resolves the running program through procfs. spawn_worker uses it when the launch names no
// program, so the worker is then this same executable with a different argument.
base::Result<std::filesystem::path, std::error_code> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::err(ec);
  return path;
}

// Values outside the enum are clamped before the cast: zero or less gives "OFF", anything above
// Trace gives "TRACE".
std::string current_log_level_name() {
  const int level = static_cast<int>(base::log::max_level());
  if (level <= 0) return "OFF";
  if (level > static_cast<int>(base::log::Level::Trace)) return "TRACE";
  return std::string(base::log::level_name(static_cast<base::log::Level>(level)));
}

// Builds the child's whole environment. Inherited entries that are set again further down are left
// out first, so an old value cannot stand beside the new one.
std::vector<std::string> child_environment(const WorkerLaunch& launch) {
  auto overridden = [&](std::string_view name) {
    if (name == kLogLevelVariable) return true;
    for (const auto& [k, v] : launch.environment)
      if (k == name) return true;
    return false;
  };
  std::vector<std::string> env;
  for (std::string& entry : platform::inherited_environment()) {
    // The name is the text before '='. For "HOME=/root", find gives 4 and the name is "HOME"; an
    // entry without '=' is compared whole.
    if (!overridden(std::string_view(entry).substr(0, entry.find('=')))) env.push_back(std::move(entry));
  }
  env.push_back(fmt::format("{}={}", kLogLevelVariable, current_log_level_name()));
  for (const auto& [k, v] : launch.environment) env.push_back(k + "=" + v);
  return env;
}

// Starts the child with its three standard descriptors on the pipe ends given, and no other.
base::Result<pid_t, std::error_code> spawn_child(const std::filesystem::path& program, bool cpu_only,
                                                 const WorkerLaunch& launch, int stdin_fd, int stdout_fd,
                                                 int stderr_fd) {
  platform::ChildSpec worker;
  worker.program = program;
  worker.args = {"--transcribe-worker"};
  if (cpu_only) worker.args.emplace_back("--cpu-only");
  worker.environment = child_environment(launch);
  // The order is standard input, output, error. These are the child's ends of the pipes; the
  // caller still owns them and closes its copies after the spawn.
  worker.streams = {stdin_fd, stdout_fd, stderr_fd};
  // The worker ends when its input closes; the spawning thread may end long before it.
  worker.tie = platform::ChildTie::Plain;
  auto started = platform::spawn_child(worker);
  if (!started) return base::err(started.error());
  return static_cast<pid_t>(started->pid);
}

// "transcribe-worker-in": frames from the queue to the worker's standard input, each whole.
void write_worker_input(const std::shared_ptr<OwnedFd>& fd, base::Receiver<FrameBytes> frames) {
  // A worker that died makes the write fail with EPIPE; the signal must not end the application.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // The signal mask belongs to the thread, so only this one ignores the broken pipe; the rest of
  // the application keeps its own handling.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  // The loop ends when the queue's sender is gone, which is how stop_worker asks for a shutdown,
  // or when a write fails.
  while (auto frame = frames.recv()) {
    if (!write_all(fd->get(), *frame)) break;
  }
  frames.close();  // later frames find the queue gone
  // The worker sees the end of its input here, which is its cue to exit.
  fd->close();
}

// A worker log line has the form \x01 LEVEL tab TARGET tab MESSAGE, without spaces. For
// "\x01WARN\tnet\tslow", tab1 is 5 and tab2 is 9, so the level text is "WARN", the target "net",
// and "[net] slow" is logged. A line without the marker or with fewer than two tabs is logged
// whole at Info.
void relog_worker_line(const std::string& line) {
  using base::log::Level;
  if (!line.empty() && line.front() == '\x01') {
    const std::size_t tab1 = line.find('\t', 1);
    const std::size_t tab2 = tab1 == std::string::npos ? std::string::npos : line.find('\t', tab1 + 1);
    if (tab2 != std::string::npos) {
      Level level = Level::Info;
      if (!base::log::parse_level(std::string_view(line).substr(1, tab1 - 1), level)) level = Level::Info;
      // Checked before formatting to save the work. A marked line below the current level still
      // returns below, so it does not fall through and appear as a plain Info line.
      if (base::log::level_enabled(level)) {
        const std::string_view target = std::string_view(line).substr(tab1 + 1, tab2 - tab1 - 1);
        const std::string_view message = std::string_view(line).substr(tab2 + 1);
        base::log::write(level, kWorkerRelogTarget, fmt::format("[{}] {}", target, message));
      }
      return;
    }
  }
  base::log::write(Level::Info, kWorkerRelogTarget, line);
}

void take_error_line(std::string_view raw, NativeOutputCapture& capture) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  std::string line = base::unicode::from_utf8_lossy(raw);
  // Logging comes first because the next statement moves the string away.
  relog_worker_line(line);
  capture.push(std::move(line));
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// A status that is neither a signal death nor a normal exit is kept raw as a code.
ChildExit decode_wait_status(int status) {
  if (WIFSIGNALED(status)) return {ChildExit::Kind::Signal, WTERMSIG(status)};
  return {ChildExit::Kind::Code, WIFEXITED(status) ? WEXITSTATUS(status) : status};
}

WorkerError unexpected_response(const Response& answer) {
  return WorkerError::message("unexpected transcription worker response: " + describe_response(answer));
}

}  // namespace

std::string device_list_text(const std::vector<DeviceInfo>& devices) {
  std::string out;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("{} ({})", devices[i].name, devices[i].kind);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Errors

WorkerError WorkerError::start(std::error_code error) { return {Kind::Start, base::io_error_text(error)}; }
WorkerError WorkerError::message(std::string text) { return {Kind::Message, std::move(text)}; }
WorkerError WorkerError::crashed(std::string detail) { return {Kind::Crashed, std::move(detail)}; }
// Keeps the time limit itself instead of a text; to_string formats it when the message is needed.
WorkerError WorkerError::timeout(std::chrono::nanoseconds after) { return {Kind::Timeout, {}, after}; }
WorkerError WorkerError::cancelled() { return {Kind::Cancelled, {}}; }

std::string WorkerError::to_string() const {
  switch (kind_) {
    case Kind::Start: return "failed to start transcription worker: " + text_;
    case Kind::Message: return text_;
    case Kind::Crashed: return "transcription worker crashed (" + text_ + ")";
    case Kind::Timeout: return "transcription worker did not respond within " + worker_duration_text(timeout_);
    case Kind::Cancelled: return "cancelled";
  }
  // Reached only if kind_ holds a value that the switch does not list.
  return text_;
}

std::string worker_duration_text(std::chrono::nanoseconds d) { return base::format_duration(d); }

std::string exit_reason_text(const ChildExit& exit) {
  if (exit.kind == ChildExit::Kind::Signal) return fmt::format("signal {}", exit.value);
  // Negative codes are shown as their 32-bit pattern: -1 becomes "exit code: 0xffffffff".
  if (exit.value < 0) return fmt::format("exit code: 0x{:x}", static_cast<std::uint32_t>(exit.value));
  return fmt::format("exit code: {}", exit.value);
}

// ---------------------------------------------------------------------------------------------
// The child process

base::Result<std::optional<ChildExit>, std::error_code> ChildProcess::try_wait() {
  // A child can be reaped only once, so the first result is kept and returned from then on.
  // Calling waitpid again would fail, or concern an unrelated child that was given the same pid.
  if (exit_) return exit_;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return base::err(last_error());
  // An empty optional means the child is still running, as distinct from the error above, where
  // its state could not be read.
  if (got == 0) return std::optional<ChildExit>();
  exit_ = decode_wait_status(status);
  return exit_;
}

// Blocks until the child ends and shares the kept result with try_wait, so the two can be called
// in any order.
base::Result<ChildExit, std::error_code> ChildProcess::wait() {
  if (exit_) return *exit_;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return base::err(last_error());
  exit_ = decode_wait_status(status);
  return *exit_;
}

void ChildProcess::kill() {
  // Once the child has been reaped, its pid may belong to another process, so no signal is sent
  // after an exit is recorded. Until then the pid stays reserved, even if the child is already
  // dead.
  if (!exit_) ::kill(pid_, SIGKILL);
}

void NativeOutputCapture::push(std::string line) {
  std::lock_guard lock(mutex_);
  // Keeps only the newest kNativeOutputLines lines; the oldest makes room.
  if (lines_.size() >= kNativeOutputLines) lines_.pop_front();
  lines_.push_back(std::move(line));
}

// Returns a copy made under the lock, so callers can go through it while the error thread keeps
// pushing.
std::vector<std::string> NativeOutputCapture::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

// Leaves out the lines starting with \x01, which are the worker's own log records, so that crash
// reports show only what was printed directly to standard error.
std::vector<std::string> native_output_lines(const NativeOutputCapture& capture) {
  std::vector<std::string> out;
  for (std::string& line : capture.lines())
    if (line.empty() || line.front() != '\x01') out.push_back(std::move(line));
  return out;
}

WorkerProcess::WorkerProcess(base::Receiver<Response> responses, base::Receiver<Unit> error_output_done,
                             std::shared_ptr<WorkerProcessRecord> process,
                             std::shared_ptr<NativeOutputCapture> capture)
    : responses_(std::move(responses)),
      error_output_done_(std::move(error_output_done)),
      process_(std::move(process)),
      capture_(std::move(capture)) {}

// The worker held so far is stopped before its fields are overwritten, which can block as
// described for stop_worker. Afterwards other has no process record, so its destructor does
// nothing.
WorkerProcess& WorkerProcess::operator=(WorkerProcess&& other) noexcept {
  if (this != &other) {
    stop_worker(*this);
    responses_ = std::move(other.responses_);
    error_output_done_ = std::move(other.error_output_done_);
    loaded_ = std::move(other.loaded_);
    process_ = std::move(other.process_);
    capture_ = std::move(other.capture_);
  }
  return *this;
}

// Dropping a running worker waits for its exit, up to about two seconds before it is killed. This
// also covers each early error return in spawn_worker and spawn_worker_with_model.
WorkerProcess::~WorkerProcess() { stop_worker(*this); }

// ---------------------------------------------------------------------------------------------
// Starting

base::Result<WorkerProcess, WorkerError> spawn_worker(const WorkerLaunch& launch, KnownDevices& known_devices,
                                                      bool cpu_only, bool list_devices) {
  std::filesystem::path program = launch.program;
  if (program.empty()) {
    auto exe = current_executable();
    if (!exe) return base::err(WorkerError::start(exe.error()));
    program = std::move(*exe);
  }

  auto in = make_pipe();
  if (!in) return base::err(WorkerError::start(in.error()));
  auto out = make_pipe();
  if (!out) return base::err(WorkerError::start(out.error()));
  auto err = make_pipe();
  if (!err) return base::err(WorkerError::start(err.error()));

  auto pid = spawn_child(program, cpu_only, launch, in->read->get(), out->write->get(), err->write->get());
  // The child's ends belong to the child alone, so each pipe ends with the child.
  in->read->close();
  out->write->close();
  err->write->close();
  if (!pid) return base::err(WorkerError::start(pid.error()));

  auto [request_tx, request_rx] = base::make_channel<FrameBytes>();
  auto [answer_tx, answer_rx] = base::make_channel<Response>();
  auto [done_tx, done_rx] = base::make_channel<Unit>();
  // The record holds the only sender of the request queue, so resetting it is enough to end the
  // input thread.
  auto record = std::make_shared<WorkerProcessRecord>(*pid, std::move(request_tx));
  auto capture = std::make_shared<NativeOutputCapture>();
  // From here on, every failure stops the half-built worker by dropping it.
  WorkerProcess worker(std::move(answer_rx), std::move(done_rx), record, capture);

  // Each pipe end moves into its thread's function; once a thread could not start, the functions
  // of the others are dropped unstarted, and their ends close with them.
  std::optional<WorkerError> not_started;
  auto start = [&](std::string name, base::ThreadBody fn) {
    if (not_started) return;
    auto thread = base::spawn_thread(std::move(name), 0, std::move(fn));
    if (thread) {
      // Nothing joins these threads. Each owns its descriptor and channel end, and the capture is
      // shared, so they may outlive the WorkerProcess.
      thread->detach();
    } else {
      not_started = WorkerError::start(thread.error());
    }
  };
  start("transcribe-worker-in", [fd = std::move(in->write), frames = std::move(request_rx)]() mutable {
    write_worker_input(fd, std::move(frames));
  });
  start("transcribe-worker-out", [fd = std::move(out->read), tx = std::move(answer_tx)]() mutable {
    // release passes the descriptor to read_worker_frame, which closes it itself; if fd kept it as
    // well, it would be closed twice.
    read_worker_frame(fd->release(), std::move(tx));
  });
  start("transcribe-worker-err", [fd = std::move(err->read), tx = std::move(done_tx), capture]() mutable {
    read_worker_error_output(fd->release(), std::move(tx), capture);
  });
  if (not_started) return base::err(std::move(*not_started));

  base::log::debug(kSupervisorLogTarget, "Started {}transcription worker (pid {})", cpu_only ? "CPU-only " : "",
                   record->pid);

  // The first exchange shows that the child runs and speaks the protocol before it gets real work.
  // With list_devices set, it also asks for the compute devices.
  auto hello = encode_worker_request(request::Hello{list_devices});
  if (!hello) return base::err(std::move(hello).error());
  // A failed send means the input thread has already given up the queue, so the error is taken
  // from how the process ended.
  if (!send_frame(*record, std::move(*hello))) return base::err(worker_exit_error(worker));
  auto answer = await_worker_response(worker, RequestKind::Hello, launch.hello_timeout);
  if (!answer) return base::err(std::move(answer).error());
  auto* greeting = std::get_if<response::Hello>(&*answer);
  if (!greeting) return base::err(unexpected_response(*answer));
  // An answer without a device list leaves the known devices as they were.
  if (greeting->devices) update_known_devices(known_devices, std::move(*greeting->devices));
  return worker;
}

base::Result<WorkerProcess, WorkerError> spawn_worker_with_model(EngineSupervisor& supervisor, const ModelLoad& load) {
  // The same flag also decides whether devices are listed: a CPU-only worker is not asked, so its
  // answer cannot replace the list from a worker with GPU backends.
  const bool cpu_only = load.backend == Backend::Cpu || !supervisor.gpu_allowed;
  WorkerProcess worker = TRY(spawn_worker(supervisor.launch, supervisor.known_devices, cpu_only, !cpu_only));
  auto frame = TRY(encode_worker_request(request::Load{load.path, load.backend, load.device}));
  if (!send_frame(*worker.process(), std::move(frame))) return base::err(worker_exit_error(worker));
  Response answer = TRY(await_worker_response(worker, RequestKind::Load, supervisor.launch.load_timeout));
  auto* loaded = std::get_if<LoadedInfo>(&answer);
  if (!loaded) return base::err(unexpected_response(answer));
  // Set only after the worker has confirmed the load. On each earlier return the worker is dropped
  // and thereby stopped.
  worker.set_loaded(std::move(*loaded));
  return worker;
}

// ---------------------------------------------------------------------------------------------
// Requests and answers

bool send_frame(WorkerProcessRecord& process, FrameBytes frame) {
  // The lock is held through the send, so stop_worker cannot reset the sender in between. An empty
  // sender means the worker was stopped. True means only that the frame was queued, not that the
  // worker has read it.
  auto sender = process.requests.lock();
  if (!*sender) return false;
  return static_cast<bool>((*sender)->send(std::move(frame)));
}

base::Result<FrameBytes, WorkerError> encode_worker_request(const Request& request, std::span<const float> samples) {
  auto frame = encode_request(request, samples);
  if (!frame) return base::err(WorkerError::message("failed to encode request: " + frame.error()));
  return std::move(*frame);
}

// Has three outcomes: nullopt when no answer came in time, with the worker left running so the
// caller can poll again; an error; or the response. A negative timeout counts as zero.
std::optional<base::Result<Response, WorkerError>> poll_worker_response(WorkerProcess& worker,
                                                                        std::chrono::nanoseconds timeout) {
  auto got = worker.responses().recv_timeout(std::max(timeout, std::chrono::nanoseconds::zero()));
  if (got) {
    // The worker reported this failure itself, so it becomes a plain message and the process is
    // not touched.
    if (auto* failure = std::get_if<response::Error>(&*got)) return base::err(WorkerError::message(failure->message));
    return std::move(*got);
  }
  // The channel closes when the output thread ends, either because the worker's output ended or
  // because a frame could not be read or decoded.
  if (got.error() == base::RecvError::Closed) return base::err(worker_exit_error(worker));
  return std::nullopt;
}

// Sends the kill but does not wait for the child; it is reaped when the WorkerProcess is stopped
// or dropped.
WorkerError worker_hang_error(WorkerProcess& worker, RequestKind kind, std::chrono::nanoseconds timeout) {
  kill_worker_process(*worker.process());
  const auto native = native_output_lines(*worker.capture());
  const std::string report = native.empty() ? "" : ". Native output before the hang:\n" + joined_lines(native);
  base::log::error(kSupervisorLogTarget, "Transcription worker (pid {}) did not answer {} within {}; killed it{}",
                   worker.pid(), operation_label(kind), worker_duration_text(timeout), report);
  return WorkerError::timeout(timeout);
}

base::Result<Response, WorkerError> await_worker_response(WorkerProcess& worker, RequestKind kind,
                                                          std::chrono::nanoseconds timeout) {
  if (timeout < std::chrono::nanoseconds::zero()) timeout = std::chrono::nanoseconds::zero();
  // A deadline beyond what the clock can hold means no deadline.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Compares the time left on the clock with the timeout instead of computing now + timeout, which
  // could overflow for a very large timeout.
  const bool bounded =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::duration::max() - now) > timeout;
  if (!bounded) {
    auto answer = worker.responses().recv();
    if (!answer) return base::err(worker_exit_error(worker));
    if (auto* failure = std::get_if<response::Error>(&*answer)) return base::err(WorkerError::message(failure->message));
    return std::move(*answer);
  }
  // poll_worker_response returns nullopt only when the time ran out, so reaching the next line
  // means the worker hangs.
  if (auto answer = poll_worker_response(worker, timeout)) return std::move(*answer);
  return base::err(worker_hang_error(worker, kind, timeout));
}

// Works out why the worker went away. It can block for about two seconds: up to one for the error
// output to finish and up to one for the exit, after which a child still running is killed.
WorkerError worker_exit_error(WorkerProcess& worker) {
  // The last lines of standard error first, so they are in the capture.
  (void)worker.error_output_done().recv_timeout(1s);
  std::string reason;
  {
    auto child = worker.process()->child.lock();
    if (auto exit = wait_child_exit(*child, 1s)) {
      reason = exit_reason_text(*exit);
    } else {
      child->kill();
      reason = "unresponsive after closing its output; killed";
    }
  }
  const auto native = native_output_lines(*worker.capture());
  if (native.empty()) {
    base::log::error(kSupervisorLogTarget, "Transcription worker (pid {}) died: {}", worker.pid(), reason);
    return WorkerError::crashed(reason);
  }
  base::log::error(kSupervisorLogTarget, "Transcription worker (pid {}) died: {}. Native output before exit:\n{}",
                   worker.pid(), reason, joined_lines(native));
  // The last native line often names the cause. Signal 6 with a last line "assertion failed" gives
  // the detail "signal 6: assertion failed", while the full output goes only to the log.
  return WorkerError::crashed(reason + ": " + native.back());
}

// Polls every 5 ms instead of blocking, since waitpid has no time limit. Returns nullopt both when
// the time is up and when the state cannot be read, so callers treat the two alike.
std::optional<ChildExit> wait_child_exit(ChildProcess& child, std::chrono::nanoseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    auto state = child.try_wait();
    if (!state) return std::nullopt;
    if (*state) return **state;
    // Tested after try_wait, so even a zero limit checks the child once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

// Closes the input, waits for the exit, then kills if needed. The input has to be closed before
// the wait, because its end is what tells the worker to leave.
void stop_worker(WorkerProcess& worker) {
  if (!worker.process_) return;  // moved from, or stopped already
  WorkerProcessRecord& record = *worker.process_;
  {
    // The input thread then closes the worker's standard input, and the worker exits.
    auto sender = record.requests.lock();
    sender->reset();
  }
  {
    auto child = record.child.lock();
    if (!wait_child_exit(*child, 2s)) {
      base::log::warn(kSupervisorLogTarget, "Transcription worker (pid {}) did not exit within 2s; killing it",
                      record.pid);
      // The wait after the kill reaps the child, so it does not remain as a zombie.
      child->kill();
      (void)child->wait();
    }
  }
  worker.responses_ = base::Receiver<Response>();
  worker.error_output_done_ = base::Receiver<Unit>();
  worker.loaded_.reset();
  // An empty process_ marks the worker as stopped, so a second call returns at once. This may free
  // the record, so the locks taken from it are confined to the blocks above and record must not be
  // used afterwards.
  worker.process_.reset();
  worker.capture_.reset();
}

// Only sends the signal. The child's output then ends, the output thread drops its sender, and a
// thread waiting for an answer wakes up with the exit error.
void kill_worker_process(WorkerProcessRecord& process) {
  auto child = process.child.lock();
  child->kill();
}

// ---------------------------------------------------------------------------------------------
// Cancelling, the GPU mark and the devices

bool cancelled_by_stream_reset(std::string_view operation) {
  // Compares with the labels of the two stream requests, since the current run stores its
  // operation as a label and not as a RequestKind.
  return operation == operation_label(RequestKind::Feed) || operation == operation_label(RequestKind::Finalize);
}

void cancel_worker_run(EngineSupervisor& supervisor) {
  // Raised even when no run is registered. For a stream request it is the only thing changed here:
  // the worker lives on and the run stays in its slot.
  supervisor.generation.fetch_add(1);
  auto slot = supervisor.current_run.lock();
  if (!*slot) return;
  // A stream request is short, and a new worker would have to load the model again.
  if (cancelled_by_stream_reset((*slot)->first)) {
    base::log::info(kSupervisorLogTarget, "Cancelling the {} by resetting its stream (worker pid {})", (*slot)->first,
                    (*slot)->second->pid);
    return;
  }
  // Taking the run out of the slot under the lock means a second cancel finds it empty and does
  // not kill again.
  auto run = std::exchange(*slot, std::nullopt);
  base::log::info(kSupervisorLogTarget, "Cancelling the {} by stopping its worker (pid {})", run->first,
                  run->second->pid);
  kill_worker_process(*run->second);
}

void close_engine_for_exit(EngineSupervisor& supervisor) {
  // Set before the slot is emptied. Unlike cancel_worker_run, this kills the worker for stream
  // requests too, as no later request will need its loaded model.
  supervisor.closed.store(true);
  supervisor.generation.fetch_add(1);
  auto run = std::exchange(*supervisor.current_run.lock(), std::nullopt);
  if (!run) return;
  base::log::info(kSupervisorLogTarget, "Stopping the {} of worker pid {}: the program ends", run->first, run->second->pid);
  kill_worker_process(*run->second);
}

void mark_gpu_unavailable(EngineSupervisor& supervisor, std::string_view reason) {
  // exchange returns the previous value, so the warning appears only when the mark changes,
  // however often a failure is reported.
  if (!supervisor.gpu_marked_unavailable.exchange(true))
    base::log::warn(kSupervisorLogTarget, "Transcription GPU marked unavailable: {}", reason);
}

void clear_gpu_unavailable(EngineSupervisor& supervisor, std::string_view reason) {
  if (supervisor.gpu_marked_unavailable.exchange(false))
    base::log::info(kSupervisorLogTarget, "Transcription GPU no longer marked unavailable: {}", reason);
}

bool gpu_may_be_in_use(KnownDevices& known) {
  auto list = known.lock();
  // No list yet means unknown, which counts as possible use; a known but empty list gives false.
  if (!*list) return true;
  return std::any_of((*list)->begin(), (*list)->end(), [](const DeviceInfo& d) {
    return d.device_type == DeviceType::Gpu || d.device_type == DeviceType::Igpu;
  });
}

void update_known_devices(KnownDevices& known, std::vector<DeviceInfo> devices) {
  auto list = known.lock();
  // The first list is stored without a log line; later ones are reported only if they differ.
  if (*list && !same_devices(**list, devices)) {
    base::log::info(kSupervisorLogTarget, "{} compute devices changed: [{}]", kEngineBindingName,
                    device_list_text(devices));
  }
  *list = std::move(devices);
}

std::optional<std::vector<DeviceInfo>> list_compute_devices(EngineSupervisor& supervisor) {
  // Held for the whole call, so of several simultaneous callers one starts a worker and the others
  // then find its list.
  std::lock_guard listing(supervisor.listing_lock);
  {
    // This lock has to end with its block: spawn_worker locks known_devices again when it stores
    // the list from the greeting.
    auto known = supervisor.known_devices.lock();
    if (*known) return *known;
  }
  // With the GPU marked unavailable, no worker is started and the result stays empty.
  if (!supervisor.gpu_marked_unavailable.load()) {
    auto worker = spawn_worker(supervisor.launch, supervisor.known_devices, !supervisor.gpu_allowed, true);
    if (worker) {
      // The list was already stored during the greeting, so the worker has done its job.
      stop_worker(*worker);
    } else {
      const WorkerError& e = worker.error();
      base::log::error(kSupervisorLogTarget, "Could not start a transcription worker to list compute devices: {}",
                       e.to_string());
      // Only a crash or a timeout is blamed on the GPU, and only if the worker was allowed to use
      // it. A program that could not be started or an error it reported itself leaves the mark
      // alone.
      const bool failed = e.kind() == WorkerError::Kind::Crashed || e.kind() == WorkerError::Kind::Timeout;
      if (failed && supervisor.gpu_allowed) {
        mark_gpu_unavailable(supervisor, fmt::format("a worker with GPU backends {} while listing compute devices",
                                                     e.to_string()));
      }
    }
  }
  auto known = supervisor.known_devices.lock();
  return *known;
}

// ---------------------------------------------------------------------------------------------
// The output and error-output threads

void read_worker_frame(int fd, base::Sender<Response> answers) {
  // Owns the descriptor from here, so every return closes it. Returning also drops the sender,
  // which tells a waiting request that no answer will come.
  OwnedFd pipe(fd);
  FrameReader reader(fd);
  auto failed = [](const std::string& error) {
    base::log::error(kSupervisorLogTarget, "Transcription worker protocol error: {}", error);
  };
  for (;;) {
    try {
      auto json = read_json_section(reader);
      if (!json) return failed(json.error());
      if (!*json) return;
      auto answer = decode_response((*json)->text());
      if (!answer) return failed(answer.error().to_string());
      // A response carries no audio; its samples, if any, are dropped.
      if (auto pcm = read_pcm_section(reader); !pcm) return failed(pcm.error());
      // The send fails once the receiving WorkerProcess has let go of its receiver; there is
      // nobody left to read for.
      if (!answers.send(std::move(*answer))) return;
    } catch (const std::bad_alloc&) {
      // A worker that claims a section this process cannot hold has broken the protocol.
      return failed("out of memory for the frame");
    }
  }
}

// Signals done only after the last line is in the capture, which is what worker_exit_error waits
// for before it reads the captured lines.
void read_worker_error_output(int fd, base::Sender<Unit> done, std::shared_ptr<NativeOutputCapture> capture) {
  {
    OwnedFd pipe(fd);
    std::vector<char> buffer(kFrameReadBuffer);
    // The line being read, at most kWorkerErrorLineLimit bytes of it: the rest of a longer line
    // is dropped up to its end, so output without line breaks cannot grow it without bound.
    std::string pending;
    bool overlong = false;
    for (;;) {
      ssize_t n;
      do {
        n = ::read(fd, buffer.data(), buffer.size());
      } while (n < 0 && errno == EINTR);
      // The end of the pipe and a read error both finish the loop; what was read so far is still
      // delivered below.
      if (n <= 0) break;
      std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
      while (!chunk.empty()) {
        const std::size_t nl = chunk.find('\n');
        const std::string_view part = chunk.substr(0, nl);
        if (!overlong) {
          // pending never exceeds the limit, so this cannot wrap around. With 10 bytes of room and
          // a part of 25, 10 are kept, the line is marked overlong, and the other 15 are dropped.
          const std::size_t room = kWorkerErrorLineLimit - pending.size();
          pending.append(part.substr(0, room));
          overlong = part.size() > room;
        }
        // The line goes on in the next read, so pending and overlong keep their values.
        if (nl == std::string_view::npos) break;
        take_error_line(pending, *capture);
        pending.clear();
        overlong = false;
        chunk.remove_prefix(nl + 1);
      }
    }
    // Delivers a last line that ended without a line break, as a crashing process may leave one.
    if (!pending.empty()) take_error_line(pending, *capture);
  }
  (void)done.send(Unit{});
}

}  // namespace vimse
