/*
 * Runs a speech model in a worker process that reads request frames from standard input and writes
 * response frames to a duplicate of standard output. A detached thread decodes frames and passes
 * them over a channel to the main thread, which serves them in arrival order and does the
 * inference. Once a stream opens, its own loop takes over the channel until the stream ends, so
 * requests meant for a stream mean nothing outside it. Standard output must be claimed before the
 * library can print, and logging must be installed before the reader starts. The exit status is 0
 * when input ends, 1 when reading or writing frames fails and 2 when setup fails.
 */
#include "2_tools/engine_supervisor/worker.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <mutex>
#include <system_error>

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "base/decimal.hpp"
#include "2_tools/audio_toolkit/vad/model_file.hpp"
#include "base/channel.hpp"
#include "base/debug_fmt.hpp"
#include "1_ground/engine_binding/binding.hpp"
#include "1_ground/engine_binding/engine_error.hpp"
#include "1_ground/engine_binding/name.hpp"
#include "2_tools/engine_supervisor/protocol.hpp"
#include "1_ground/env/variables.hpp"
#include "base/process.hpp"
#include "base/thread.hpp"
#include "transcribe.h"
#include "base/unicode.hpp"

namespace vimse {

namespace {

// Serialises every write to standard error, so a record's lines stay together.
std::mutex& stderr_lock() {
  static std::mutex m;
  return m;
}

void write_stderr(std::string_view text) {
  std::lock_guard lock(stderr_lock());
  (void)write_all(STDERR_FILENO, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

class WorkerLogSink final : public base::log::Sink {
 public:
  explicit WorkerLogSink(base::log::Level level) : level_(level) {}
  // A larger level value is more verbose, so a sink opened at Info takes Info and refuses Debug.
  // The target plays no part in the choice.
  bool enabled(base::log::Level level, std::string_view) const override { return level <= level_; }
  void write(const base::log::Record& record) override {
    const std::string lines = worker_log_lines(record.level, record.target, record.message);
    if (!lines.empty()) write_stderr(lines);
  }

 private:
  base::log::Level level_;
};

// The first call decides for the whole process and later ones change nothing. With no level there
// is no sink at all, and the maximum level is set so that records stop early.
void install_logger(std::optional<base::log::Level> level) {
  static std::once_flag once;
  std::call_once(once, [&] {
    if (level) {
      base::log::add_sink(std::make_shared<WorkerLogSink>(*level));
      base::log::set_max_level(*level);
    } else {
      base::log::set_max_level(static_cast<base::log::Level>(0));  // nothing passes
    }
  });
}

// Ends the process from the reader thread. exit() would run static destructors while the main
// thread may be inside the library.
[[noreturn]] void end_process(int code) {
  // The logger writes unbuffered; only what the library left in stdio remains.
  std::fflush(stderr);
  ::_exit(code);
}

// One decoded frame on its way to the main thread. The item owns its samples, so dropping it frees
// the audio.
struct RequestItem {
  Request request;
  FrameSection samples;  // empty when the frame's PCM section is
};

// The body of "transcribe-worker-in": frames from standard input to the main loop. It never
// returns; every way out ends the process.
[[noreturn]] void read_requests(int fd, base::Sender<RequestItem> queue) {
  FrameReader reader(fd);
  // Does not return, because end_process does not. The code below relies on this when it
  // dereferences a result right after testing it.
  auto fail = [](const std::string& error) {
    base::log::error(kWorkerLogTarget, "Protocol read failed: {}", error);
    end_process(1);
  };
  for (;;) {
    // A section too large to hold is a bad frame like any other: escaping the thread, the failure
    // would end it quietly and the worker would exit as if its input had ended.
    try {
      auto json = read_json_section(reader);
      if (!json) fail(json.error());
      // An empty section without an error means that input has ended, which is a normal exit. The
      // process stops here without waiting for the main thread, so work still queued or running
      // gets no answer.
      if (!*json) end_process(0);
      auto request = decode_request((*json)->text());
      if (!request) fail(request.error().to_string());
      // The PCM section is read for every request, even those that carry no audio, so that the
      // next pass starts at the head of a frame.
      auto samples = read_pcm_section(reader);
      if (!samples) fail(samples.error());
      if (!queue.send(RequestItem{std::move(*request), std::move(*samples)})) end_process(1);
    } catch (const std::bad_alloc&) {
      fail("out of memory for the frame");
    } catch (const std::exception& e) {
      fail(e.what());
    }
  }
}

Response error_response(std::string message) { return response::Error{std::move(message)}; }

// Serves requests one at a time on the main thread and owns the output descriptor and the loaded
// session. As nothing else writes to that descriptor, each response goes out whole and in the
// order of its request.
class Worker {
 public:
  Worker(int out_fd, base::Receiver<RequestItem> queue, std::optional<std::string> backend_error)
      : out_fd_(out_fd), queue_(std::move(queue)), backend_error_(std::move(backend_error)) {}

  int serve() {
    while (auto item = queue_.recv()) {
      // StreamBegin is taken out before serve_one because it writes several answers itself and
      // pulls further items from the queue.
      if (auto* begin = std::get_if<request::StreamBegin>(&item->request)) {
        const StreamEnd end = stream_begin(*begin);
        if (end == StreamEnd::QueueClosed) break;
        if (end == StreamEnd::WriteFailed) return finish(1);
        continue;
      }
      const Response answer = serve_one(*item);
      item.reset();  // the request and its samples go before the answer is written
      if (auto written = encode_response(answer, out_fd_); !written) {
        base::log::error(kWorkerLogTarget, "Protocol write failed: {}", written.error());
        return finish(1);
      }
    }
    return finish(0);
  }

 private:
  // How stream_begin came back to serve. Ended also covers a stream that could not be opened but
  // whose error was delivered, so serving goes on. QueueClosed leads to exit status 0 and
  // WriteFailed to 1.
  enum class StreamEnd { Ended, QueueClosed, WriteFailed };

  int finish(int code) {
    session_.reset();
    ::close(out_fd_);
    return code;
  }

  // Turns a request into exactly one response. Each alternative needs its own branch, since a type
  // that matches none would run off the end of the lambda without a value.
  Response serve_one(const RequestItem& item) {
    return std::visit(
        [&](const auto& r) -> Response {
          using R = std::remove_cvref_t<decltype(r)>;
          if constexpr (std::is_same_v<R, request::Hello>) return hello(r);
          if constexpr (std::is_same_v<R, request::Load>) return load(r);
          if constexpr (std::is_same_v<R, request::Run>) return run(r, item.samples.samples());
          // StreamBegin is served by stream_begin, which also runs the stream it opens.
          if constexpr (std::is_same_v<R, request::StreamBegin>) return error_response("no model loaded");
          // While a stream is open its loop consumes these requests, so one that arrives here has
          // no stream to act on.
          if constexpr (std::is_same_v<R, request::Feed> || std::is_same_v<R, request::Finalize> ||
                        std::is_same_v<R, request::StreamReset>)
            return error_response("no active stream");
        },
        item.request);
  }

  // A backend failure replaces the whole answer, device list included. Devices are enumerated only
  // on request.
  Response hello(const request::Hello& r) {
    if (backend_error_) return error_response(*backend_error_);
    response::Hello answer;
    if (r.list_devices) {
      std::vector<DeviceInfo> devices;
      for (const EngineDevice& d : enumerate_engine_devices()) devices.push_back(to_device_info(d));
      answer.devices = std::move(devices);
    }
    return answer;
  }

  // Picks a device, loads the model, opens a session on it and describes the result. The two ways
  // to name a device fail differently: a stored key that no longer matches falls back to automatic
  // selection with a warning, while an unknown index is an error.
  Response load(const request::Load& r) {
    session_.reset();  // a failed load leaves no model

    const transcribe_device* device = nullptr;
    if (const auto* by_key = std::get_if<DeviceByKey>(&r.device)) {
      for (const EngineDevice& d : enumerate_engine_devices()) {
        // A key matches GPUs and integrated GPUs alone; other devices are passed over even if
        // their key is equal.
        const bool gpu = d.device_type == DeviceType::Gpu || d.device_type == DeviceType::Igpu;
        if (gpu && to_device_info(d).key == by_key->key) {
          device = d.handle;
          break;
        }
      }
      if (!device) {
        base::log::warn(kWorkerLogTarget,
                        "Stored transcribe GPU device '{}' is no longer available; using automatic device selection",
                        by_key->key);
      }
    } else if (const auto* by_index = std::get_if<DeviceByIndex>(&r.device)) {
      bool found = false;
      for (const EngineDevice& d : enumerate_engine_devices()) {
        if (d.index != by_index->index) continue;
        found = true;
        if (d.device_type == DeviceType::Accel || d.device_type == DeviceType::Unknown) {
          return error_response(fmt::format("Device index {} ({}) cannot host a model", by_index->index, d.kind));
        }
        device = d.handle;
        break;
      }
      if (!found) {
        return error_response(
            fmt::format("No compute device with index {} (see --list-devices)", by_index->index));
      }
    }

    // A null device at this point leaves the choice to the library, within the requested backend.
    auto model = audio_toolkit::load_model_file(
        r.path, audio_toolkit::ModelLoadOptions{library_backend_code(r.backend), device});
    if (!model) return error_response("Failed to load model: " + model.error().text());

    const std::uint32_t threads = worker_engine_threads(env::c_str_or_null(env::text(env::kEngineThreads)));
    auto session = init_session_with_threads(*model, threads);
    if (!session) return error_response("Failed to create session: " + session.error().text());

    const transcribe_model* handle = (*model)->handle();
    std::optional<EngineDevice> model_device;
    if (const transcribe_device* d = transcribe_model_device(handle)) {
      // The record is set up by the library's own initialiser before the query fills it. If the
      // query fails, model_device stays empty and the fallback below applies.
      transcribe_device_info info{};
      transcribe_device_info_init(&info);
      if (transcribe_device_get_info(d, &info) == TRANSCRIBE_OK) model_device = read_device_info(info, d, std::nullopt);
    }

    LoadedInfo loaded;
    loaded.backend = lib_text(transcribe_model_backend(handle));
    loaded.arch = lib_text(transcribe_model_arch_string(handle));
    loaded.variant = lib_text(transcribe_model_variant_string(handle));
    if (model_device) {
      loaded.device = model_device->description.empty() ? model_device->name : model_device->description;
      loaded.on_gpu = model_device->device_type == DeviceType::Gpu || model_device->device_type == DeviceType::Igpu;
    } else {
      loaded.device = "unknown";
      // Without device details the backend name decides: "CPU" in any case gives false, an empty
      // name gives false, and any other name counts as a GPU.
      loaded.on_gpu = !loaded.backend.empty() && base::ascii_lower(loaded.backend) != "cpu";
    }
    auto caps = read_capabilities(handle);
    if (!caps) return error_response("Failed to read model capabilities: " + caps.error().text());
    loaded.capabilities = std::move(*caps);
    loaded.supports_initial_prompt = transcribe_model_supports(handle, 0);
    loaded.supports_long_form = transcribe_model_supports(handle, 2);
    loaded.supports_vocabulary = transcribe_model_supports(handle, 7);

    // Stored last, after everything that can fail. An early return above leaves session_ empty,
    // and a later Run is then told that no model is loaded.
    session_ = std::move(*session);
    return loaded;
  }

  // Transcribes one complete buffer. Everything that can be checked is checked before the library
  // is called, and each failure becomes an error response that leaves the session loaded.
  Response run(const request::Run& r, std::span<const float> samples) {
    if (!session_) return error_response("no model loaded");
    auto params = build_run_params(r.options);
    if (!params) return error_response(params.error().text());
    // The library takes a signed 32-bit count. 2147483647 samples pass, while 2147483648 would
    // turn negative in the cast below.
    if (samples.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      return error_response(count_exceeds_i32("sample count", samples.size()).text());
    transcribe_status status;
    {
      // The lock is held from the check to the end of the run, so the stream mark cannot change in
      // between. It is released before the transcript is read.
      auto marks = session_->model()->marks().lock();
      if (marks->stream_active)
        return error_response(
            model_busy_error("a stream is active on this model; finish or drop it before run()").text());
      status = transcribe_run(session_->handle(), samples.data(), static_cast<std::int32_t>(samples.size()),
                              params->get());
    }
    if (status != TRANSCRIBE_OK) return error_response(status_error(status, "run").text());
    return read_transcript(session_->handle());
  }

  bool write(const Response& answer, std::string& error) {
    auto written = encode_response(answer, out_fd_);
    if (!written) error = written.error();
    return static_cast<bool>(written);
  }

  // For a write that fails while a stream may be open: the guard goes first, so the stream is
  // given up before the worker shuts down.
  StreamEnd stream_write_failed(std::optional<StreamGuard>& guard, const std::string& error) {
    guard.reset();
    base::log::error(kWorkerLogTarget, "Protocol write failed during stream: {}", error);
    return StreamEnd::WriteFailed;
  }

  // StreamBegin and, when it succeeds, the stream it opens until it ends.
  StreamEnd stream_begin(const request::StreamBegin& r) {
    std::string error;
    // Answers a failure that comes before the stream is open. If the answer is written, the worker
    // carries on with the next request; if not, it ends.
    auto fail = [&](std::string message) {
      return write(error_response(std::move(message)), error) ? StreamEnd::Ended : stream_write_failed_plain(error);
    };
    if (!session_) return fail("no model loaded");
    auto run_params = build_run_params(r.run);
    if (!run_params) return fail(run_params.error().text());
    // The library may keep pointing into both records while the stream lives.
    const BuiltStreamParams stream_params = build_stream_params(r.stream);
    auto begun = StreamGuard::begin(*session_, *run_params, stream_params);
    if (!begun) return fail(begun.error().text());
    // Declared after both parameter records, so it is destroyed before them on every return.
    // Moving it above them would let the stream outlive what it may point to.
    std::optional<StreamGuard> guard(std::move(*begun));

    if (!write(response::Ok{}, error)) return stream_write_failed(guard, error);

    while (auto item = queue_.recv()) {
      Response answer = response::Ok{};
      bool ended = false;
      if (std::holds_alternative<request::Feed>(item->request)) {
        // A failed feed is answered with an error but does not end the stream; the supervisor can
        // still feed, finalize or reset.
        answer = feed(*guard, item->samples.samples());
      } else if (const auto* fin = std::get_if<request::Finalize>(&item->request)) {
        answer = finalize(*guard, fin->want_language);
        // Set whether or not finalizing worked, so an error answer to Finalize also closes the
        // stream.
        ended = true;
      } else if (std::holds_alternative<request::StreamReset>(item->request)) {
        guard.reset();  // resets the stream and gives up the mark
        ended = true;
      } else {
        // Covers Hello, Load, Run and a second StreamBegin. The request is refused and the open
        // stream is left untouched, so session_ cannot be replaced beneath it.
        answer = error_response("a stream is active; finalize or reset it first");
      }
      item.reset();
      // The stream is given up before its last answer is written, so whoever reads that answer can
      // begin another at once. After StreamReset the guard is already empty and this does nothing.
      if (ended) guard.reset();
      if (!write(answer, error)) return stream_write_failed(guard, error);
      if (ended) return StreamEnd::Ended;
    }
    guard.reset();
    return StreamEnd::QueueClosed;
  }

  StreamEnd stream_write_failed_plain(const std::string& error) {
    base::log::error(kWorkerLogTarget, "Protocol write failed: {}", error);
    return StreamEnd::WriteFailed;
  }

  // The text is attached only when its committed or tentative part changed; otherwise the answer
  // carries the update alone, and the text last sent still holds.
  Response feed(StreamGuard& guard, std::span<const float> samples) {
    auto update = guard.feed(samples.data(), samples.size());
    if (!update) return error_response(update.error().text());
    response::Fed fed{*update, std::nullopt};
    if (update->committed_changed || update->tentative_changed) fed.text = guard.text();
    return fed;
  }

  // The transcript is read for its language only when asked, but the final text is sent every
  // time. Both are taken while the guard is still alive, as the caller drops it next.
  Response finalize(StreamGuard& guard, bool want_language) {
    auto update = guard.finalize();
    if (!update) return error_response(update.error().text());
    response::Finalized fin;
    fin.update = *update;
    if (want_language) fin.language = guard.transcript().language;
    fin.text = guard.text();
    return fin;
  }

  int out_fd_;
  base::Receiver<RequestItem> queue_;
  std::optional<std::string> backend_error_;
  // Empty until a load succeeds, and again from the start of each later load until that one
  // succeeds.
  std::optional<EngineSession> session_;
};

}  // namespace

bool worker_cpu_only(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--cpu-only") return true;
  return false;
}

// No value means logging is off, which takes the word "off" in any letter case. An unset, badly
// encoded or unknown setting falls back to Info, so a typing error does not silence the worker.
std::optional<base::log::Level> worker_log_level(const char* raw) {
  if (!raw || !base::unicode::is_valid_utf8(raw)) return base::log::Level::Info;
  if (base::ascii_lower(raw) == "off") return std::nullopt;
  base::log::Level level;
  if (base::log::parse_level(raw, level)) return level;
  return base::log::Level::Info;
}

// Zero stands for no usable setting: unset, not a number or too large. "8" gives 8, and
// "2147483648" gives 0. A literal "0" cannot be told apart from these.
std::uint32_t worker_engine_threads(const char* raw) {
  if (!raw) return 0;
  // A sign other than '+' or a count beyond a signed 32-bit integer is no count.
  auto value = base::parse_decimal_u64(raw);
  if (!value || *value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return 0;
  return static_cast<std::uint32_t>(*value);
}

// Puts the marker, level and target before every line of the message, so each printed line can be
// attributed by itself. "a\r\nb" gives two records, "a" and "b". A final newline adds no empty
// record, a blank line in the middle keeps one, and an empty message gives an empty string.
std::string worker_log_lines(base::log::Level level, std::string_view target, std::string_view message) {
  std::string out;
  const std::string_view name = base::log::level_name(level);
  std::size_t start = 0;
  while (start < message.size()) {
    std::size_t end = message.find('\n', start);
    const bool has_newline = end != std::string_view::npos;
    if (!has_newline) end = message.size();
    std::string_view line = message.substr(start, end - start);
    if (has_newline && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += '\x01';
    out += name;
    out += '\t';
    out += target;
    out += '\t';
    out += line;
    out += '\n';
    // Without a newline, end is the message size, so start passes it and the loop stops.
    start = end + 1;
  }
  return out;
}

int run_transcribe_worker() {
  // Claim standard output: responses go to a duplicate, and descriptor 1 becomes standard error
  // so nothing the library prints can land between two frames.
  const int out_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (out_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    // Saved before close, which may overwrite errno.
    const int e = errno;
    if (out_fd >= 0) ::close(out_fd);
    // Written directly because the logger is not installed yet.
    write_stderr(fmt::format("transcribe worker: failed to claim stdout: {}\n",
                             base::io_error_text(std::error_code(e, std::system_category()))));
    return 2;
  }
  // Printed lines reach the supervisor as they come, not in one block at exit.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A supervisor that has gone makes a write fail; that must not kill the process silently.
  ::signal(SIGPIPE, SIG_IGN);

  // The logger.
  const auto level = worker_log_level(env::c_str_or_null(env::text(env::kWorkerLog)));
  install_logger(level);

  // The request reader.
  auto [sender, receiver] = base::make_channel<RequestItem>();
  // Started before the backends are initialised, so requests that arrive meanwhile wait in the
  // channel. The thread holds the sender and this function keeps the receiver.
  auto reader = base::spawn_thread("transcribe-worker-in", 0,
                                   [tx = std::move(sender)]() mutable { read_requests(STDIN_FILENO, std::move(tx)); });
  if (!reader) {
    base::log::error(kWorkerLogTarget, "Failed to start the request reader: {}", base::io_error_text(reader.error()));
    ::close(out_fd);
    return 2;
  }
  // read_requests never returns, so a join would wait forever.
  reader->detach();

  // The library's own messages through our logger.
  transcribe_log_set(&forward_engine_log, nullptr);

  // The backends; a failure is answered to every Hello, and loads are still tried.
  std::optional<std::string> backend_error;
  transcribe_status status;
  const char* context;
  if (worker_cpu_only(base::process_arguments())) {
    transcribe_backend_init_params params{};
    // The initialiser comes before the assignments, as it would overwrite fields set earlier.
    transcribe_backend_init_params_init(&params);
    params.module_dir = nullptr;
    params.cpu_only = 1;
    status = transcribe_init_backends_ex(&params);
    context = "init_backends_with";
  } else {
    status = transcribe_init_backends_default();
    context = "init_backends_default";
  }
  if (status != TRANSCRIBE_OK) {
    backend_error =
        fmt::format("Failed to initialize {} backends: {}", kEngineBindingName, status_error(status, context).text());
  }

  if (level && *level >= base::log::Level::Debug) {
    base::log::debug(kWorkerLogTarget, "{} allowed backends: 0x{:x}", kEngineBindingName,
                     transcribe_allowed_backends());
  }

  // Takes over out_fd, which is closed when serving finishes.
  Worker worker(out_fd, std::move(receiver), std::move(backend_error));
  return worker.serve();
}

}  // namespace vimse
