/*
 * Joins a relative resource path to the folder of the running executable; the lookup runs inside
 * the returned function, so a failure surfaces at each call.
 */
#include "1_ground/env/resource_dir.hpp"

#include <filesystem>
#include <string>
#include <string_view>

#include "1_ground/env/portable.hpp"

namespace vimse {

vimse::ResourceResolver resources_beside_executable() {
  return [](std::string_view relative) -> base::Result<std::filesystem::path, std::string> {
    auto exe = current_exe_path();
    if (!exe || !exe->has_parent_path()) return base::err(std::string("the executable's own path cannot be read"));
    return exe->parent_path() / relative;
  };
}

}  // namespace vimse
