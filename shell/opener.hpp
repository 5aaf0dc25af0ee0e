#pragma once
// The opener's page commands: a page hands an address or a file to the system's handler. A page
// must not be able to start programs or open arbitrary files through them, so an address must
// match the opener's scope (web, mail and telephone addresses) and a file, made canonical, the
// command's scope (the licence notices).
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace shell {

inline constexpr std::string_view kOpenUrlCommand = "plugin:opener|open_url";
inline constexpr std::string_view kOpenPathCommand = "plugin:opener|open_path";

// An absolute address whose scheme is http, https, mailto or tel, without control characters.
base::Result<void, std::string> check_page_address(std::string_view url);

}  // namespace shell
