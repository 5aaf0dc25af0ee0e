/*
 * Fills a SpeedTestHost with callbacks over the application's managed state, the process-wide
 * polish server and the environment. The manager callbacks look the managed state up again at each
 * call, so a recording manager added by create_recording_manager is found by the next lookup.
 * Several callbacks keep a reference to `app`, which must outlive the returned host.
 */
#include "8_startup/startup/speed_test_app.hpp"

#include <cstdlib>

#include "shell/application.hpp"
#include "1_ground/env/resource_dir.hpp"
#include "1_ground/env/variables.hpp"
#include "2_tools/polish/polish.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "3_managers/audio/recording_app.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "8_startup/startup/speed_test.hpp"

namespace kvisl {

SpeedTestHost speed_test_host_for_app(shell::App& app) {
  using vimse::TranscriptionManager;
  using vimse::audio::AudioRecordingManager;
  SpeedTestHost host;
  host.transcription_manager = [&app]() -> std::shared_ptr<TranscriptionManager> {
    auto managed = app.try_state<std::shared_ptr<TranscriptionManager>>();
    return managed ? *managed : nullptr;
  };
  // Panics where the lookup itself would answer null: without a manager there is no settings
  // record to return.
  host.read_settings = [tm = host.transcription_manager] {
    auto manager = tm();
    if (!manager) base::panic("the speed test runs without a transcription manager");
    return manager->read_settings();
  };
  host.recording_manager = [&app]() -> std::shared_ptr<AudioRecordingManager> {
    auto managed = app.try_state<std::shared_ptr<AudioRecordingManager>>();
    return managed ? *managed : nullptr;
  };
  // Registers the manager only after the null check, so a failed creation adds nothing to the
  // managed state.
  host.create_recording_manager = [&app, tm = host.transcription_manager]() -> base::Result<void, std::string> {
    auto created = vimse::audio::create_recording_manager(app, tm());
    if (!created) return base::err(std::string("the recording manager could not be created"));
    app.manage(std::move(created));
    return {};
  };
  // The product layer does not start for a one-shot tool, so the built-in text settings apply.
  host.take_services = std::make_shared<const vimse::TakeServices>(
      vimse::resources_beside_executable(), [] { return std::optional<TextSettings>(); });
  host.ensure_polish_server_started = [] { ensure_polish_server_started(); };
  host.wait_for_polish_server = [](std::chrono::nanoseconds limit) {
    return wait_for_sidecar_ready(*polish_sidecar(), limit);
  };
  // The text is passed on unparsed; an unset variable leaves the optional empty.
  if (auto wait = vimse::env::text(vimse::env::kPolishWarmWait)) host.warm_wait_ms = std::move(*wait);
  return host;
}

}  // namespace kvisl
