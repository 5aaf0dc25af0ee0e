/*
 * Holds the calendar state that the rest of the code shares, and the steps that load, clear and
 * announce its connection. The state is made once, on first request, and stays until the process
 * ends. ensure_connection_loaded fills it from the credential store; clear_connection empties it
 * and raises the generation, which tells a fetch under way that its results are stale. Status
 * reports are copied out under the lock and sent through `CalendarLinks`, callbacks that
 * app_calendar_links binds to the application. The build's provider settings are assembled once,
 * at first use.
 */
#include "4_product/kalender/kalender.hpp"

#include <mutex>

#include "shell/application.hpp"
#include "1_ground/application/window_show.hpp"
#include "4_product/kalender/kalender_json.hpp"
#include "4_product/kalender/oauth_settings.hpp"
#include "2_tools/konto/store.hpp"
#include "base/log.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/settings/user_errors.hpp"

namespace kvisl::kalender {

std::string stored_form(const Lagret& lagret) { return base::json::to_string(lagret); }

std::optional<Lagret> read_stored_form(std::string_view text) {
  auto read = base::json::from_str<Lagret>(text);
  // Another version or an empty refresh token counts as unreadable, and ensure_connection_loaded
  // then deletes the stored entry.
  if (!read || read->v != 1 || read->refresh_token.empty()) return std::nullopt;
  return std::move(*read);
}

std::string status_json(const KalenderStatus& status) { return base::json::to_string(status); }
std::string events_json(const std::vector<Hendelse>& events) { return base::json::to_string(events); }

CalendarEndpoints CalendarEndpoints::all_at(std::string origin) {
  CalendarEndpoints e;
  e.microsoft_login = e.graph = e.google_accounts = e.google_oauth = e.google_apis = std::move(origin);
  return e;
}

namespace {
std::function<void(CalendarConfig&)>& calendar_adjustment() {
  // A local static exists from its first use, so the adjustment can be set even during static
  // initialisation.
  static std::function<void(CalendarConfig&)> adjust;
  return adjust;
}
}  // namespace

const CalendarConfig& build_calendar_config() {
  static const CalendarConfig config = [] {
    CalendarConfig c;
    const BuildCalendarSettings built = build_calendar_settings();
    c.endpoints.microsoft_login = std::string(built.microsoft_login);
    c.endpoints.graph = std::string(built.graph);
    c.endpoints.google_accounts = std::string(built.google_accounts);
    c.endpoints.google_oauth = std::string(built.google_oauth);
    c.endpoints.google_apis = std::string(built.google_apis);
    std::string_view microsoft_id = built.microsoft_client_id;
    std::string_view google_id = built.google_client_id;
    std::string_view google_secret = built.google_client_secret;
    // A provider without a client id stays unset and counts as not configured; a Google secret
    // without an id is ignored.
    if (!microsoft_id.empty()) c.microsoft = ClientConfig{std::string(microsoft_id), std::nullopt, Leverandor::Microsoft};
    if (!google_id.empty()) {
      c.google = ClientConfig{std::string(google_id), std::nullopt, Leverandor::Google};
      if (!google_secret.empty()) c.google->client_secret = std::string(google_secret);
    }
    // Runs only while the config is first built, so an adjustment set after that changes nothing.
    if (const auto& adjust = calendar_adjustment()) adjust(c);
    return c;
  }();
  return config;
}

void set_calendar_config_adjustment(std::function<void(CalendarConfig&)> adjust) {
  calendar_adjustment() = std::move(adjust);
}

KalenderTilstand::KalenderTilstand(CalendarEnv env)
    : store_(env.store ? std::move(env.store) : konto::calendar_credential_store()),
      config_(std::move(env.config)),
      runtime_(env.runtime) {}

KalenderTilstand::~KalenderTilstand() = default;

base::Runtime& KalenderTilstand::runtime() const { return runtime_ ? *runtime_ : base::shared_runtime(); }

std::int64_t KalenderTilstand::now_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

namespace {
std::atomic<KalenderTilstand*> the_state{nullptr};
std::mutex make_mutex;
}  // namespace

KalenderTilstand& init_calendar_state(CalendarEnv env) {
  if (KalenderTilstand* made = the_state.load()) return *made;
  std::lock_guard lock(make_mutex);
  // Second look under the mutex: two threads may both have found nothing above, and only one may
  // make the state. An `env` passed once it exists is ignored.
  if (KalenderTilstand* made = the_state.load()) return *made;
  // Never destroyed: the meeting start and detached tasks may reach it until the process ends.
  auto* made = new KalenderTilstand(std::move(env));
  the_state.store(made);
  return *made;
}

KalenderTilstand& calendar_state() {
  if (KalenderTilstand* made = the_state.load()) return *made;
  return init_calendar_state(CalendarEnv{});
}

KalenderTilstand* existing_calendar_state() { return the_state.load(); }

void ensure_connection_loaded(KalenderTilstand& state) {
  // Held through the store read, so a second caller waits and then finds `loaded` set.
  // calendar_refresh_task runs this through spawn_blocking to keep the read off its own thread.
  auto fields = state.lock();
  if (fields->loaded) return;
  fields->loaded = true;  // before the read: a failed read is not retried in this process
  auto read = state.entry().read_secret();
  if (!read) {
    base::log::warn(kLogTarget, "kalender: {}", read.error());
    return;
  }
  if (!*read) return;
  if (auto lagret = read_stored_form(**read)) {
    fields->lagret = std::move(*lagret);
    return;
  }
  base::log::warn(kLogTarget, "kalender: the stored connection could not be read; dropped");
  (void)state.entry().delete_secret();
}

void clear_connection(KalenderTilstand& state, CalendarFields& fields, bool utlopt) {
  // The caller must hold the lock on `fields`. A fetch compares this number with its snapshot's
  // and drops its tokens or events when it has moved on.
  state.generation.fetch_add(1);
  fields.hentet.reset();
  fields.hendelser.clear();
  fields.lagret.reset();
  fields.access_token.reset();
  fields.failures = 0;
  // Without this a later ensure_connection_loaded could bring the connection back from the store.
  // Deleting the stored secret is left to the caller.
  fields.loaded = true;
  fields.utlopt = utlopt;
}

std::vector<Leverandor> configured_providers(const CalendarConfig& config) {
  std::vector<Leverandor> out;
  if (config.microsoft) out.push_back(Leverandor::Microsoft);
  if (config.google) out.push_back(Leverandor::Google);
  return out;
}

const ClientConfig* client_config(const CalendarConfig& config, Leverandor leverandor) {
  const auto& c = leverandor == Leverandor::Microsoft ? config.microsoft : config.google;
  // Points into `config`, so it is good only while that lives and is not reassigned; null means
  // not configured.
  return c ? &*c : nullptr;
}

KalenderStatus build_kalender_status(KalenderTilstand& state, const std::vector<Leverandor>& tilgjengelig) {
  KalenderStatus status;
  status.tilgjengelig = tilgjengelig;
  auto fields = state.lock();
  status.tilkoblet = fields->lagret.has_value();
  if (fields->lagret) {
    status.leverandor = fields->lagret->leverandor;
    status.epost = fields->lagret->epost;
  }
  status.utlopt = fields->utlopt;
  status.hentet = fields->hentet;
  return status;
}

KalenderStatus build_kalender_status(KalenderTilstand& state) {
  return build_kalender_status(state, configured_providers(state.config()));
}

void emit_kalender_status(KalenderTilstand& state, const CalendarLinks& links) {
  // The status is copied and the lock released before links.emit runs, so the callback may take
  // the lock itself.
  const std::string json = status_json(build_kalender_status(state));
  if (links.emit) links.emit(json);
}

CalendarLinks app_calendar_links(shell::App& app) {
  CalendarLinks links;
  // The callbacks keep a reference to `app`, so the links must not outlive it. The opener and the
  // language are looked up at each call, not when the links are made.
  links.emit = [&app](std::string_view json) { app.emit("kvisl-kalender", json); };
  links.open_url = [&app](std::string_view url) -> base::Result<void, std::string> {
    auto opener = shell::service<shell::Opener>(app);
    if (!opener) return base::err(std::string("no opener"));
    return opener->open_url(url);
  };
  links.show_main_window = [&app] { vimse::show_main_window(app); };
  links.norwegian = [] { return vimse::ui_language_is_norwegian(vimse::read_app_settings()); };
  return links;
}

}  // namespace kvisl::kalender
