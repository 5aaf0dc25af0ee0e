/*
 * Creates the transcription manager, registers it in the managed state and builds the one-shot
 * tools' services on top of it. A manager has to be registered before engine_tool_services or
 * start_registered_engine is called; otherwise the first returns empty services and the second
 * does nothing. The service callbacks share ownership of the manager, but those that use `app`
 * hold it by reference, so it must outlive them.
 */
#include "8_startup/startup/startup_engine.hpp"

#include <fmt/core.h>

#include "shell/application.hpp"
#include "2_tools/engine_supervisor/supervisor.hpp"
#include "4_product/mote/cli.hpp"
#include "3_managers/audio/recording_app.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/history/migration.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/transcription/engine_start.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "8_startup/startup/speed_test.hpp"
#include "8_startup/startup/speed_test_app.hpp"
#include "8_startup/startup/one_shot_transcribe.hpp"
#include "8_startup/startup/product_layer.hpp"
#include "1_ground/bindings/app_events.hpp"
#include "1_ground/bindings/typed_events.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "1_ground/env/portable.hpp"
#include "base/thread.hpp"

namespace vimse {

using SharedTranscriptionManager = std::shared_ptr<TranscriptionManager>;

std::shared_ptr<TranscriptionManager> create_transcription_manager(shell::App& app,
                                                                   std::shared_ptr<model::ModelManager> models,
                                                                   EngineThreadOptions engines) {
  TranscriptionManagerEnv env;
  env.events = bindings::app_event_sink(app);
  env.engines = std::move(engines);
  // Looks the recording manager up at each call, so one registered after this transcription
  // manager is still seen; until then the answer is false. The managed value is itself a shared
  // pointer, hence the second null check.
  env.is_recording = [&app] {
    auto recording = app.try_state<std::shared_ptr<audio::AudioRecordingManager>>();
    return recording && *recording && (*recording)->take_live.load();
  };
  return new_transcription_manager(std::move(env), std::move(models));
}

void start_one_shot_engine(shell::App& app, const std::shared_ptr<model::ModelManager>& models,
                           EngineThreadOptions engines) {
  SharedTranscriptionManager manager = create_transcription_manager(app, models, std::move(engines));
  if (!manager) base::panic("Failed to initialize transcription manager");
  // Has to come before the registration: code that finds the manager in the managed state then
  // finds it with this call already made, and the move below leaves the local pointer empty.
  init_transcribe_engine(*manager);
  app.manage(std::move(manager));
}

OneShotServices engine_tool_services(shell::App& app) {
  OneShotServices services;
  auto registered = app.try_state<SharedTranscriptionManager>();
  if (!registered || !*registered) return services;
  // A copy of the shared pointer, which the callbacks below capture so that they do not depend on
  // the managed state keeping its own.
  SharedTranscriptionManager manager = *registered;
  // The supervisor's own error is replaced by one fixed text, so the caller cannot tell the causes
  // apart.
  services.list_compute_devices = [manager]() -> base::Result<std::vector<DeviceInfo>, std::string> {
    auto devices = list_compute_devices(*manager->engine().supervisor);
    if (!devices) return base::err(std::string(kNoDeviceReportText));
    return std::move(*devices);
  };
  // The speed test and the meeting tool are passed in as callbacks, so the product handle is
  // stored only when one of them is actually called.
  services.run_tool_steps = [manager, &app](const CliArgs& cli, ToolOutput& output) {
    const SpeedTestTool speed_test = [&app](const CliArgs& c, const auto& wav, ToolOutput& out) {
      // The speed test's dictations polish as the application's do: with the user's settings and
      // the models in the data folder, which the polish module finds through the product handle.
      store_product_handle(app);
      return kvisl::run_speed_test(kvisl::speed_test_host_for_app(app), c, wav, out);
    };
    const MeetingTool meeting_tool = [&app](const CliArgs& c, ToolOutput& out) {
      // The minutes model is looked for in the data folder, through the product handle.
      store_product_handle(app);
      // Filled by position: the order of the four values must follow that of MeetingCliArgs.
      const kvisl::mote::MeetingCliArgs args{c.meeting_notes, c.meeting_text, c.meeting_names, c.meeting_out};
      // The two writers borrow `out`, so they are valid only while this call runs.
      return kvisl::mote::run_meeting_cli(
          app, args, {[&out](std::string_view t) { out.out(t); }, [&out](std::string_view t) { out.err(t); }});
    };
    return run_transcription_tool(manager, cli, output, speed_test, meeting_tool);
  };
  services.unload_model = [manager] { manager->unload_model(); };
  return services;
}

void start_registered_engine(shell::App& app) {
  auto registered = app.try_state<SharedTranscriptionManager>();
  // A missing manager is a quiet return here, whereas start_one_shot_engine panics when it cannot
  // create one.
  if (!registered || !*registered) return;
  start_engine_at_start(*registered);
}

}  // namespace vimse
