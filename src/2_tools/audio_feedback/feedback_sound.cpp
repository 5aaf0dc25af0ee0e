/*
 * Finds the sound file for a kind and theme and plays it on the chosen output device.
 * play_feedback_sound checks the settings, resolves the path and starts a thread; the thread goes
 * through play_sound_now to play_sound_file, which reads the settings again for device and volume.
 * Errors travel back as texts and end in the log, so a failed sound does not disturb the
 * dictation.
 */
#include "2_tools/audio_feedback/feedback_sound.hpp"

#include <system_error>

#include "shell/application.hpp"
#include "platform/audio_output.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "1_ground/env/portable.hpp"
#include "1_ground/env/resource_dir.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/thread.hpp"

namespace vimse {
namespace {

constexpr std::string_view kFeedbackSoundLogTarget = "vimse_app_lib::audio_feedback";
constexpr std::string_view kDeviceLeft = "the output device left";

// A managed store wins; without one, or with a null pointer managed, the settings are read by
// read_app_settings.
AppSettings settings_now(shell::App& app) {
  auto managed = app.try_state<std::shared_ptr<SettingsStore>>();
  return managed && *managed ? (*managed)->read() : read_app_settings();
}

FeedbackSoundFolders folders_of(shell::App& app) {
  if (auto managed = app.try_state<FeedbackSoundFolders>()) return *managed;
  FeedbackSoundFolders f;
  f.resources = []() -> base::Result<std::filesystem::path, std::string> {
    // The resolver gives "<folder>/<relative>"; the folder itself is what an empty path gives.
    auto resolved = resources_beside_executable()("resources");
    if (!resolved) return base::err(resolved.error());
    // "<folder>/resources" is cut back to "<folder>", since resolve_feedback_sound_path adds
    // "resources" itself.
    return resolved->parent_path();
  };
  f.app_data = [] { return app_data_dir(); };
  return f;
}

std::string_view theme_word(SoundTheme theme) {
  switch (theme) {
    case SoundTheme::Marimba: return "marimba";
    case SoundTheme::Pop: return "pop";
    case SoundTheme::Custom: return "custom";
    case SoundTheme::Myk: return "myk";
  }
  // Reached only by a value outside the enumerators; it gives the same word as Myk.
  return "myk";
}

// Everything but start becomes "stop", so the error kind must be handled before this is called.
std::string_view kind_word(SoundKind kind) { return kind == SoundKind::start ? "start" : "stop"; }

void log_failure(const std::filesystem::path& path, const std::string& error) {
  base::log::error(kFeedbackSoundLogTarget, "Failed to play sound '{}': {}", path.string(), error);
}

base::Result<platform::OutputDevice, std::string> choose_device(platform::AudioOutput& output,
                                                                const std::optional<std::string>& wanted) {
  if (!wanted || *wanted == "Default") {
    base::log::debug(kFeedbackSoundLogTarget, "Using default device");
    return output.default_device();
  }
  auto devices = output.list_devices();
  // A listing that fails ends the play, whereas a name missing from a good listing falls back to
  // the default device.
  if (!devices) return base::err(devices.error());
  // Names must match exactly, case included; a device without a name is passed over, and the first
  // of several with the same name is taken.
  for (const auto& d : *devices)
    if (d.name && *d.name == *wanted) return d;
  base::log::warn(kFeedbackSoundLogTarget, "Device '{}' not found, using default device", *wanted);
  return output.default_device();
}

base::Result<platform::Sound, std::string> read_sound(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return base::err(fmt::format("cannot open the file: {}", ec.message()));
  // Tested before the file is read, so an oversized file is not loaded. The limit itself, 16777216
  // bytes, is accepted; one byte more is refused.
  if (size > kMaxSoundFileBytes)
    return base::err(fmt::format("the file is larger than {} bytes", kMaxSoundFileBytes));
  auto wav = audio_toolkit::read_wav_file(path);
  if (!wav) return base::err(wav.error());
  platform::Sound sound;
  sound.samples = std::move(wav->samples);
  sound.sample_rate = wav->sample_rate;
  sound.channels = wav->channels;
  return sound;
}

}  // namespace

std::optional<std::filesystem::path> resolve_feedback_sound_path(shell::App& app, SoundTheme theme, SoundKind kind) {
  const FeedbackSoundFolders folders = folders_of(app);
  // The error sound does not follow the theme: with Custom chosen it still comes from the resource
  // folder.
  if (kind == SoundKind::error || theme != SoundTheme::Custom) {
    // Calling an empty std::function would throw, so a folder that was not set counts as
    // unresolved.
    if (!folders.resources) return std::nullopt;
    auto dir = folders.resources();
    if (!dir) return std::nullopt;
    if (kind == SoundKind::error) return *dir / "resources" / "feil.wav";
    return *dir / "resources" / fmt::format("{}_{}.wav", theme_word(theme), kind_word(kind));
  }
  if (!folders.app_data) return std::nullopt;
  auto dir = folders.app_data();
  if (!dir) return std::nullopt;
  return *dir / fmt::format("custom_{}.wav", kind_word(kind));
}

base::Result<void, std::string> play_sound_file(shell::App& app, const std::filesystem::path& path) {
  const AppSettings settings = settings_now(app);
  // Exceptions become an ordinary error result, so play_sound_now logs them like any other
  // failure.
  try {
    auto output = platform::audio_output();
    // The device is chosen before the file is read, so when both would fail, the device's error is
    // the one reported.
    auto device = choose_device(*output, settings.selected_output_device);
    if (!device) return base::err(device.error());
    auto sound = read_sound(path);
    if (!sound) return base::err(sound.error());
    return output->play(*device, *sound, settings.audio_feedback_volume);
  } catch (const platform::OutputDeviceLeft&) {
    return base::err(std::string(kDeviceLeft));
  } catch (const std::exception&) {
    return base::err(std::string(kDeviceLeft));
  }
}

void play_sound_now(shell::App& app, const std::filesystem::path& path) {
  if (auto played = play_sound_file(app, path); !played) log_failure(path, played.error());
}

void play_feedback_sound(shell::App& app, SoundKind kind) {
  const AppSettings settings = settings_now(app);
  // The switch silences all kinds, the error sound included.
  if (!settings.audio_feedback) return;
  auto path = resolve_feedback_sound_path(app, settings.sound_theme, kind);
  if (!path) return;
  // The application outlives every detached thread of the run.
  auto spawned = base::spawn_thread("<unnamed>", 0, [&app, file = *path] { play_sound_now(app, file); });
  // The thread has its own copy of the path and runs on after this function returns. If it cannot
  // be started, that is logged as a failed play.
  if (spawned) spawned->detach();
  else log_failure(*path, spawned.error().message());
}

}  // namespace vimse
