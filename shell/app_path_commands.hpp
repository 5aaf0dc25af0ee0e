#pragma once
// The path module's page command that this shell answers:
//
//   plugin:path|resolve_directory {directory, path} -> text: `path` inside a base folder
//
// Only the resource folder (directory 11, "$RESOURCE") and the data folder (directory 14,
// "$APPDATA") are known here. The path must be relative and must not climb out of the folder.
#include "shell/application.hpp"

namespace shell {

inline constexpr int kResourceDirectory = 11;
inline constexpr int kAppDataDirectory = 14;

void add_path_commands(App& app);

}  // namespace shell
