#pragma once
// Where the tray finds its icon files: the application's resource folder beside the executable,
// unless the managed state holds a TrayResources (a test's folder).
#include <filesystem>
#include <string_view>

#include "2_tools/audio_toolkit/vad/vad.hpp"

namespace shell {
class App;
}

namespace vimse::tray {

struct TrayResources {
  vimse::ResourceResolver resolve;
};

base::Result<std::filesystem::path, std::string> resolve_tray_resource(const shell::App& app, std::string_view path);

}  // namespace vimse::tray
