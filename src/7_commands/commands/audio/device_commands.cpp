// The device choices kept in the settings ("default" towards the pages for the system's device),
// the microphone mode and recording flag, the system's privacy pages, and the custom sounds.
// Safe side by side: each choice is one settings update; the rest only read.
#include <filesystem>
#include <optional>
#include <string>

#include "2_tools/audio_feedback/feedback_sound.hpp"
#include "7_commands/commands/command_table.hpp"
#include "1_ground/env/portable.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace vimse::commands {

// Answers the pages' questions about device choices from the settings store and saves new ones
// there. A getter takes a fresh read and a setter changes one field, then hands back the result of
// the save; neither opens or switches a device. `shown` and `choose` are the two halves of one
// translation between an empty optional and the word "default", so they must change together. The
// recording flag comes from the live recording manager instead, and the custom sounds from a look
// at the disk.
inline constexpr std::string_view kMicrophonePrivacyUri = "ms-settings:privacy-microphone";

// Filled by position in `check_custom_sounds`, start first; since both fields are bool, swapping
// them would still compile and exchange the answers.
struct CustomSounds {
  bool start = false;
  bool stop = false;
};

}  // namespace vimse::commands

// A specialization of a `base::json` template can't be declared inside `vimse::commands`, so that
// namespace closes above and reopens below. It has to come before the first use that needs the
// description.
template <>
struct base::json::RecordDesc<vimse::commands::CustomSounds> {
  using T = vimse::commands::CustomSounds;
  static constexpr std::string_view name = "CustomSounds";
  static constexpr std::string_view location = "src/commands/audio:1:1";
  // The quoted names are the JSON keys, separate from the member names: renaming a member leaves
  // the keys as they are.
  static constexpr auto fields = field_list(field("start", &T::start), field("stop", &T::stop));
};

namespace vimse::commands {

namespace {

using Done = base::Result<void, std::string>;

std::string shown(const std::optional<std::string>& name) { return name ? *name : std::string("default"); }

// Exactly "default" clears the choice; any other text, the empty one included, is a device name.
void choose(std::optional<std::string>& field, std::string name) {
  // The comparison is exact: "default" empties the field, while "Default" is stored as a device
  // name and later shown as such.
  if (name == "default") field.reset();
  else field = std::move(name);
}

// The readers cannot fail; their pages' form keeps an error case all the same.
template <class T>
using Read = base::Result<T, std::string>;

// Gives the stored wish, not the state of the stream: `update_microphone_mode` stores before it
// switches, so after a failed switch this already returns the new mode.
Read<bool> get_microphone_mode(shell::App& app) { return settings_of(app).read().always_on_microphone; }
Read<std::string> get_selected_microphone(shell::App& app) {
  return shown(settings_of(app).read().selected_microphone);
}
Read<std::string> get_selected_output_device(shell::App& app) {
  return shown(settings_of(app).read().selected_output_device);
}
Read<std::string> get_clamshell_microphone(shell::App& app) {
  return shown(settings_of(app).read().clamshell_microphone);
}

// The name is stored without checking that such a device exists. An error tells of the save, not
// of a rejected name.
Done set_selected_output_device(shell::App& app, std::string device_name) {
  return settings_of(app)
      .update([&](AppSettings& s) {
        choose(s.selected_output_device, std::move(device_name));
        return true;
      })
      .saved();
}

Done set_clamshell_microphone(shell::App& app, std::string device_name) {
  return settings_of(app)
      .update([&](AppSettings& s) {
        choose(s.clamshell_microphone, std::move(device_name));
        return true;
      })
      .saved();
}

// The system's handler opens the settings page by its address; nothing waits for it.
Done open_microphone_privacy_settings(shell::App& app) {
  auto opener = shell::service<shell::Opener>(app);
  // A missing opener becomes an error result here, so both failures pass through the one check
  // below and get the same prefix.
  auto opened = opener ? opener->open_url(kMicrophonePrivacyUri)
                       : base::Result<void, std::string>(base::err(std::string("no opener is available")));
  if (!opened) return base::err("Failed to open Windows microphone privacy settings: " + opened.error());
  return {};
}

Done open_system_audio_privacy_settings() {
  return base::err(std::string("System audio recording settings exist only on macOS"));
}

// The kind "start" looks for `custom_start.wav` directly in the data folder. An unknown data
// folder counts as no sound.
bool custom_sound_exists(std::string_view kind) {
  auto dir = app_data_dir();
  if (!dir) return false;
  std::error_code ec;
  // With `ec` passed, a failed lookup gives false instead of throwing; the error itself is
  // dropped.
  return std::filesystem::exists(*dir / ("custom_" + std::string(kind) + ".wav"), ec);
}

CustomSounds check_custom_sounds() { return {custom_sound_exists("start"), custom_sound_exists("stop")}; }

// Read without the manager's lock; never waits.
bool is_recording(Managed<audio::AudioRecordingManager> audio_manager) { return audio_manager->is_recording(); }

}  // namespace

void register_group(CommandTable& t, group::device) {
  t.immediate<&get_microphone_mode>(
      "get_microphone_mode",
      " Whether the microphone stays open, from the settings.");
  t.immediate<&open_microphone_privacy_settings>(
      "open_microphone_privacy_settings",
      " Opens the system's microphone privacy page through a command shell started without a window, and\n"
      " returns without waiting. Fails with the reason when the page cannot be opened.");
  t.immediate<&open_system_audio_privacy_settings>(
      "open_system_audio_privacy_settings",
      " The system page that lets a meeting recording hear the call; the meeting screen offers it when\n"
      " the system audio stays silent. This platform has no such page, so the command always fails.");
  t.immediate<&get_selected_microphone>(
      "get_selected_microphone",
      " The stored input device, or \"default\" when none is stored.");
  t.immediate<&get_selected_output_device>(
      "get_selected_output_device",
      " The stored output device, or \"default\" when none is stored.");
  t.immediate<&set_selected_output_device>(
      "set_selected_output_device",
      " Stores the output device of the feedback sounds.",
      "device_name");
  t.immediate<&get_clamshell_microphone>(
      "get_clamshell_microphone",
      " That stored microphone, or \"default\" when none is stored.");
  t.immediate<&set_clamshell_microphone>(
      "set_clamshell_microphone",
      " Stores the microphone to use while the laptop's lid is closed.",
      "device_name");
  t.immediate<&check_custom_sounds>(
      "check_custom_sounds",
      " Whether a custom start sound and a custom stop sound exist.");
  // The manager parameter is named here like a page argument, while the `shell::App&` of the other
  // commands is not.
  t.immediate<&is_recording>(
      "is_recording",
      " Whether a recording runs now.",
      "audio_manager");
}

}  // namespace vimse::commands
