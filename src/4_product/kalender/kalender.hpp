#pragma once
// The calendar's records and its one state per process: the provider, the status the pages see,
// the coming events, and the stored connection that keeps the provider's refresh token in the
// credential store. The events live in memory only.
//
// Locks: the state's lock guards every field of `CalendarFields`; it is held only for short steps
// (and for the credential store calls that go with them), never across a network request. The
// two generations are atomics outside it. `fetch_lock` lets one fetch run at a time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async_mutex.hpp"
#include "base/async_signal.hpp"
#include "base/clock.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}

namespace kvisl::konto {
class CredentialStore;
enum class AuthError : std::uint8_t;  // why a calendar command failed (2_tools/konto/errors.hpp)
}

namespace kvisl::kalender {

inline constexpr std::string_view kLogTarget = "vimse_app_lib::kvisl::kalender";

// In JSON "microsoft" and "google".
enum class Leverandor : std::uint8_t { Microsoft, Google };

struct KalenderStatus {
  bool tilkoblet = false;
  std::optional<Leverandor> leverandor;
  std::optional<std::string> epost;
  std::vector<Leverandor> tilgjengelig;
  bool utlopt = false;
  std::optional<std::int64_t> hentet;  // Unix ms of the last successful read
  friend bool operator==(const KalenderStatus&, const KalenderStatus&) = default;
};

// One timed event of the coming days.
struct Hendelse {
  std::string id;
  std::string tittel;
  std::int64_t start = 0;  // Unix milliseconds
  std::int64_t slutt = 0;  // never before start
  std::vector<std::string> deltakere;
  std::uint32_t antall_deltakere = 0;  // the user included; 0 for the user's own appointment
  friend bool operator==(const Hendelse&, const Hendelse&) = default;
};

// The stored connection.
struct Lagret {
  std::uint8_t v = 1;
  Leverandor leverandor = Leverandor::Microsoft;
  std::string refresh_token;
  std::optional<std::string> epost;
  friend bool operator==(const Lagret&, const Lagret&) = default;
};

// The stored form: compact JSON, keys in declared order, "epost" null when absent.
std::string stored_form(const Lagret& lagret);
// Strict: "v" 1, a known provider, a non-empty refresh token, nothing but white space after.
std::optional<Lagret> read_stored_form(std::string_view text);

std::string status_json(const KalenderStatus& status);
std::string events_json(const std::vector<Hendelse>& events);

// What one build is registered as with one provider.
struct ClientConfig {
  std::string client_id;
  std::optional<std::string> client_secret;  // sent only to Google
  Leverandor leverandor = Leverandor::Microsoft;
};

// The providers' origins (scheme, host and an optional port, no path).
struct CalendarEndpoints {
  std::string microsoft_login = "https://login.microsoftonline.com";
  std::string graph = "https://graph.microsoft.com";
  std::string google_accounts = "https://accounts.google.com";
  std::string google_oauth = "https://oauth2.googleapis.com";
  std::string google_apis = "https://www.googleapis.com";
  // Every origin replaced by one (a loopback fake that serves every path).
  static CalendarEndpoints all_at(std::string origin);
};

struct CalendarConfig {
  std::optional<ClientConfig> microsoft;
  std::optional<ClientConfig> google;
  CalendarEndpoints endpoints;
};

// The build's client ids and endpoints, as the adjustment (when one is set) leaves them.
const CalendarConfig& build_calendar_config();
// Changes the build's calendar configuration before anything reads it (it is read once): the test
// build's start-up points every provider at its loopback fake. None: the build's stands.
void set_calendar_config_adjustment(std::function<void(CalendarConfig&)> adjust);

// Every field but the generations, under the state's lock.
struct CalendarFields {
  std::optional<std::int64_t> hentet;
  std::vector<Hendelse> hendelser;  // by start, then slutt
  std::optional<Lagret> lagret;
  std::optional<std::string> access_token;
  base::WallTime access_expiry{};
  std::uint32_t failures = 0;  // saturates
  bool loaded = false;
  bool utlopt = false;
};

struct CalendarEnv {
  std::unique_ptr<konto::CredentialStore> store;  // null: the calendar's entry in the process's store
  CalendarConfig config = build_calendar_config();
  base::Runtime* runtime = nullptr;  // null: the shared runtime; its clock is the calendar's
};

class KalenderTilstand {
 public:
  explicit KalenderTilstand(CalendarEnv env);
  ~KalenderTilstand();
  KalenderTilstand(const KalenderTilstand&) = delete;
  KalenderTilstand& operator=(const KalenderTilstand&) = delete;

  konto::CredentialStore& entry() { return *store_; }
  const CalendarConfig& config() const { return config_; }
  base::Runtime& runtime() const;
  const base::Clock& clock() const { return runtime().clock(); }
  base::WallTime now() const { return clock().wall(); }
  std::int64_t now_ms() const;

  // A poisoned lock is used as if it were sound.
  base::PoisonMutex<CalendarFields>::Guard lock() { return fields_.lock(); }

  std::atomic<std::uint64_t> connect_generation{0};
  std::atomic<std::uint64_t> generation{0};
  base::AsyncMutex fetch_lock;
  base::AsyncSignal refresh_signal;

 private:
  std::unique_ptr<konto::CredentialStore> store_;
  CalendarConfig config_;
  base::Runtime* runtime_;
  base::PoisonMutex<CalendarFields> fields_;
};

// The process's state, made on first use; a first call with an environment of its own (a test's)
// makes it with that one.
KalenderTilstand& init_calendar_state(CalendarEnv env);
KalenderTilstand& calendar_state();
// The state when something has made it, else null (the meeting start does not make it).
KalenderTilstand* existing_calendar_state();

// Loads the stored connection into the state once per process, holding the lock throughout. A
// damaged record is logged and deleted; a read error is logged and not retried. Blocking.
void ensure_connection_loaded(KalenderTilstand& state);

// With the lock held: the connection gone from memory (a disconnect, or the provider's end with
// `utlopt`): the generation advanced, events, token and connection cleared, the failures reset.
void clear_connection(KalenderTilstand& state, CalendarFields& fields, bool utlopt);

// What the calendar reaches outside itself; the start-up fills it from the application.
struct CalendarLinks {
  std::function<void(std::string_view status_json)> emit;  // "kvisl-kalender" to every page
  std::function<base::Result<void, std::string>(std::string_view url)> open_url;
  std::function<void()> show_main_window;
  std::function<bool()> norwegian;  // the interface language is Norwegian
};
CalendarLinks app_calendar_links(shell::App& app);

// The configured providers, for `tilgjengelig`: Microsoft before Google.
std::vector<Leverandor> configured_providers(const CalendarConfig& config);
const ClientConfig* client_config(const CalendarConfig& config, Leverandor leverandor);

// Built under the lock in one step.
KalenderStatus build_kalender_status(KalenderTilstand& state, const std::vector<Leverandor>& tilgjengelig);
KalenderStatus build_kalender_status(KalenderTilstand& state);
// Sends the current status as "kvisl-kalender"; never with the lock held.
void emit_kalender_status(KalenderTilstand& state, const CalendarLinks& links);

}  // namespace kvisl::kalender
