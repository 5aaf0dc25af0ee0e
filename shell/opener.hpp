#pragma once
// The opener's page commands: a page hands an address or a file to the system's handler. A page
// must not be able to start programs or open arbitrary files through them, so addresses are held
// to web and mail schemes and paths to the program's own folders.
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace shell {

inline constexpr std::string_view kOpenUrlCommand = "plugin:opener|open_url";
inline constexpr std::string_view kOpenPathCommand = "plugin:opener|open_path";

// The folders a page may open files in, asked at each call (they may appear while the program
// runs); a folder that does not exist is skipped.
using OpenerFolders = std::function<std::vector<std::filesystem::path>()>;

// An absolute address whose scheme is http, https, mailto or tel, without control characters.
base::Result<void, std::string> check_page_address(std::string_view url);

// The real path of an existing file or folder inside one of `folders` (symbolic links and ".."
// resolved on both sides); an error for anything else.
base::Result<std::filesystem::path, std::string> check_page_path(std::string_view path,
                                                                 const std::vector<std::filesystem::path>& folders);

}  // namespace shell
