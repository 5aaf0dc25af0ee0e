#pragma once
// The tray's values that the product build sets.
#include <string_view>

namespace vimse::tray {

// The product's web site, "https://host" without a trailing slash.
std::string_view product_website();
// This build's application identifier.
std::string_view build_app_identifier();
inline constexpr std::string_view kDevAppIdentifier = "no.brattelidan.dictation.dev";

}  // namespace vimse::tray
