#pragma once
// The local model server: an outside program started as a hidden child on the loopback interface,
// and the shared record that tells every caller whether it can serve. A supervisor thread per start
// picks a port, starts the program, waits for its health check, makes sure the listener really is
// that child, warms it up, watches it, and restarts it or gives up with a growing back-off.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/child_process.hpp"
#include "base/clock.hpp"
#include "2_tools/polish/sidecar/chat_message.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"
#include "base/thread.hpp"

namespace kvisl {

enum class Phase : std::uint8_t { stopped, starting, ready, failed };
std::string_view phase_name(Phase phase);

struct SidecarConfig {
  std::filesystem::path program;
  std::filesystem::path model;
  std::optional<std::filesystem::path> draft_model;
  std::chrono::nanoseconds start_timeout{std::chrono::seconds(240)};
  std::uint32_t context_size = 8192;
  bool warm_with_whole_text_prompt = false;
  bool operator==(const SidecarConfig&) const = default;
};

struct RunningServer {
  std::unique_ptr<platform::ChildProcess> process;
  SidecarConfig config;
  std::uint16_t port = 0;
};

// What a record reaches of the system; tests replace parts to run the server's times on a test
// clock, to choose the port, or to hold a child's wait.
struct SidecarEnv {
  const base::Clock* clock = &base::system_clock();
  std::function<base::Result<platform::SpawnedChild, std::error_code>(const platform::ChildSpec&)> spawn =
      platform::spawn_hidden_child;
  std::function<base::Result<std::uint16_t, std::error_code>()> choose_port = platform::free_loopback_port;
  std::function<bool(int pid, std::uint16_t port)> listener_owned = platform::loopback_listener_owned_by;
  // Starts the supervisor's thread (detached); an error when the system refuses it.
  std::function<base::Result<void, std::error_code>(std::string name, base::ThreadBody body)> start_thread;
  // The messages of the warm-up request.
  std::function<std::vector<ChatMessage>(const SidecarConfig&)> warm_up_messages;
  // The application's environment, whole "NAME=value" entries.
  std::function<std::vector<std::string>()> environment;
};

// The default of each hook that `env` leaves empty.
SidecarEnv complete_env(SidecarEnv env);

struct SidecarState {
  std::optional<RunningServer> running;
  std::vector<base::Instant> crash_times;  // ends of a ready server within the last 600 s
  std::optional<SidecarConfig> config;      // what the last start asked for
  std::optional<base::Instant> failed_at;
  std::uint64_t generation = 0;  // every start and stop adds one; a supervisor of an older one stops
  std::uint32_t fail_count = 0;  // failures since the server was last ready; saturates
  Phase phase = Phase::stopped;
};

struct Unit {};

struct Sidecar {
  explicit Sidecar(SidecarEnv e) : env(complete_env(std::move(e))) {}
  const SidecarEnv env;
  const std::chrono::nanoseconds backoff_base{std::chrono::seconds(30)};
  base::PoisonMutex<SidecarState> state;
  // Woken when the phase becomes ready or failed, and by a stop.
  std::condition_variable changed;
  // Held around every chat request to this server, so it never gets two at once.
  base::PoisonMutex<Unit> request_lock;
  // Supervisor threads still running. They are detached, so the exit waits for them: one that
  // outlived the process's static objects would use them as they are destroyed.
  std::mutex supervisors_mutex;
  std::condition_variable supervisors_ended;
  int supervisors = 0;
};

std::shared_ptr<Sidecar> new_sidecar(SidecarEnv env = {});

// The two records of the process, each created on first use.
std::shared_ptr<Sidecar> polish_sidecar();
std::shared_ptr<Sidecar> minutes_sidecar();

// 30 s, 60 s, ... doubling per failure since the last ready state, at most 600 s.
std::chrono::nanoseconds backoff_delay(std::chrono::nanoseconds base, std::uint32_t fail_count);
std::chrono::nanoseconds backoff_delay(const Sidecar& sidecar);

// The body of the "kvisl-finpuss-start" thread for the start that made `generation`; returns when
// the server failed or the record's generation changed. The generation is the start's, not the
// one the thread finds when it runs: a stop in between must end it before it spawns anything.
void supervise_sidecar(const std::shared_ptr<Sidecar>& sidecar, SidecarConfig config, std::uint64_t generation);

// Makes sure the server runs with `config`; returns at once.
void start_model_server_thread(const std::shared_ptr<Sidecar>& sidecar, const SidecarConfig& config);

// Whether a start request must start the server, by the record's state (held by the caller).
bool start_needed(const SidecarState& state, const SidecarConfig& config, base::Instant now,
                  std::chrono::nanoseconds backoff_base);

// The phase as callers should act on it: a ready record whose process has ended reads `starting`.
Phase sidecar_status(Sidecar& sidecar);

// Ends the server and resets the record to `stopped`. The process is terminated and waited for
// after the state lock is released.
void stop_sidecar(Sidecar& sidecar);
// The same at the application's exit: the wait for the process lasts at most `wait`.
void stop_sidecar_for_exit(Sidecar& sidecar, std::chrono::nanoseconds wait = std::chrono::seconds(5));
// Stops the records that were created, at exit and before a restart for an update.
void stop_model_servers_for_exit();

// Waits, on the steady clock, until no supervisor thread of `sidecar` runs; false at the timeout.
bool wait_for_supervisors(Sidecar& sidecar, std::chrono::nanoseconds timeout);

// Waits while the server is `starting`; true when it became `ready`.
bool wait_for_sidecar_ready(Sidecar& sidecar, std::chrono::nanoseconds timeout);

// The port of the ready server while its process has not ended.
std::optional<std::uint16_t> sidecar_ready_port(Sidecar& sidecar);

// Terminates the process and waits for it.
void kill_server_process(RunningServer& running);

// The server program: `KVISL_FINPUSS_SERVER` when set (an absolute path to an executable file,
// or none), else "llama-server" beside the executable.
std::optional<std::filesystem::path> llama_server_path();
std::optional<std::filesystem::path> llama_server_path_in(const std::optional<std::filesystem::path>& exe_folder,
                                                          const char* override_path);
std::filesystem::path finpuss_model_path(const std::filesystem::path& base, std::string_view file_name);

// The child's command line after the program, and its environment.
std::vector<std::string> sidecar_arguments(const SidecarConfig& config, std::uint16_t port);
std::vector<std::string> sidecar_child_environment(const std::vector<std::string>& app_environment);

// The warm-up messages the supervisor sends by default.
std::vector<ChatMessage> default_warm_up_messages(const SidecarConfig& config);

}  // namespace kvisl
