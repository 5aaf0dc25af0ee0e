// The audio device commands, and the microphone permission as the system's consent store records it.
// Safe side by side: each choice is one settings update, and the microphone switch runs under the
// recording manager's take lock and opens the device stored then, so the choice stored last is the
// one open; a take that runs keeps its stream and the next one opens the new device.
#include "7_commands/commands/audio/audio_commands.hpp"

#include "base/ascii.hpp"
#include "2_tools/audio_feedback/feedback_sound.hpp"
#include "platform/audio_output.hpp"
#include "backend/wasapi_backend.hpp"
#include "7_commands/commands/command_table.hpp"
#include "1_ground/env/mic_probe.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "5_desktop/shortcut/operation_cancel.hpp"

namespace vimse::commands {

namespace {

constexpr std::string_view kAudioCommandsLogTarget = "vimse_app_lib::commands::audio";
using Manager = audio::AudioRecordingManager;
template <class T>
using Answer = base::Task<base::Result<T, std::string>>;

AudioDevice default_entry() { return {"default", "Default", true}; }

// The backend the recording manager opens on, else the capture layer's.
std::shared_ptr<vimse_recorder::CaptureBackend> capture_backend(shell::App& app) {
  if (auto managed = app.try_state<std::shared_ptr<Manager>>(); managed && *managed) return (*managed)->backend();
  return vimse_capture::default_capture_backend();
}

// The microphone listing shared by two commands; an aborted listing is an empty one. Hidden
// sources (the monitors of outputs) are left out: choosing one would record what the computer plays.
base::Result<std::vector<vimse_recorder::InputDeviceInfo>, std::string> list_microphones(
    vimse_recorder::CaptureBackend& backend) {
  try {
    auto devices = backend.list_input_devices();
    if (!devices) return base::err(fmt::format("Failed to list audio devices: {}", devices.error().message));
    std::erase_if(*devices, [](const vimse_recorder::InputDeviceInfo& d) { return d.hidden; });
    return std::move(*devices);
  } catch (const std::exception&) {
    base::log::warn(kAudioCommandsLogTarget, "Listing the microphones panicked (a device left)");
    return std::vector<vimse_recorder::InputDeviceInfo>{};
  }
}

// Runs the blocking part on the runtime's blocking pool; a failure of the part gets `prefix`.
template <class F>
auto blocking(F f, std::string prefix = {}) -> Answer<typename std::invoke_result_t<F&>::value_type> {
  auto* runtime = base::detail::current_runtime();
  auto joined = co_await runtime->spawn_blocking(std::move(f));
  if (!joined) co_return base::err(fmt::format("audio task join failed: {}", joined.error().text()));
  if (!*joined) co_return base::err(prefix + joined->error());
  co_return std::move(*joined);
}

Answer<std::vector<AudioDevice>> get_available_microphones(shell::App& app) {
  return blocking([backend = capture_backend(app)]() -> base::Result<std::vector<AudioDevice>, std::string> {
    auto entries = list_microphone_entries(*backend);
    if (!entries) return base::err(entries.error());
    entries->insert(entries->begin(), default_entry());
    return entries;
  });
}

Answer<std::uint16_t> get_microphone_channels(shell::App& app, std::string device_name) {
  return blocking([backend = capture_backend(app),
                   name = std::move(device_name)]() -> base::Result<std::uint16_t, std::string> {
    auto devices = list_microphones(*backend);
    if (!devices) return base::err(devices.error());
    const bool is_default = base::ascii_equal_ignoring_case(name, "default");
    for (const auto& d : *devices)
      if (is_default ? d.is_default : d.name == name) return d.default_channels.value_or(1);
    return std::uint16_t{1};
  });
}

Answer<std::vector<AudioDevice>> get_available_output_devices() {
  return blocking([] { return list_output_devices(); });
}

// The bodies below are plain functions that hand a task back: their parameters stay out of the
// coroutine frames.
// The device follows the record, which holds the choice for this run even when its file was not
// written: a failed switch is the answer, else the failed save.
Answer<void> switched_then_saved(Answer<void> switched, base::Result<void, std::string> saved) {
  auto done = co_await std::move(switched);
  if (!done) co_return done;
  co_return saved;
}

Answer<void> set_selected_microphone(shell::App& app, Managed<Manager> audio_manager, std::string device_name) {
  auto saved = settings_of(app)
                   .update([&](AppSettings& s) {
                     if (device_name == "default") s.selected_microphone.reset();
                     else s.selected_microphone = device_name;
                     return true;
                   })
                   .saved();
  return switched_then_saved(
      blocking([m = audio_manager.shared()] { return m->switch_microphone(); }, "Failed to update selected device: "),
      std::move(saved));
}

base::Task<base::Result<void, std::string>> store_channel_after(Answer<void> switched, shell::App* app,
                                                                 std::optional<std::uint16_t> channel) {
  auto done = co_await std::move(switched);
  if (!done) co_return done;
  co_return settings_of(*app)
      .update([&](AppSettings& s) {
        s.selected_channel = channel;
        return true;
      })
      .saved();
}

Answer<void> set_selected_channel(shell::App& app, Managed<Manager> audio_manager, std::optional<std::uint16_t> channel) {
  return store_channel_after(blocking([m = audio_manager.shared(), channel] { return m->switch_input_channel(channel); },
                                      "Failed to update channel selection: "),
                             &app, channel);
}

Answer<void> update_microphone_mode(shell::App& app, Managed<Manager> audio_manager, bool always_on) {
  auto saved = settings_of(app)
                   .update([&](AppSettings& s) {
                     s.always_on_microphone = always_on;
                     return true;
                   })
                   .saved();
  return switched_then_saved(
      blocking([m = audio_manager.shared(), always_on] { return m->switch_microphone_mode(!always_on); },
               "Failed to update microphone mode: "),
      std::move(saved));
}

void play_test_sound(shell::App& app, std::string sound_type) {
  std::optional<SoundKind> kind;
  if (sound_type == "start") kind = SoundKind::start;
  else if (sound_type == "stop") kind = SoundKind::stop;
  else if (sound_type == "error") kind = SoundKind::error;
  if (!kind) {
    base::log::warn(kAudioCommandsLogTarget, "Unknown sound type: {}", sound_type);
    return;
  }
  const AppSettings settings = settings_of(app).read();
  if (auto path = resolve_feedback_sound_path(app, settings.sound_theme, *kind)) play_sound_now(app, *path);
}

void cancel_operation(shell::App& app) { cancel_current_operation(app); }

WindowsMicrophonePermissionStatus get_windows_microphone_permission_status() { return microphone_permission_status(); }

}  // namespace

base::Result<std::vector<AudioDevice>, std::string> list_microphone_entries(vimse_recorder::CaptureBackend& backend) {
  auto devices = list_microphones(backend);
  if (!devices) return base::err(devices.error());
  std::vector<AudioDevice> out;
  for (const auto& d : *devices) out.push_back({d.id, d.name, false});
  return out;
}

base::Result<std::vector<AudioDevice>, std::string> list_output_devices() {
  std::vector<AudioDevice> out{default_entry()};
  try {
    auto devices = platform::audio_output()->list_devices();
    if (!devices) return base::err(fmt::format("Failed to list output devices: {}", devices.error()));
    for (std::size_t i = 0; i < devices->size(); ++i)
      out.push_back({std::to_string(i), (*devices)[i].name.value_or("Unknown"), false});
  } catch (const platform::OutputDeviceLeft&) {
    return base::err(std::string("Failed to list output devices: an output device left while being listed"));
  }
  return out;
}

void register_group(CommandTable& t, group::audio) {
  t.immediate<&get_windows_microphone_permission_status>(
      "get_windows_microphone_permission_status",
      " The microphone permission as the system's consent store records it: overall, for the device, for\n"
      " applications and for desktop applications.");
  t.async<&get_available_microphones>(
      "get_available_microphones",
      " The input devices.");
  t.async<&get_microphone_channels>(
      "get_microphone_channels",
      " The number of input channels of the device.",
      "device_name");
  t.async<&get_available_output_devices>(
      "get_available_output_devices",
      " The output devices.");
  t.async<&set_selected_microphone>(
      "set_selected_microphone",
      " Stores the input device and reopens the microphone on it where needed. Error: \"Failed to update\n"
      " selected device: {}\".",
      "audio_manager", "device_name");
  t.async<&set_selected_channel>(
      "set_selected_channel",
      " Selects the input channel of the microphone that is recorded; null selects none in particular.\n"
      " Error: \"Failed to update channel selection: {}\".",
      "audio_manager", "channel");
  t.async<&update_microphone_mode>(
      "update_microphone_mode",
      " Stores whether the microphone stays open between dictations and applies it at once. Error:\n"
      " \"Failed to update microphone mode: {}\".",
      "audio_manager", "always_on");
  t.async<&play_test_sound>(
      "play_test_sound",
      " Plays the feedback sound named by `sound_type`: `start`, `stop` or `error`. Any other name plays\n"
      " nothing and logs the warning \"Unknown sound type: {}\".",
      "sound_type");
  t.immediate<&cancel_operation>(
      "cancel_operation",
      " Cancels the running recording or transcription.");
}

}  // namespace vimse::commands
