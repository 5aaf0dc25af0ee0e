#pragma once
// The file-system plugin's page commands ("plugin:fs|<command>"). Each call arrives admitted by the
// runtime authority with the plugin's scope; the path it names is made canonical first (symbolic
// links and ".." resolved) and must then lie within that scope, so no link or ".." inside an
// allowed folder leads out of it. A path that cannot be made canonical is refused.
//
//   exists {path}                    -> bool (a missing name in an allowed folder: false)
//   stat, lstat {path}               -> {isFile, isDirectory, isSymlink, size, mtime, readonly}
//   read_file {path}                 -> the bytes as a list of numbers
//   read_text_file {path}            -> the UTF-8 text
//   read_dir {path}                  -> [{name, isFile, isDirectory, isSymlink}]
//   write_file {path, data: [bytes]} -> null; or the raw bytes as the body with the path in the
//                                       header "path" (percent-encoded), as the plugin's page
//                                       script sends them
#include <string_view>

#include "shell/application.hpp"

namespace shell {

inline constexpr std::string_view kFsCommandPrefix = "plugin:fs|";

// Registers the commands above on the application (the plugin's set-up does).
void add_fs_commands(App& app);

}  // namespace shell
