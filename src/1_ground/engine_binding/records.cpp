/*
 * Builds the identity text of a compute device and compares device lists by it, so a changed
 * description or memory size does not make two lists differ.
 */
#include "1_ground/engine_binding/records.hpp"

namespace vimse {

std::string device_key(std::string_view kind, const std::optional<std::string>& device_id, std::string_view name) {
  std::string key = "[";
  key += base::json::quote(kind);
  key += ',';
  // The tag keeps an id apart from an equal name. An id that is present but empty still counts as
  // an id.
  key += base::json::quote(device_id ? "id" : "name");
  key += ',';
  key += base::json::quote(device_id ? std::string_view(*device_id) : name);
  key += ']';
  return key;
}

bool same_devices(const std::vector<DeviceInfo>& a, const std::vector<DeviceInfo>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || a[i].index != b[i].index) return false;
  }
  return true;
}

}  // namespace vimse
