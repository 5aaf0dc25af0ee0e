#pragma once
// What the settings and the pages take from the system languages: the Chinese script a locale
// implies, and the language suggestion the pages receive before their own scripts run.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/settings/settings_enums.hpp"

namespace vimse {

std::optional<ChineseScript> chinese_script_for_tag(std::string_view tag);

// The suggestion as compact JSON: {"languages":[...],"chinese_script":"simplified"|null}.
std::string language_suggestion_json(const std::vector<std::string>& system_tags);
// "window.__VIMSE_SYSTEM_LANGUAGES__ = <suggestion>;", the page initialisation script of the
// plugin "system-languages".
std::string language_suggestion_script(const std::vector<std::string>& system_tags);
inline constexpr std::string_view kSystemLanguagesPlugin = "system-languages";

}  // namespace vimse
