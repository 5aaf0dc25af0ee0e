/*
 * Turns text style names into values, and style and level values into names, through the EnumDesc
 * tables that the settings JSON also uses.
 */
#include "kvisl/product_settings/text_settings.hpp"

#include "kvisl/product_settings/text_settings_json.hpp"

namespace kvisl {

std::optional<TextStyle> text_style_from_name(std::string_view name) {
  return base::json::enum_from_name<TextStyle>(name);
}

std::string_view text_style_name(TextStyle style) { return base::json::enum_name(style); }

std::string_view text_level_name(TextLevel level) { return base::json::enum_name(level); }

}  // namespace kvisl
