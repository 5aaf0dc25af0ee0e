/*
 * Keeps an outside model server running for each record and tells callers whether it can serve. A
 * start request claims the record under the state lock, raises its generation and hands over to a
 * detached supervisor, which spawns the child, waits for its health check, warms it up, publishes
 * `ready` and then polls for its end. A start or stop takes the running process out of the record
 * as it raises the generation, so a supervisor that finds another number returns without touching
 * the record. Processes are moved out under the lock and waited for after its release, which keeps
 * status calls short.
 */
#include "2_tools/polish/sidecar/sidecar.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include <fmt/core.h>

#include "base/debug_fmt.hpp"
#include "1_ground/product_settings/app_handle.hpp"
#include "2_tools/polish/helhet/prompt.hpp"
#include "2_tools/polish/piece_messages.hpp"
#include "2_tools/polish/sidecar/chat.hpp"
#include "2_tools/polish/sidecar/request.hpp"
#include "2_tools/text_options/text_options.hpp"
#include "base/log.hpp"
#include "1_ground/env/variables.hpp"
#include "platform/child_process.hpp"

namespace kvisl {

namespace {

using namespace std::chrono_literals;
using Nanos = std::chrono::nanoseconds;

constexpr std::string_view kWarnTarget = "vimse_app_lib::kvisl::polish::sidecar";
constexpr std::string_view kInfoTarget = "kvisl_finpuss";
constexpr Nanos kCrashWindow = 600s;
// Ends of a ready server within kCrashWindow: the first three lead to a restart, the fourth makes
// the supervisor give up.
constexpr std::size_t kCrashLimit = 4;
constexpr Nanos kHealthTimeout = 5s;
constexpr Nanos kHealthPoll = 250ms;
// The supervisor learns of a crash only at its next poll, so for up to about half a second the
// record can still say `ready`; sidecar_status and sidecar_ready_port therefore ask the process
// themselves.
constexpr Nanos kWatchPoll = 500ms;
constexpr Nanos kWarmUpTimeout = 120s;
constexpr Nanos kBackoffCap = 600s;

#ifdef _WIN32
constexpr const char* kServerProgram = "llama-server.exe";
#else
constexpr const char* kServerProgram = "llama-server";
#endif

std::int64_t whole_seconds(Nanos d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

std::vector<std::string> process_environment() { return platform::inherited_environment(); }

// The thread is never joined. What replaces the join is the `supervisors` count in the record,
// which wait_for_supervisors watches.
base::Result<void, std::error_code> start_detached(std::string name, base::ThreadBody body) {
  auto thread = base::spawn_thread(std::move(name), 0, std::move(body));
  if (!thread) return base::err(thread.error());
  thread->detach();
  return {};
}

// Takes the server by value, so the caller has already moved it out of the record and nobody else
// can reach the process. Must be called without the state lock, because the wait for the process
// can take long.
void terminate_and_wait(std::optional<RunningServer> taken) {
  if (taken) kill_server_process(*taken);
}

// Step 10: a start failed. Called with the lock held and the generation unchanged; returns the
// process to end after the lock is released.
std::optional<RunningServer> record_start_failure(Sidecar& sidecar, SidecarState& s) {
  // The port may never have been chosen or the spawn may have failed, so `taken` can be empty;
  // terminate_and_wait accepts that.
  std::optional<RunningServer> taken = std::exchange(s.running, std::nullopt);
  s.phase = Phase::failed;
  s.failed_at = sidecar.env.clock->monotonic();
  // Stops at the largest value instead of wrapping to 0, which would bring the back-off down to
  // its shortest.
  if (s.fail_count != UINT32_MAX) ++s.fail_count;
  sidecar.changed.notify_all();
  base::log::warn(kWarnTarget, "finpuss: the model server did not start (fail {}); next try in {} s", s.fail_count,
                  whole_seconds(backoff_delay(sidecar.backoff_base, s.fail_count)));
  return taken;
}

// Step 7 and the listener check: true once the child answers 200 on /health and the socket that
// answered is its own.
bool wait_for_health(Sidecar& sidecar, std::uint64_t g0, const SidecarConfig& config, std::uint16_t port) {
  const base::Clock& clock = *sidecar.env.clock;
  const base::Instant began = clock.monotonic();
  while (true) {
    // Checked only between probes, so a start can overrun its limit by about one probe (5 s) and
    // one pause (250 ms).
    if (clock.monotonic() - began >= config.start_timeout) return false;
    {
      auto s = sidecar.state.lock();
      // False here also covers a stop or a newer start; supervise_sidecar compares the generation
      // again before it records a failure, so such a return does not count as one.
      if (s->generation != g0 || !s->running) return false;
      auto ended = s->running->process->has_ended();
      // A process whose state cannot be read counts as ended, as it does everywhere else in this
      // record. A child that dies while loading thus fails the start at once instead of using up
      // start_timeout.
      if (!ended || *ended) return false;
    }
    // Sent without the state lock, so a stop or a status call is not held up for the length of the
    // probe.
    auto reply = sidecar_http_request(port, "GET", "/health", std::nullopt, kHealthTimeout);
    if (reply && reply->status == 200) break;
    clock.sleep_for(kHealthPoll);
  }
  // The port was free a moment before the child bound it; whatever answered must be the child, or
  // the dictated text would go to another program.
  int pid = 0;
  {
    // The record may have changed during the probe, so the pid is read only after the generation
    // is confirmed; it is copied out because the ownership check runs without the lock.
    auto s = sidecar.state.lock();
    if (s->generation != g0 || !s->running) return false;
    pid = s->running->process->pid();
  }
  if (sidecar.env.listener_owned(pid, port)) return true;
  base::log::warn(kWarnTarget,
                  "finpuss: the listener on port {} is owned by another process than the one started (pid {}); a "
                  "wrapper script must end by exec'ing the server",
                  port, pid);
  return false;
}

// Asks for a single token, since the aim is to have the prompt processed, not to get an answer.
// The result is dropped: a warm-up that fails or times out still lets the server become `ready`.
void warm_up(Sidecar& sidecar, const SidecarConfig& config, std::uint16_t port) {
  auto held = sidecar.request_lock.lock();
  const std::vector<ChatMessage> messages = sidecar.env.warm_up_messages(config);
  (void)sidecar_chat(port, messages, 1, kWarmUpTimeout);
}

// One start of the child: port, process, registration, health, warm-up. True when ready; false
// when not ready; none when the record moved on and the supervisor must end.
std::optional<bool> start_child(Sidecar& sidecar, std::uint64_t g0, const SidecarConfig& config) {
  // Catches a stop that came between the start request and this thread's first run, before any
  // process exists.
  if (sidecar.state.lock()->generation != g0) return std::nullopt;
  auto port = sidecar.env.choose_port();
  if (!port) return false;
  platform::ChildSpec spec;
  spec.program = config.program;
  spec.args = sidecar_arguments(config, *port);
  spec.environment = sidecar_child_environment(sidecar.env.environment());
  auto spawned = sidecar.env.spawn(spec);
  if (!spawned) return false;
  if (spawned->not_tied)
    base::log::warn(kWarnTarget, "polish: the server is not in Kvisla's job ({})", base::io_error_text(*spawned->not_tied));
  RunningServer running{std::move(spawned->child), config, *port};
  {
    auto s = sidecar.state.lock();
    // While the spawn ran, the child was not yet in the record, so a stop in that time could not
    // end it. This function still owns it and must do so itself, or the process would be left
    // running.
    if (s->generation != g0) {
      s.unlock();
      kill_server_process(running);
      return std::nullopt;
    }
    s->running = std::move(running);
  }
  // On failure the child stays in the record; record_start_failure takes it from there.
  if (!wait_for_health(sidecar, g0, config, *port)) return false;
  warm_up(sidecar, config, *port);
  return true;
}

std::string model_file_name(const SidecarConfig& config) { return config.model.filename().string(); }

}  // namespace

std::string_view phase_name(Phase phase) {
  switch (phase) {
    case Phase::stopped: return "stopped";
    case Phase::starting: return "starting";
    case Phase::ready: return "ready";
    case Phase::failed: return "failed";
  }
  return "stopped";
}

// A caller may fill in only the hooks it wants to replace. Sidecar's constructor passes its
// environment through here, so the rest of the code calls the hooks and the clock without checking
// for empty ones.
SidecarEnv complete_env(SidecarEnv env) {
  if (env.clock == nullptr) env.clock = &base::system_clock();
  if (!env.spawn) env.spawn = platform::spawn_hidden_child;
  if (!env.choose_port) env.choose_port = platform::free_loopback_port;
  if (!env.listener_owned) env.listener_owned = platform::loopback_listener_owned_by;
  if (!env.start_thread) env.start_thread = start_detached;
  if (!env.warm_up_messages) env.warm_up_messages = default_warm_up_messages;
  if (!env.environment) env.environment = process_environment;
  return env;
}

std::shared_ptr<Sidecar> new_sidecar(SidecarEnv env) { return std::make_shared<Sidecar>(std::move(env)); }

namespace {
std::mutex g_records_mutex;
std::shared_ptr<Sidecar> g_polish;   // under g_records_mutex
std::shared_ptr<Sidecar> g_minutes;  // under g_records_mutex

// The slot is a reference to one of the two globals; both the check and the creation happen under
// the mutex, so two first callers get the same record.
std::shared_ptr<Sidecar> record(std::shared_ptr<Sidecar>& slot) {
  std::lock_guard lock(g_records_mutex);
  if (!slot) slot = new_sidecar();
  return slot;
}
}  // namespace

std::shared_ptr<Sidecar> polish_sidecar() { return record(g_polish); }
std::shared_ptr<Sidecar> minutes_sidecar() { return record(g_minutes); }

Nanos backoff_delay(Nanos base, std::uint32_t fail_count) {
  // Counts 0 and 1 both give exponent 0, that is the plain base. The limit of 16 keeps the shift
  // below in range however high the count has climbed.
  const std::uint32_t e = std::min<std::uint32_t>(fail_count == 0 ? 0 : fail_count - 1, 16);
  const std::int64_t factor = std::int64_t{1} << e;
  // Compares by division, so the product is not formed when it could overflow. With a 30 s base,
  // the fifth failure has factor 16 and 600/16 = 37.5 s, so 480 s is returned; the sixth has
  // factor 32 and 18.75 s is below the base, so the cap is.
  if (base.count() > kBackoffCap.count() / factor) return kBackoffCap;
  return std::min(base * factor, kBackoffCap);
}

Nanos backoff_delay(const Sidecar& sidecar) {
  // Reading needs the lock, and locking changes the mutex, hence the cast; the state itself is
  // only read.
  auto& self = const_cast<Sidecar&>(sidecar);
  auto s = self.state.lock();
  return backoff_delay(sidecar.backoff_base, s->fail_count);
}

// Does nothing when the process is already gone, and clears the pointer afterwards, so a second
// call on the same server is harmless.
void kill_server_process(RunningServer& running) {
  if (!running.process) return;
  running.process->terminate();
  (void)running.process->wait();
  running.process.reset();
}

// Each round of the outer loop is one life of the child. A failed start or too many crashes end
// the thread; a new attempt then comes only from a later start_model_server_thread call, once the
// back-off has passed.
void supervise_sidecar(const std::shared_ptr<Sidecar>& sidecar_ptr, SidecarConfig config, std::uint64_t g0) {
  Sidecar& sidecar = *sidecar_ptr;
  const base::Clock& clock = *sidecar.env.clock;
  while (true) {
    const std::optional<bool> started = start_child(sidecar, g0, config);
    if (!started) return;

    auto s = sidecar.state.lock();
    // The generation is compared under the same lock that publishes the result, so a stop made
    // during the warm-up is not overwritten with `ready` or `failed`.
    if (s->generation != g0) return;
    if (!*started) {
      std::optional<RunningServer> taken = record_start_failure(sidecar, *s);
      s.unlock();
      terminate_and_wait(std::move(taken));
      return;
    }
    // Logged before the phase is published, as a start failure is: whoever finds the server ready
    // finds this line already written, ahead of any line of its own.
    base::log::info(kInfoTarget, "finpuss: the model server is warm ({})", model_file_name(config));
    s->phase = Phase::ready;
    // Only the failure count starts over here; crash_times stays, otherwise a server that crashes
    // soon after each successful start would be restarted without end.
    s->fail_count = 0;
    s->failed_at.reset();
    sidecar.changed.notify_all();
    s.unlock();

    // Watch until the process ends or the record moves on.
    std::optional<RunningServer> taken;
    std::optional<std::int64_t> give_up_seconds;
    while (true) {
      clock.sleep_for(kWatchPoll);
      auto w = sidecar.state.lock();
      // Whoever raised the generation also took the process out of the record, so there is nothing
      // to end here.
      if (w->generation != g0) return;
      bool stopped = !w->running;
      if (!stopped) {
        auto ended = w->running->process->has_ended();
        stopped = !ended || *ended;
      }
      if (!stopped) continue;
      const base::Instant now = clock.monotonic();
      // Ends at 0, 100, 200 and 650 s lead to a restart: at 650 s the first is dropped, which
      // leaves three. With the last at 550 s all four remain and the supervisor gives up.
      std::erase_if(w->crash_times, [&](base::Instant t) { return now - t >= kCrashWindow; });
      w->crash_times.push_back(now);
      taken = std::exchange(w->running, std::nullopt);
      if (w->crash_times.size() >= kCrashLimit) {
        w->phase = Phase::failed;
        w->failed_at = now;
        if (w->fail_count != UINT32_MAX) ++w->fail_count;
        sidecar.changed.notify_all();
        give_up_seconds = whole_seconds(backoff_delay(sidecar.backoff_base, w->fail_count));
      } else {
        // No wake-up is needed: those who wait on `changed` wait for the phase to leave
        // `starting`.
        w->phase = Phase::starting;
      }
      break;
    }
    // The log line and the wait for the process are kept until here because `w` held the lock
    // inside the loop.
    if (give_up_seconds) {
      base::log::warn(kWarnTarget, "finpuss: the model server crashed too often; next try in {} s", *give_up_seconds);
      terminate_and_wait(std::move(taken));
      return;
    }
    base::log::warn(kWarnTarget, "finpuss: the model server stopped; restarting");
    terminate_and_wait(std::move(taken));
  }
}

// A start already under way is left alone, even when it was asked for with another configuration;
// that caller has to ask again later. A ready server is replaced only for a different
// configuration, and a failed one is retried at once for a different configuration but only after
// the back-off for the same one.
bool start_needed(const SidecarState& s, const SidecarConfig& config, base::Instant now, Nanos backoff_base) {
  const bool backoff_passed = !s.failed_at || now - *s.failed_at >= backoff_delay(backoff_base, s.fail_count);
  if (s.running && s.running->config == config) {
    switch (s.phase) {
      case Phase::starting:
      case Phase::ready: return false;
      case Phase::stopped: return true;
      case Phase::failed: return backoff_passed;
    }
  }
  if (s.config) {
    switch (s.phase) {
      case Phase::stopped: return true;
      case Phase::starting: return false;
      case Phase::ready: return *s.config != config;
      case Phase::failed: return *s.config == config ? backoff_passed : true;
    }
  }
  return s.phase != Phase::starting;
}

void start_model_server_thread(const std::shared_ptr<Sidecar>& sidecar, const SidecarConfig& config) {
  std::optional<RunningServer> taken;
  std::uint64_t generation = 0;
  {
    auto s = sidecar->state.lock();
    // Decision and claim share one lock, so of two callers at the same time the second finds
    // `starting` and leaves.
    if (!start_needed(*s, config, sidecar->env.clock->monotonic(), sidecar->backoff_base)) return;
    s->config = config;
    // A new start gets a full crash allowance, while fail_count is kept so that the back-off goes
    // on growing until the server is ready.
    s->crash_times.clear();
    taken = std::exchange(s->running, std::nullopt);
    s->phase = Phase::starting;
    generation = ++s->generation;
  }
  {
    std::lock_guard count(sidecar->supervisors_mutex);
    // Raised before the thread exists; otherwise an exit could read zero while a supervisor is
    // about to begin.
    ++sidecar->supervisors;
  }
  auto started = sidecar->env.start_thread("kvisl-finpuss-start", [sidecar, config, generation] {
    struct Ended {
      Sidecar& s;
      // Runs on every way out of supervise_sidecar. The captured shared pointer keeps the record
      // alive until after this.
      ~Ended() {
        std::lock_guard count(s.supervisors_mutex);
        --s.supervisors;
        s.supervisors_ended.notify_all();
      }
    } ended{*sidecar};
    supervise_sidecar(sidecar, config, generation);
  });
  if (!started) {
    {
      std::lock_guard count(sidecar->supervisors_mutex);
      --sidecar->supervisors;
    }
    // Without its supervisor the record would read `starting` for ever and no later start would run.
    auto s = sidecar->state.lock();
    // A stop or another start may have come since the lock was released; the record is then theirs
    // and must not be marked as failed.
    if (s->generation == generation) {
      std::optional<RunningServer> none = record_start_failure(*sidecar, *s);
      s.unlock();
      terminate_and_wait(std::move(none));
    }
  }
  // The old process ends outside the lock, so no caller of the status waits for it.
  terminate_and_wait(std::move(taken));
}

Phase sidecar_status(Sidecar& sidecar) {
  auto s = sidecar.state.lock();
  // Only `ready` is checked against the process, and the record is not corrected here; that is
  // left to the supervisor's next poll.
  if (s->phase != Phase::ready) return s->phase;
  if (!s->running) return Phase::starting;
  auto ended = s->running->process->has_ended();
  if (!ended || *ended) return Phase::starting;
  return Phase::ready;
}

namespace {
// Raising the generation and taking the process are one step under the lock, so the supervisor
// cannot take the end of this process for a crash and restart it.
std::optional<RunningServer> reset_to_stopped(Sidecar& sidecar) {
  auto s = sidecar.state.lock();
  ++s->generation;
  std::optional<RunningServer> taken = std::exchange(s->running, std::nullopt);
  s->phase = Phase::stopped;
  s->crash_times.clear();
  s->failed_at.reset();
  s->fail_count = 0;
  s->config.reset();
  sidecar.changed.notify_all();
  return taken;
}
}  // namespace

void stop_sidecar(Sidecar& sidecar) { terminate_and_wait(reset_to_stopped(sidecar)); }

void stop_sidecar_for_exit(Sidecar& sidecar, Nanos wait) {
  // One allowance for both waits: if the process takes 2 s of 5, about 3 s remain for the
  // supervisors. The clamp to zero below covers a deadline already passed.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::optional<RunningServer> taken = reset_to_stopped(sidecar);
  if (taken && taken->process) {
    taken->process->terminate();
    // The process holds its handle either way; a server that does not end in time is left to the
    // kernel, which kills it when the application's threads are gone.
    (void)taken->process->wait_for(wait);
  }
  (void)wait_for_supervisors(sidecar, std::max(Nanos::zero(), Nanos(deadline - std::chrono::steady_clock::now())));
}

bool wait_for_supervisors(Sidecar& sidecar, Nanos timeout) {
  std::unique_lock count(sidecar.supervisors_mutex);
  return sidecar.supervisors_ended.wait_for(count, timeout, [&] { return sidecar.supervisors == 0; });
}

void stop_model_servers_for_exit() {
  std::shared_ptr<Sidecar> polish, minutes;
  {
    // Reads the globals directly, since polish_sidecar() would create a record only to stop it.
    // The copies let the stops, which may wait for seconds, run without the mutex.
    std::lock_guard lock(g_records_mutex);
    polish = g_polish;
    minutes = g_minutes;
  }
  if (polish) stop_sidecar_for_exit(*polish);
  if (minutes) stop_sidecar_for_exit(*minutes);
}

bool wait_for_sidecar_ready(Sidecar& sidecar, Nanos timeout) {
  const base::Clock& clock = *sidecar.env.clock;
  const base::Instant deadline = clock.monotonic() + timeout;
  auto s = sidecar.state.lock();
  clock.wait_until(s.native(), sidecar.changed, deadline, [&] { return s->phase != Phase::starting; });
  // A stopped or failed record and a timeout that leaves it `starting` all give false.
  return s->phase == Phase::ready;
}

std::optional<std::uint16_t> sidecar_ready_port(Sidecar& sidecar) {
  auto s = sidecar.state.lock();
  if (s->phase != Phase::ready || !s->running) return std::nullopt;
  // A port whose child has ended may already be another program's.
  auto ended = s->running->process->has_ended();
  if (!ended || *ended) return std::nullopt;
  return s->running->port;
}

std::optional<std::filesystem::path> llama_server_path_in(const std::optional<std::filesystem::path>& exe_folder,
                                                          const char* override_path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An override that is set but unusable gives none and does not fall back to the bundled program,
  // so a mistyped path shows itself. An empty value counts as not set.
  if (override_path != nullptr && *override_path != '\0') {
    const fs::path p(override_path);
    if (!p.is_absolute() || !fs::is_regular_file(p, ec) || ::access(p.c_str(), X_OK) != 0) return std::nullopt;
    return p;
  }
  if (!exe_folder || exe_folder->empty()) return std::nullopt;
  fs::path p = *exe_folder / kServerProgram;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> llama_server_path() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::optional<std::filesystem::path> folder;
  // If the link cannot be read, the folder stays empty and only the override can supply a program.
  if (!ec && exe.has_parent_path()) folder = exe.parent_path();
  return llama_server_path_in(folder, vimse::env::c_str_or_null(vimse::env::text(vimse::env::kPolishServer)));
}

std::filesystem::path finpuss_model_path(const std::filesystem::path& base, std::string_view file_name) {
  return base / "models" / "finpuss" / std::string(file_name);
}

// The port must be the one that start_child stores in the record, as the health check and the
// requests go there. One parallel slot matches request_lock, which lets one request through at a
// time.
std::vector<std::string> sidecar_arguments(const SidecarConfig& config, std::uint16_t port) {
  std::vector<std::string> args = {"-m",
                                   config.model.string(),
                                   "--host",
                                   "127.0.0.1",
                                   "--port",
                                   std::to_string(port),
                                   "-ngl",
                                   "99",
                                   "-fa",
                                   "on",
                                   "-c",
                                   std::to_string(config.context_size),
                                   "--parallel",
                                   "1",
                                   "--reasoning",
                                   "off",
                                   "--no-webui",
                                   "--offline",
                                   "--log-disable",
                                   "--swa-full"};
  if (config.draft_model) {
    args.insert(args.end(), {"--spec-type", "draft-mtp", "-md", config.draft_model->string(), "--spec-draft-n-max", "4"});
  }
  return args;
}

std::vector<std::string> sidecar_child_environment(const std::vector<std::string>& app_environment) {
  std::vector<std::string> env;
  for (const std::string& entry : app_environment) {
    // An entry without "=" is compared whole, because substr then runs to the end. "HF_HOME=/x" is
    // dropped, "PATH=/usr/bin" is kept.
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    // The server reads its own settings from these; only the command line may set them.
    if (name.starts_with("LLAMA_ARG_") || name.starts_with("HF_")) continue;
    env.push_back(entry);
  }
  // Added after the filter, which would otherwise remove it by its prefix.
  env.emplace_back("LLAMA_ARG_OFFLINE=1");
  return env;
}

std::vector<ChatMessage> default_warm_up_messages(const SidecarConfig& config) {
  // The warm-up must use the same kind of prompt as the requests to come, or the cached prompt
  // would be of no use to them.
  if (!config.warm_with_whole_text_prompt) return build_piece_messages({}, "Hei.");
  // The word list and the bokmål form that a dictation's request carries, so that the server's
  // prompt cache holds the first real request's prompt.
  // The bokmål form is the same for every application kind.
  const TextOptions options = text_options_for(product_settings_or_default().text, vimse::AppKind::Annet);
  const bool keep_spoken = options.bokmalsform == Bokmalsform::SomDuSnakker;
  return {ChatMessage{"system", build_helhet_prompt(dictionary_term_groups(), keep_spoken)},
          ChatMessage{"user", build_helhet_messages("Hei.", {})}};
}

}  // namespace kvisl
