#include "8_startup/startup/setup_step.hpp"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/core.h>

#include "1_ground/context/app_context.hpp"
#include "8_startup/startup/entry.hpp"
#include "base/log.hpp"
#include "8_startup/startup/main_window.hpp"
#include "3_managers/model/model_manager.hpp"
#include "1_ground/env/mic_probe.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "1_ground/env/portable.hpp"
#include "8_startup/startup/second_instance.hpp"
#include "1_ground/settings/settings.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "8_startup/startup/start_diagnostics.hpp"
#include "1_ground/env/system_languages.hpp"
#include "1_ground/env/variables.hpp"
#include "base/thread.hpp"

namespace vimse {

namespace {

constexpr std::string_view kSetupStepLogTarget = "vimse_app_lib";

// Room the window frame and title bar take beside the inner size, in logical pixels.
constexpr double kFrameWidth = 16;
constexpr double kFrameHeight = 44;


std::string_view log_level_text(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return "trace";
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warn: return "warn";
    case LogLevel::Error: return "error";
  }
  return "warn";
}

// Rust's debug form of an optional text: None or Some("…").
std::string optional_env_debug(std::string_view name) {
  const auto value = env::text(name);
  if (!value) return "None";
  std::string quoted = "\"";
  for (char c : *value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return "Some(" + quoted + "\")";
}

// An unnamed detached thread; one that cannot start ends the process.
void spawn_detached(base::ThreadBody body) {
  auto thread = base::spawn_thread("", 0, std::move(body));
  if (!thread) base::panic(fmt::format("failed to spawn thread: {}", thread.error().message()));
  thread->detach();
}

void mount_typed_events(shell::App& app, const bindings::EventList& events) {
  app.manage(std::make_shared<bindings::EventRegistry>());  // kept when one is there
  app.state<std::shared_ptr<bindings::EventRegistry>>()->mount(events);
}

base::Result<void, std::string> setup_one_shot(shell::App& app, const SetupInput& input, const SetupSteps& steps) {
  // A reader that goes away (`kvisla --list-models | head -1`) is a failed print, exit code 1,
  // not a death by signal.
  ::signal(SIGPIPE, SIG_IGN);
  auto models = model::create_model_manager();
  if (!models) base::panic(fmt::format("Failed to initialize model manager: {}", models.error()));
  std::shared_ptr<model::ModelManager> manager = *models;
  app.manage(manager);
  if (steps.one_shot_engine) steps.one_shot_engine(app, manager);

  OneShotServices services = steps.one_shot_services ? steps.one_shot_services(app) : OneShotServices{};
  services.list_model_infos = [manager] { return manager->list_model_infos(); };
  spawn_detached([cli = input.cli, services = std::move(services)]() mutable {
    run_headless_cli(std::move(cli), std::move(services));
  });
  return {};
}

}  // namespace

MainWindowGeometry fit_main_window(const std::optional<shell::Monitor>& primary) {
  MainWindowGeometry g;
  if (!primary || primary->work_area_size.width == 0 || primary->work_area_size.height == 0 || !(primary->scale > 0))
    return g;
  const double s = primary->scale;
  const double w = primary->work_area_size.width / s;
  const double h = primary->work_area_size.height / s;
  const double x = primary->work_area_position.x / s;
  const double y = primary->work_area_position.y / s;
  const double aw = std::max(std::floor(w - kFrameWidth), 1.0);
  const double ah = std::max(std::floor(h - kFrameHeight), 1.0);
  g.inner_size = {std::min(aw, 1100.0), std::min(ah, 720.0)};
  g.min_inner_size = {std::min(aw, 640.0), std::min(ah, 400.0)};
  const double px = x + std::max((w - (g.inner_size.width + kFrameWidth)) / 2, 0.0);
  const double py = y + std::max((h - (g.inner_size.height + kFrameHeight)) / 2, 0.0);
  g.position = shell::LogicalPosition{std::max(std::ceil(px), 1.0), std::max(std::ceil(py), 1.0)};
  return g;
}

StartLogLevels start_log_levels(const AppSettings& settings, bool debug_switch) {
  const std::string_view level = debug_switch ? std::string_view("trace") : log_level_text(settings.log_level);
  return {logging::file_level_for(level, settings.kvisl.diag.save_latency), debug_switch || settings.debug_mode};
}

void apply_start_log_levels(const StartLogLevels& levels) {
  logging::set_page_log_enabled(levels.page_log);
  logging::set_file_log_level(levels.file_level);
}

bool main_window_stays_hidden(const VisibilityFacts& f) {
  const bool asks_hidden = f.start_hidden_switch || f.start_hidden_setting || (f.login_start && f.onboarding_completed);
  const bool tray_there = !f.no_tray_switch && f.show_tray_icon;
  return asks_hidden && !f.microphone_denied && tray_there;
}

void preload_vad_at_start(shell::App& app, const SetupSteps& steps) {
  if (!steps.ensure_vad_loaded) return;
  auto loaded = steps.ensure_vad_loaded(app);
  if (loaded && !*loaded) base::log::warn(kSetupStepLogTarget, "VAD pre-load at start failed: {}", loaded->error());
}

base::Result<void, std::string> setup_app(shell::App& app, const SetupInput& input, const SetupSteps& steps) {
  const CliArgs& cli = input.cli;

  // The Vulkan layer policy the entry settled.
  base::log::info(kSetupStepLogTarget, "Vulkan layer policy: VK_LOADER_LAYERS_DISABLE={}, VIMSE_KEEP_VULKAN_IMPLICIT_LAYERS={}",
                  optional_env_debug(env::kVulkanLayersDisable), env_flag_enabled(env::kKeepVulkanImplicitLayers));

  // The system languages, determined once.
  log_system_languages(system_languages());

  // Typed events can be emitted from here on.
  mount_typed_events(app, input.events);

  // A one-shot start: the managers, the engine and the tool's thread; nothing else.
  if (input.one_shot) return setup_one_shot(app, input, steps);

  // The hidden main window, fitted to the primary monitor.
  const MainWindowGeometry geometry = fit_main_window(app.primary_monitor());
  shell::WindowConfig main;
  main.label = std::string(kMainWindowLabel);
  main.title = "Kvisla";
  main.url = "/";
  main.inner_size = geometry.inner_size;
  main.min_inner_size = geometry.min_inner_size;
  main.position = geometry.position;
  main.center = !geometry.position.has_value();
  main.resizable = true;
  main.maximizable = true;
  main.visible = false;
  main.background = {0xEE, 0xF1, 0xE8, 0xFF};
  if (auto portable = portable_data_dir()) main.data_directory = *portable / "webview";
  TRY(app.create_window(std::move(main)));
  // The browser's accelerator keys: the pages are shown in an ordinary browser window here,
  // whose keys are not ours to turn off.

  // The settings, read once for the rest of setup; the window takes their theme.
  const AppSettings settings = read_app_settings();
  if (steps.apply_window_theme) steps.apply_window_theme(app, settings.theme);

  // Log levels from the settings, or debug when the command line asks for it.
  apply_start_log_levels(start_log_levels(settings, cli.debug));

  // The coordinator: its handle is registered before anything can send to it.
  if (steps.coordinator_loop) {
    auto [sender, receiver] = base::make_channel<StampedCommand>();
    app.manage(TranscriptionCoordinator{std::move(sender)});
    spawn_detached([&app, loop = steps.coordinator_loop, queue = std::move(receiver)]() mutable {
      loop(app, std::move(queue));
    });
  }

  // Core initialisation.
  if (steps.initialize_core) steps.initialize_core(app);
  // The window's address once the history is open: a start that cannot open it ends without one.
  print_main_window_address(app);

  // The start-up marker tells the tray menu that core initialisation has run.
  app.manage(StartupMarker{});

  // Whether the overlay is in use follows its style setting.
  set_overlay_in_use(settings.overlay_style != OverlayStyle::None);

  // The loaders, after core initialisation registered the managers they look up.
  spawn_detached([&app, steps] { preload_vad_at_start(app, steps); });
  if (steps.start_engine) spawn_detached([&app, start = steps.start_engine] { start(app); });

  // The tray icon is hidden when the command line asks for no tray.
  if (cli.no_tray && steps.set_tray_icon_visible) steps.set_tray_icon_visible(app, false);

  // A denied microphone forces the window open, so that onboarding can ask for it.
  const bool denied = microphone_denied(microphone_permission_status());
  if (denied)
    base::log::info(kSetupStepLogTarget, "Windows microphone permissions are denied; forcing main window visible for onboarding");

  // Whether this start came from logging in.
  const Signaler signaler = signaler_for(cli, launch_signals());
  const bool login_start = is_login_start(signaler);
  base::log::info("vimse_app_lib::kvisl::oppstart", "oppstart: login start = {} ({})", login_start,
                  signaler_debug(signaler));

  // One log line with the start's diagnostics.
  std::string diagnostics = format_start_diagnostics(collect_start_diagnostics(app));
  for (std::size_t at = diagnostics.find('\n'); at != std::string::npos; at = diagnostics.find('\n', at + 2))
    diagnostics.replace(at, 1, "; ");
  base::log::info("kvisl_oppsett", "start: Kvisla {}; {}", context::kVersion, diagnostics);

  // Shown unless the start stays in the tray.
  const VisibilityFacts facts{cli.start_hidden, settings.start_hidden, login_start, settings.onboarding_completed,
                              denied,          cli.no_tray,           settings.show_tray_icon};
  if (!main_window_stays_hidden(facts)) show_main_window(app);
  return {};
}

}  // namespace vimse
