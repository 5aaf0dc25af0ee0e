#include "2_tools/engine_supervisor/engine.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include <fmt/core.h>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"

namespace vimse {

namespace {

using Clock = std::chrono::steady_clock;
using WorkerKind = WorkerError::Kind;

constexpr double kSampleRate = 16000.0;

bool is_by_index(const DeviceSelection& device) { return std::holds_alternative<DeviceByIndex>(device); }

bool crashed_or_hung(const WorkerError& e) {
  return e.kind() == WorkerKind::Crashed || e.kind() == WorkerKind::Timeout;
}

std::string unexpected_text(const Response& answer) {
  return "unexpected transcription worker response: " + describe_response(answer);
}

// Everything the engine thread owns; nothing else touches it.
class EngineThread {
 public:
  EngineThread(std::shared_ptr<EngineSupervisor> supervisor, EngineTimeouts timeouts)
      : sup_(std::move(supervisor)), timeouts_(timeouts) {}

  void run(const base::Receiver<EngineCommand>& commands) {
    while (auto command = commands.recv()) {
      std::visit([this](auto& c) { serve(c); }, *command);
    }
    shutdown_worker();
  }

 private:
  // ---- commands

  void serve(engine_command::LoadModel& c) {
    shutdown_worker();
    current_load_ = std::move(c.load);
    auto loaded = start_worker_for_model();
    if (!loaded) current_load_.reset();
    (void)c.reply.send(std::move(loaded));
  }

  void serve(engine_command::UnloadModel& c) {
    shutdown_worker();
    ++unloads_seen_;
    (void)c.reply.send(Unit{});
  }

  void serve(engine_command::Transcribe& c) {
    if (stream_ && c.open_stream == OpenStream::Yield) {
      (void)c.reply.send(base::err(DecodeStopped::failed(std::string(kStreamOpenText))));
      return;
    }
    if (stream_) {
      stream_.reset();
      reset_worker_stream();
    }
    (void)c.reply.send(transcribe(c));
  }

  base::Result<Transcript, DecodeStopped> transcribe(const engine_command::Transcribe& c) {
    const Request run = request::Run{c.options};
    bool retried = false;
    for (;;) {
      if (sup_->generation.load() != c.generation) return base::err(DecodeStopped::cancelled());
      if (auto ready = ensure_worker(); !ready) return base::err(DecodeStopped::failed(std::move(ready).error()));
      const auto timeout = timeouts_.run(worker_on_gpu(), c.samples.size());
      auto answer = exchange_with_worker(run, c.samples, timeout, c.generation);
      if (answer) {
        if (auto* transcript = std::get_if<Transcript>(&*answer)) return std::move(*transcript);
        return base::err(DecodeStopped::failed(unexpected_text(*answer)));
      }
      const WorkerError& e = answer.error();
      // A cancel noticed while the run was out (its worker killed, or the token moved on) is a
      // cancel like one noticed before: the caller must not take it for a failure of the model.
      if (e.kind() == WorkerKind::Cancelled) return base::err(DecodeStopped::cancelled());
      if (!crashed_or_hung(e)) return base::err(DecodeStopped::failed(e.to_string()));
      const bool on_gpu = retire_failed_worker("transcription", e);
      const bool by_index = current_load_ && is_by_index(current_load_->device);
      if (retried || by_index || (e.kind() == WorkerKind::Timeout && !on_gpu))
        return base::err(DecodeStopped::failed(e.to_string()));
      // A GPU failure marked the GPU, so the fresh worker loads on the CPU.
      base::log::warn(kSupervisorLogTarget, "Retrying the transcription in a fresh worker");
      retried = true;
    }
  }

  void serve(engine_command::BeginStream& c) {
    if (stream_) {
      stream_.reset();
      reset_worker_stream();
    }
    if (sup_->generation.load() != c.live.generation) {
      (void)c.reply.send(base::err(DecodeStopped::cancelled()));
      return;
    }
    if (auto ready = ensure_worker(); !ready) {
      (void)c.reply.send(base::err(DecodeStopped::failed(std::move(ready).error())));
      return;
    }
    // Neither current_run nor the generation: a begin is quick, and a cancel meets the feeds.
    auto answer = [&]() -> base::Result<Response, WorkerError> {
      auto frame = TRY(encode_worker_request(request::StreamBegin{c.run, c.stream}));
      if (!send_frame(*worker_->process(), std::move(frame))) return base::err(worker_exit_error(*worker_));
      return await_worker_response(*worker_, RequestKind::StreamBegin, timeouts_.stream_control);
    }();
    if (answer && std::holds_alternative<response::Ok>(*answer)) {
      stream_ = std::move(c.live);
      (void)c.reply.send({});
      return;
    }
    if (answer) {
      (void)c.reply.send(base::err(DecodeStopped::failed(unexpected_text(*answer))));
      return;
    }
    if (crashed_or_hung(answer.error())) retire_failed_worker("stream start", answer.error());
    (void)c.reply.send(base::err(DecodeStopped::failed(answer.error().to_string())));
  }

  void serve(engine_command::FeedStream& c) {
    if (!stream_ || stream_->stream_id != c.stream_id || stream_->stop->load() ||
        sup_->generation.load() != stream_->generation || !worker_)
      return;
    const auto timeout =
        timeouts_.stream(worker_on_gpu(), outstanding_seconds(stream_->outstanding_ms, c.samples.size()));
    const auto started = Clock::now();
    auto answer = exchange_with_worker(request::Feed{}, c.samples, timeout, stream_->generation);
    if (answer) {
      auto* fed = std::get_if<response::Fed>(&*answer);
      if (!fed) {
        base::log::warn(kSupervisorLogTarget, "Stream feed failed: {}", unexpected_text(*answer));
        return;
      }
      if (!stream_) return;
      stream_->outstanding_ms = outstanding_audio_ms(fed->update);
      const FeedOutcome outcome{std::move(fed->text), fed->update, Clock::now() - started};
      try {
        if (stream_->callback) stream_->callback(outcome);
      } catch (...) {
        base::log::error(kSupervisorLogTarget, "Live transcription callback panicked");
      }
      return;
    }
    const WorkerError& e = answer.error();
    switch (e.kind()) {
      case WorkerKind::Message: base::log::warn(kSupervisorLogTarget, "Stream feed failed: {}", e.to_string()); return;
      case WorkerKind::Cancelled: return;
      case WorkerKind::Start:
      case WorkerKind::Crashed:
      case WorkerKind::Timeout:
        // The caller hears of it at its finalize, which then has no stream to end.
        stream_.reset();
        retire_failed_worker("stream feed", e);
        return;
    }
  }

  void serve(engine_command::FinalizeStream& c) {
    using Answer = base::Result<std::optional<FinalizeOutcome>, DecodeStopped>;
    if (sup_->generation.load() != c.generation) {
      if (stream_ && stream_->stream_id == c.stream_id) {
        stream_.reset();
        reset_worker_stream();
      }
      (void)c.reply.send(base::err(DecodeStopped::cancelled()));
      return;
    }
    if (!stream_ || stream_->stream_id != c.stream_id) {
      (void)c.reply.send(Answer(std::nullopt));
      return;
    }
    // The stream ends here whatever happens next; its callback goes once the reply is decided.
    LiveStream live = std::move(*stream_);
    stream_.reset();
    if (!worker_) {
      (void)c.reply.send(Answer(std::nullopt));
      return;
    }
    const auto timeout = timeouts_.stream(worker_on_gpu(), outstanding_seconds(live.outstanding_ms, 0));
    const auto started = Clock::now();
    auto answer = exchange_with_worker(request::Finalize{c.want_language}, {}, timeout, c.generation);
    Answer reply = std::nullopt;
    if (answer) {
      if (auto* fin = std::get_if<response::Finalized>(&*answer)) {
        reply = std::optional(
            FinalizeOutcome{std::move(fin->text), std::move(fin->language), fin->update, Clock::now() - started});
      } else {
        base::log::error(kSupervisorLogTarget, "Stream finalize failed: {}", unexpected_text(*answer));
      }
    } else {
      const WorkerError& e = answer.error();
      switch (e.kind()) {
        case WorkerKind::Message:
          base::log::error(kSupervisorLogTarget, "Stream finalize failed: {}", e.to_string());
          break;
        case WorkerKind::Cancelled:
          reset_worker_stream();
          reply = base::err(DecodeStopped::cancelled());
          break;
        case WorkerKind::Start:
        case WorkerKind::Crashed:
        case WorkerKind::Timeout: retire_failed_worker("stream finalize", e); break;
      }
    }
    (void)c.reply.send(std::move(reply));
  }

  void serve(engine_command::EndStream& c) {
    if (stream_ && stream_->stream_id == c.stream_id) {
      stream_.reset();
      reset_worker_stream();
    }
  }

  // ---- the worker

  bool worker_on_gpu() const { return worker_ && worker_->loaded() && worker_->loaded()->on_gpu; }

  base::Result<void, std::string> ensure_worker() {
    if (worker_) return {};
    if (!current_load_) return base::err(std::string(kNoModelLoadedText));
    base::log::info(kSupervisorLogTarget, "Starting a fresh transcription worker for the loaded model");
    auto started = start_worker_for_model();
    if (!started) {
      current_load_.reset();
      sup_->loaded_model.lock()->record.reset();
      return base::err(std::move(started).error());
    }
    return {};
  }

  base::Result<LoadedInfo, std::string> start_worker_for_model() {
    if (sup_->closed.load()) return base::err(std::string(kEngineStoppedText));
    if (!current_load_) return base::err(std::string(kNoModelLoadedText));
    ModelLoad params = *current_load_;
    if (params.backend != Backend::Cpu && !is_by_index(params.device) && sup_->gpu_marked_unavailable.load()) {
      base::log::info(kSupervisorLogTarget, "Loading the transcription model on CPU: the GPU failed earlier");
      params.device = DeviceAuto{};
      params.backend = Backend::Cpu;
    }
    const auto started = Clock::now();
    auto spawned = spawn_worker_with_model(*sup_, params);
    if (!spawned) {
      const WorkerError& e = spawned.error();
      if (!crashed_or_hung(e) || params.backend == Backend::Cpu || !sup_->gpu_allowed || is_by_index(params.device) ||
          !gpu_may_be_in_use(sup_->known_devices))
        return base::err(e.to_string());
      mark_gpu_unavailable(*sup_, fmt::format("a worker for '{}' with GPU backends {}", params.path, e.to_string()));
      base::log::warn(kSupervisorLogTarget, "Retrying in a CPU-only worker");
      spawned = spawn_worker_with_model(*sup_, ModelLoad{params.path, Backend::Cpu, DeviceAuto{}});
      if (!spawned) return base::err(spawned.error().to_string());
    }
    base::log::debug(kSupervisorLogTarget, "Worker (pid {}) spawned and loaded the model in {}ms", spawned->pid(),
                     base::ms_since(started));
    LoadedInfo info = *spawned->loaded();
    {
      // An unload asked for meanwhile must not find this model published after it.
      auto loaded = sup_->loaded_model.lock();
      if (loaded->unload_count == unloads_seen_) loaded->record = info;
    }
    worker_ = std::move(*spawned);
    return info;
  }

  // One request and its answer with the current worker, under the generation token.
  base::Result<Response, WorkerError> exchange_with_worker(const Request& request, std::span<const float> samples,
                                                           std::chrono::nanoseconds timeout, std::uint64_t generation) {
    if (!worker_) base::panic("caller ensured a worker");
    auto frame = TRY(encode_worker_request(request, samples));
    const RequestKind kind = request_kind(request);
    bool sent = false;
    {
      // The check, the send and the filling of current_run under one holding: a cancel either
      // stops the request before it is written or finds the worker to kill.
      auto run = sup_->current_run.lock();
      if (sup_->generation.load() != generation) return base::err(WorkerError::cancelled());
      sent = send_frame(*worker_->process(), std::move(frame));
      *run = std::make_pair(std::string(operation_label(kind)), worker_->process());
    }
    auto result = sent ? await_answer(kind, timeout, generation)
                       : std::optional(base::Result<Response, WorkerError>(base::err(worker_exit_error(*worker_))));
    bool taken_by_cancel = false;
    {
      auto run = sup_->current_run.lock();
      taken_by_cancel = !run->has_value();
      run->reset();
    }
    if (taken_by_cancel || !result) {
      worker_.reset();
      return base::err(WorkerError::cancelled());
    }
    if (sup_->generation.load() == generation) return std::move(*result);
    if (!*result && crashed_or_hung(result->error())) worker_.reset();
    return base::err(WorkerError::cancelled());
  }

  // The answer to a request just sent; none when a cancelled stream request met a worker that
  // stayed silent, which is then killed. A cancel kills a run's worker itself, but leaves a stream
  // request to answer: the wait comes in slices only to see such a cancel.
  std::optional<base::Result<Response, WorkerError>> await_answer(RequestKind kind, std::chrono::nanoseconds timeout,
                                                                  std::uint64_t generation) {
    constexpr auto kCancelCheck = std::chrono::milliseconds(20);
    if (!cancelled_by_stream_reset(operation_label(kind))) return await_worker_response(*worker_, kind, timeout);
    const auto started = Clock::now();
    std::optional<Clock::time_point> cancel_ends;
    for (;;) {
      const auto now = Clock::now();
      if (!cancel_ends && sup_->generation.load() != generation) cancel_ends = now + timeouts_.stream_cancel_grace;
      const std::chrono::nanoseconds left = timeout - (now - started);
      if (left <= std::chrono::nanoseconds::zero()) return base::err(worker_hang_error(*worker_, kind, timeout));
      if (cancel_ends && now >= *cancel_ends) break;
      auto slice = std::min<std::chrono::nanoseconds>(left, kCancelCheck);
      if (cancel_ends) slice = std::min<std::chrono::nanoseconds>(slice, *cancel_ends - now);
      if (auto answer = poll_worker_response(*worker_, slice)) return answer;
    }
    base::log::warn(kSupervisorLogTarget, "Cancelling the {} by stopping its worker (pid {}): no answer within {}",
                    operation_label(kind), worker_->pid(), worker_duration_text(timeouts_.stream_cancel_grace));
    kill_worker_process(*worker_->process());
    return std::nullopt;
  }

  // Removes the worker after a failure and marks the GPU when it ran there (unless its device was
  // chosen by index). Whether the worker was on a GPU.
  bool retire_failed_worker(std::string_view operation, const WorkerError& error) {
    std::optional<LoadedInfo> info;
    if (worker_) {
      info = worker_->loaded();
      worker_.reset();
    }
    if (!info || !info->on_gpu) return false;
    if (current_load_ && is_by_index(current_load_->device)) return true;
    mark_gpu_unavailable(
        *sup_, fmt::format("{} during {} on GPU '{}' ({})", error.to_string(), operation, info->device, info->backend));
    return true;
  }

  void reset_worker_stream() {
    if (!worker_) return;
    auto answer = [&]() -> base::Result<Response, WorkerError> {
      auto frame = TRY(encode_worker_request(request::StreamReset{}));
      if (!send_frame(*worker_->process(), std::move(frame))) return base::err(worker_exit_error(*worker_));
      return await_worker_response(*worker_, RequestKind::StreamReset, timeouts_.stream_control);
    }();
    if (answer) return;  // any answer will do
    if (answer.error().kind() == WorkerKind::Message) {
      base::log::debug(kSupervisorLogTarget, "Stream reset: {}", answer.error().to_string());
    } else {
      retire_failed_worker("stream reset", answer.error());
    }
  }

  void shutdown_worker() {
    stream_.reset();
    if (worker_) {
      const auto started = Clock::now();
      const std::uint32_t pid = worker_->pid();
      worker_.reset();
      base::log::debug(kSupervisorLogTarget, "Transcription worker (pid {}) stopped in {}ms", pid,
                       base::ms_since(started));
    }
    current_load_.reset();
    sup_->loaded_model.lock()->record.reset();
  }

  std::shared_ptr<EngineSupervisor> sup_;
  const EngineTimeouts timeouts_;
  std::optional<WorkerProcess> worker_;
  std::optional<ModelLoad> current_load_;
  std::optional<LiveStream> stream_;
  std::uint64_t unloads_seen_ = 0;
};

template <class T>
std::pair<Reply<T>, base::Receiver<T>> one_shot() {
  return base::make_channel<T>(1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Time-outs

std::chrono::nanoseconds TimeoutRule::for_audio(double seconds) const {
  const double product = factor * seconds;
  const double floor_seconds = std::chrono::duration<double>(floor).count();
  if (!(product >= floor_seconds)) return floor;
  // A time-out beyond what a duration holds is no time-out; the wait treats it as none.
  constexpr double kMaxSeconds = 9.0e9;
  return std::chrono::nanoseconds(std::llround(std::min(product, kMaxSeconds) * 1e9));
}

std::chrono::nanoseconds EngineTimeouts::run(bool on_gpu, std::size_t samples) const {
  return (on_gpu ? run_gpu : run_cpu).for_audio(static_cast<double>(samples) / kSampleRate);
}

std::chrono::nanoseconds EngineTimeouts::stream(bool on_gpu, double seconds) const {
  return (on_gpu ? stream_gpu : stream_cpu).for_audio(seconds);
}

double outstanding_seconds(std::int64_t outstanding_ms, std::size_t new_samples) {
  const double outstanding_samples = static_cast<double>(std::max<std::int64_t>(outstanding_ms, 0)) * 16.0;
  return (outstanding_samples + static_cast<double>(new_samples)) / kSampleRate;
}

// ---------------------------------------------------------------------------------------------
// Starting an engine

base::Result<EngineHandle, std::error_code> try_spawn_engine_thread(bool gpu_allowed, EngineThreadOptions options) {
  auto supervisor = std::make_shared<EngineSupervisor>(gpu_allowed, std::move(options.launch));
  auto [commands, receiver] = base::make_channel<EngineCommand>();
  auto thread = base::spawn_thread("transcribe-engine", 0,
                                   [supervisor, rx = std::move(receiver), timeouts = options.timeouts] {
                                     EngineThread(supervisor, timeouts).run(rx);
                                   });
  if (!thread) return base::err(thread.error());
  thread->detach();
  return EngineHandle{std::move(commands), std::move(supervisor)};
}

EngineHandle spawn_engine_thread(bool gpu_allowed, EngineThreadOptions options) {
  auto engine = try_spawn_engine_thread(gpu_allowed, std::move(options));
  if (!engine) base::fatal_startup("failed to start the transcription engine thread");
  return std::move(*engine);
}

// ---------------------------------------------------------------------------------------------
// Caller side

base::Result<LoadedInfo, std::string> load_in_engine(const EngineHandle& engine, ModelLoad load) {
  auto [reply, answer] = one_shot<base::Result<LoadedInfo, std::string>>();
  if (!engine.commands.send(engine_command::LoadModel{std::move(reply), std::move(load)}))
    return base::err(std::string(kEngineStoppedText));
  auto got = answer.recv();
  if (!got) return base::err(std::string(kEngineStoppedText));
  return std::move(*got);
}

std::optional<base::Receiver<Unit>> request_engine_unload(const EngineHandle& engine) {
  auto [reply, ack] = one_shot<Unit>();
  auto loaded = engine.supervisor->loaded_model.lock();
  ++loaded->unload_count;
  loaded->record.reset();
  if (!engine.commands.send(engine_command::UnloadModel{std::move(reply)})) return std::nullopt;
  return std::move(ack);
}

std::optional<LoadedInfo> loaded_model_info(EngineSupervisor& supervisor) {
  return supervisor.loaded_model.lock()->record;
}

base::Result<Transcript, DecodeStopped> run_in_engine(const base::Sender<EngineCommand>& commands,
                                                      std::uint64_t generation, std::vector<float> samples,
                                                      RunOptions options, OpenStream open_stream) {
  auto [reply, answer] = one_shot<base::Result<Transcript, DecodeStopped>>();
  if (!commands.send(engine_command::Transcribe{std::move(reply), std::move(samples), std::move(options), generation,
                                                open_stream}))
    return base::err(DecodeStopped::failed(std::string(kEngineStoppedText)));
  auto got = answer.recv();
  if (!got) return base::err(DecodeStopped::failed(std::string(kEngineStoppedText)));
  return std::move(*got);
}

}  // namespace vimse
