#pragma once
// The short sounds that tell the user a dictation started, stopped or went wrong: the file of a
// kind for the user's sound theme, played on the output device the settings name at the settings'
// volume, either on a thread of its own or on the calling thread until the sound ends.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "1_ground/settings/settings_enums.hpp"

namespace shell {
class App;
}

namespace vimse {

enum class SoundKind : std::uint8_t { start, stop, error };

// Where the sound files lie. The application manages none in a normal run: the resource folder
// beside the executable and the application data folder are used. Tests manage their own.
struct FeedbackSoundFolders {
  std::function<base::Result<std::filesystem::path, std::string>()> resources;
  std::function<base::Result<std::filesystem::path, std::string>()> app_data;
};

// The user's own sounds are read only up to this size; a larger file is refused.
inline constexpr std::uintmax_t kMaxSoundFileBytes = 16u << 20;

// Plays the sound of the kind in the background when the feedback sounds are on; returns at once.
void play_feedback_sound(shell::App& app, SoundKind kind);

// Plays the file on the calling thread and returns when it has ended; a failure is logged.
void play_sound_now(shell::App& app, const std::filesystem::path& path);

// The file of the kind for the theme, or none when its folder cannot be resolved. Whether the
// file exists is not tested here.
std::optional<std::filesystem::path> resolve_feedback_sound_path(shell::App& app, SoundTheme theme, SoundKind kind);

// The playback itself, with the device and volume of the settings as they are now.
base::Result<void, std::string> play_sound_file(shell::App& app, const std::filesystem::path& path);

}  // namespace vimse
