#include "8_startup/startup/app.hpp"

#include "3_managers/audio/recording_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "platform/child_process.hpp"
#include "6_dictation/actions/coordinator_app.hpp"
#include "6_dictation/actions/dictation_events.hpp"
#include "1_ground/bindings/typed_events.hpp"
#include "7_commands/commands/command_table.hpp"
#include "base/runtime.hpp"
#include "base/sanitizer.hpp"
#include "3_managers/history/history_entry.hpp"
#include "3_managers/transcription_jobs/job_queue.hpp"
#include "1_ground/context/app_context.hpp"
#include "4_product/mote/opptak/stop.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/latency/latency.hpp"
#include "2_tools/auto_rett/auto_rett.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/product_settings/app_handle.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "2_tools/polish/state/state.hpp"
#include "4_product/polish_model/background.hpp"
#include "3_managers/model/model_manager.hpp"
#include "8_startup/startup/audio_system.hpp"
#include "8_startup/startup/core_init.hpp"
#include "8_startup/startup/crash_hook.hpp"
#include "8_startup/startup/exit_signals.hpp"
#include "base/log.hpp"
#include "1_ground/logging/logging.hpp"
#include "8_startup/startup/main_window.hpp"
#include "5_desktop/overlay/pill_window.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "1_ground/env/mic_probe.hpp"
#include "8_startup/startup/page_assets.hpp"
#include "5_desktop/tray/product_icon.hpp"
#include "1_ground/env/portable.hpp"
#include "1_ground/env/resource_dir.hpp"
#include "8_startup/startup/second_instance.hpp"
#include "shell/services.hpp"
#include "8_startup/startup/setup_step.hpp"
#include "shell/single_instance.hpp"
#include "8_startup/startup/startup_engine.hpp"
#include "shell/store.hpp"
#include "1_ground/env/system_languages.hpp"
#include "1_ground/settings/language_suggestion.hpp"
#include "base/thread.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "3_managers/transcription/live/live_stream.hpp"
#include "1_ground/context/updater_guard.hpp"
#include "5_desktop/oppdatering/updates.hpp"
#include "4_product/support/support.hpp"
#include "8_startup/startup/start_diagnostics.hpp"
#include "5_desktop/tray/autostart.hpp"
#include "5_desktop/tray/tray_startup.hpp"
#include "5_desktop/tray/tray_state.hpp"
#include "8_startup/startup/app_hooks.hpp"
#include "shell/page_services.hpp"

namespace vimse {

namespace {

constexpr std::string_view kAppLogTarget = "vimse_app_lib";

// ---- plugins built here because they reach the program's own parts

shell::Plugin log_plugin(logging::ConsoleFilter console, bool console_to_stderr) {
  shell::Plugin p;
  p.name = "log";
  p.setup = [console = std::move(console), console_to_stderr](shell::App& app) -> base::Result<void, std::string> {
    logging::LoggingOptions options;
    options.console = console;
    options.console_to_stderr = console_to_stderr;
    options.log_dir = log_dir();
    auto started = TRY(logging::init_logging(options));
    if (started.file_off) {
      // Said here and not logged: in a one-shot run the console is standard error too.
      std::fprintf(stderr, "%s\n", logging::file_off_note(*started.file_off).c_str());
      std::fflush(stderr);
    }
    logging::set_page_emitter([&app](std::string_view event, std::string_view payload) { app.emit(event, payload); });
    return {};
  };
  return p;
}

shell::Plugin store_plugin() {
  shell::Plugin p;
  p.name = "store";
  p.setup = [](shell::App& app) -> base::Result<void, std::string> {
    shell::set_store_base_dir([] { return app_data_dir(); });
    shell::process_stores().set_emitter(
        [&app](std::string_view event, const std::string& payload) { app.emit(event, payload); });
    // A damaged file a store keeps from now on reaches the pages at once; those kept before a
    // page was there it asks for (kvisl_skadde_filer).
    base::set_kept_damaged_file_listener([&app](const base::KeptDamagedFile& kept) {
      app.emit(kKeptDamagedFileEvent, base::json::to_string(base::json::Value(kept.kept.string())));
    });
    return {};
  };
  return p;
}

shell::Plugin system_languages_plugin() {
  shell::Plugin p;
  p.name = std::string(kSystemLanguagesPlugin);
  p.init_script = language_suggestion_script(system_languages().languages);
  return p;
}

// ---- SIGINT and SIGTERM end the event loop

// The handlers are in place from the first moment of the run; a signal that comes before the
// application exists is kept and asks the application to end as soon as it is there.
enum class SignalTarget { NotYet, Running, Ended };
std::mutex g_signal_mutex;
SignalTarget g_signal_target = SignalTarget::NotYet;  // under g_signal_mutex
shell::App* g_signal_app = nullptr;                   // under g_signal_mutex; set while Running
bool g_signal_early = false;                          // under g_signal_mutex: a signal came while NotYet
int g_signal_code = 0;                                // under g_signal_mutex; set with Running

// The desktop ends by a signal as by its menu; a one-shot tool that a signal stops has not done
// its work, and says so in its exit code.
constexpr int kToolInterruptedCode = 1;

void request_exit_by_signal(shell::App& app) {
  base::log::info(kAppLogTarget, "Exit requested by a signal");
  app.request_exit(g_signal_code);
}

void watch_signals_from_start() {
  const bool watching = watch_exit_signals([] {
    std::lock_guard lock(g_signal_mutex);
    switch (g_signal_target) {
      case SignalTarget::NotYet: g_signal_early = true; break;
      case SignalTarget::Running: request_exit_by_signal(*g_signal_app); break;
      case SignalTarget::Ended: break;  // already shutting down
    }
  });
  if (!watching) base::log::warn(kAppLogTarget, "SIGINT and SIGTERM will end the program without its shutdown");
}

void exit_on_signals(shell::App& app, bool one_shot) {
  std::lock_guard lock(g_signal_mutex);
  g_signal_target = SignalTarget::Running;
  g_signal_app = &app;
  g_signal_code = one_shot ? kToolInterruptedCode : 0;
  if (g_signal_early) request_exit_by_signal(app);
}

void end_exit_on_signals() {
  std::lock_guard lock(g_signal_mutex);
  g_signal_target = SignalTarget::Ended;
  g_signal_app = nullptr;
}

SetupSteps setup_steps() {
  SetupSteps steps;
  steps.coordinator_loop = run_coordinator;
  steps.initialize_core = [](shell::App& app) { initialize_core(app); };
  steps.set_tray_icon_visible = [](shell::App& app, bool visible) { tray::set_tray_icon_visible(app, visible); };
  steps.ensure_vad_loaded = audio::ensure_managed_vad_loaded;
  steps.start_engine = start_registered_engine;
  steps.one_shot_engine = [](shell::App& app, const std::shared_ptr<model::ModelManager>& models) {
    start_one_shot_engine(app, models);
  };
  steps.one_shot_services = engine_tool_services;
  return steps;
}

}  // namespace

// ---- the typed events

// The payload records of the typed events are declared by the parts that emit them (history,
// transcription jobs, live dictation, the coordinator, the dictation actions); each is added here
// as it lands.
bindings::EventCollection typed_events() {
  bindings::EventCollection e;
  e.add<history::HistoryUpdatePayload>();
  e.add<transcription_jobs::TranscriptionJob>();
  e.add<StreamTextEvent>();
  e.add<StreamPhaseEvent>();
  e.add<RecordingStateEvent>();
  e.add<TranscriptionCompleteEvent>();
  return e;
}

namespace {

// The updater's configuration; the warning waits for the logger like every early record.
void note_updater_config(const context::AppContext& app_context) {
  const bool own = updater_config_matches(app_context.config.plugins, own_updater_source());
  set_updater_config_is_own(own);
  if (!own) base::log::warn("vimse_app_lib::kvisl::oppdatering", "{}", kUpdaterForeignWarning);
}

// Commands and typed events: one table gives the dispatch and the descriptions.
struct CommandsAndEvents {
  std::shared_ptr<commands::CommandTable> table;
  bindings::TypeCollection types;
  // Kept for the life of the build step; nothing reads the descriptions in the running program.
  bindings::CommandList descriptions;
  bindings::EventList events;
};

CommandsAndEvents build_commands_and_events() {
  CommandsAndEvents c;
  c.table = commands::build_command_table(base::shared_runtime());
  c.descriptions = c.table->describe(c.types);
  c.events = typed_events().build(c.types);
  return c;
}

// The plugins, in their order.
void add_plugins(shell::AppBuilder& builder, const AppHooks& hooks, logging::ConsoleFilter console, bool one_shot) {
  builder.plugin(hooks.dialogs ? shell::plugins::dialog(hooks.dialogs()) : shell::plugins::dialog());
  builder.plugin(log_plugin(std::move(console), one_shot));
  if (!one_shot) {
    shell::SingleInstanceOptions options;
    options.app_id = std::string(kAppIdentifier);
    // Without a session's runtime folder the socket lives in the user's own data, not in /tmp.
    if (auto home = current_user_data_home())
      options.data_folder = *home / std::string(kAppIdentifier);
    builder.plugin(shell::single_instance_plugin(std::move(options), [](shell::App& app, std::vector<std::string> args,
                                                                        std::string cwd) {
      handle_second_instance(app, args, cwd);
    }));
  }
  builder.plugin(shell::plugins::file_system());
  builder.plugin(shell::plugins::process());
  builder.plugin(shell::plugins::updater());
  builder.plugin(shell::plugins::os_info());
  builder.plugin(system_languages_plugin());
  builder.plugin(shell::plugins::clipboard());
  builder.plugin(shell::plugins::permissions());
  builder.plugin(hooks.opener ? shell::plugins::opener(hooks.opener()) : shell::plugins::opener());
  builder.plugin(store_plugin());
  builder.plugin(shell::plugins::global_shortcut());
  builder.plugin(shell::plugins::autostart(std::string(context::kProductName), {"--login-item"}));
}

// The command line in the managed state, and the updater's section of the context.
void manage_state(shell::AppBuilder& builder, const CliArgs& cli, const context::AppContext& app_context,
                  const AppHooks& hooks) {
  builder.manage(cli);
  {
    // A context without the section leaves the updater nothing to build from.
    kvisl::oppdatering::UpdaterEnv updater{.plugin = base::json::Value()};
    if (auto it = app_context.config.plugins.find("updater"); it != app_context.config.plugins.end())
      updater.plugin = it->second;
    builder.manage(std::move(updater));
  }
  if (hooks.manage) hooks.manage(builder);
  // The support package ends its system text with the start diagnostics.
  builder.manage(kvisl::SupportDiagnostics{
      [](shell::App& a) { return format_start_diagnostics(collect_start_diagnostics(a)); }});
}

// Setup, window events, commands.
void set_handlers(shell::AppBuilder& builder, SetupInput input, std::shared_ptr<commands::CommandTable> command_table,
                  const AppHooks& hooks) {
  builder.setup([input = std::move(input)](shell::App& app) { return setup_app(app, input, setup_steps()); });
  builder.on_window_event([](shell::App& app, shell::Window& window, shell::WindowEvent& event) {
    on_window_event(app, window, event);
  });
  if (hooks.commands_built)
    hooks.commands_built([command_table](std::string_view name) { return command_table->find(name) != nullptr; });
  builder.invoke_handler([command_table, hooks = &hooks](shell::App& app, shell::InvokeRecord record) {
    if (hooks->invoke_first && hooks->invoke_first(app, record)) return true;
    if (shell::answer_page_service_call(app, record)) return true;
    if (hooks->invoke_unknown && command_table->find(record.message.command) == nullptr &&
        hooks->invoke_unknown(app, record))
      return true;
    return command_table->handle(app, std::move(record));
  });
}

// The application's configuration from the generated context.
shell::AppConfig app_config(const context::AppContext& app_context, const AppHooks& hooks) {
  shell::AppConfig config;
  config.product_name = app_context.config.identity.product_name;
  config.version = app_context.config.identity.version;
  config.content_security_policy = context::csp_text(app_context.config.app.security.csp);
  // The one event of the pages' own: the pill's glass colour, set on the settings page.
  config.page_events = {"kvisla-pill-glass"};
  const context::PageContainer* pages = app_context.pages.get();
  config.assets = [pages](std::string_view path) { return find_page_asset(*pages, path); };
  // The runtime authority judges the pages' framework commands by the context's access list; the
  // scopes' folders are the data folder and the resource folder beside the executable.
  config.authority = std::make_shared<shell::RuntimeAuthority>(app_context.authority.access);
  config.base_folders = [](std::string_view variable) -> std::optional<std::filesystem::path> {
    if (variable == "$APPDATA") {
      if (auto data = app_data_dir()) return *data;
    } else if (variable == "$RESOURCE") {
      if (auto folder = resources_beside_executable()("")) return *folder;
    }
    return std::nullopt;
  };
  config.test_routes = hooks.test_routes;
  return config;
}

// After the event loop: what must be finished is finished, then the process ends (or restarts).
[[noreturn]] void shut_down_and_exit(std::unique_ptr<shell::App> app, int code, bool restart) {
  end_exit_on_signals();
  // A meeting that still records is finished (both tracks closed, kept as queued or removed when
  // it is too short) before anything it saves through goes away.
  kvisl::mote::stop_meeting_on_exit();
  // A take still being transcribed is given up: the engines' work in flight ends now, where the
  // runtime's end below would wait for it (minutes behind a long take's backlog).
  if (auto transcription = app->try_state<std::shared_ptr<TranscriptionManager>>(); transcription && *transcription)
    (*transcription)->close_for_exit();
  // Detached threads (the engine start, the worker's readers, the coordinator) may still use the
  // application and log: it is never destroyed, and the process ends without destructors. What
  // must be finished is finished here: no command is in flight, the instance socket is gone and
  // the stores are on disk.
  app->shutdown();
  // Both model servers end before the process does, also before a restart for an update, which
  // must not find the old servers still holding their memory.
  kvisl::stop_model_servers_for_exit();
  logging::set_page_emitter(nullptr);
  shell::process_stores().set_emitter(nullptr);
  base::set_kept_damaged_file_listener(nullptr);
  // The asynchronous commands' tasks end here; the application itself stays, as above.
  base::shared_runtime().shutdown();
  shell::process_stores().flush_all();
  if (restart) {
    base::log::flush();
    std::fflush(nullptr);
    const std::string error = shell::restart_process();
    base::log::error(kAppLogTarget, "the restart failed: {}", error);
  }
  base::keep_for_the_process(app.release());
  // A sanitized build's leak check of the desktop: what is left now that no page, task or store
  // holds it, nor the application that stays.
  base::check_leaks_now();
  base::exit_process(code);
}

}  // namespace

void run_app(CliArgs cli) {
  // SIGINT and SIGTERM end the run cleanly from here on, also while it is being built. What the
  // run writes (dictations, meetings, the session's traces, logs) is its user's alone.
  watch_signals_from_start();
  platform::keep_created_files_private();

  // The generated context, on a thread with an 8 MiB stack.
  context::AppContext app_context = context::build_on_context_thread(
      [] { return context::generated_context(embedded_pages(), product_window_icon()); });
  install_crash_hook();
  note_updater_config(app_context);

  // Data folders, before the log file's folder is needed.
  init_portable_mode();
  // The microphone and the output, before any manager opens them.
  choose_audio_system();
  const AppHooks& hooks = app_hooks();
  if (hooks.before_build) hooks.before_build();

  // The console filter (an invalid one logs its own warning).
  logging::ConsoleFilter console = logging::console_filter_from_env();
  CommandsAndEvents commands = build_commands_and_events();

  const bool one_shot = is_one_shot(cli);
  shell::AppBuilder builder;
  add_plugins(builder, hooks, std::move(console), one_shot);
  manage_state(builder, cli, app_context, hooks);
  set_handlers(builder, SetupInput{std::move(cli), std::move(commands.events), one_shot}, commands.table, hooks);

  auto built = builder.build(app_config(app_context, hooks));
  if (!built) base::fatal_startup(fmt::format("error while building the application: {}", built.error()));
  std::unique_ptr<shell::App> app = std::move(*built);
  exit_on_signals(*app, one_shot);

  // The event loop.
  auto code = app->run();
  if (!code) base::fatal_startup(fmt::format("error while running the application: {}", code.error()));
  const bool restart = app->restart_requested();
  shut_down_and_exit(std::move(app), *code, restart);
}

}  // namespace vimse
