#pragma once
// The application's resource folder: the folder of the running executable, which holds
// "resources/..." in an installation and in the build tree alike (the build writes the bundled
// models to "bin/resources/models" beside "bin/kvisla").
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vimse {

// Finds a file among the application's resources by its relative path: the application handle's
// resource path resolver, or an error text.
using ResourceResolver = std::function<base::Result<std::filesystem::path, std::string>(std::string_view)>;

// The resolver over that folder: a relative resource path becomes its path beside the executable,
// whether or not the file is there (the loader says so when it is not). Fails only when the
// executable's own path cannot be read.
ResourceResolver resources_beside_executable();

}  // namespace vimse
