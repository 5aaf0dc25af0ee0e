/*
 * Binds the generic templates of base::json to KvislSettings: two readers that return the record
 * or an error, and two writers, one for a value tree and one for text.
 */
#include "1_ground/product_settings/settings.hpp"

#include "1_ground/product_settings/settings_json.hpp"

namespace kvisl {

base::Result<KvislSettings, base::json::Error> kvisl_settings_from_value(const base::json::Value& value) {
  return base::json::from_value<KvislSettings>(value);
}

base::Result<KvislSettings, base::json::Error> kvisl_settings_from_str(std::string_view text) {
  return base::json::from_str<KvislSettings>(text);
}

base::json::Value kvisl_settings_to_value(const KvislSettings& settings) { return base::json::to_value(settings); }

std::string kvisl_settings_to_json(const KvislSettings& settings) { return base::json::to_string(settings); }

}  // namespace kvisl
