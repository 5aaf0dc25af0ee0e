// The microphone permission as the system's consent store records it.
#include "commands/command_table.hpp"
#include "startup/mic_probe.hpp"

namespace vimse::commands {

namespace {

WindowsMicrophonePermissionStatus get_windows_microphone_permission_status() { return microphone_permission_status(); }

}  // namespace

void register_audio_commands(CommandTable& t) {
  t.add<&get_windows_microphone_permission_status>("get_windows_microphone_permission_status");
}

}  // namespace vimse::commands
