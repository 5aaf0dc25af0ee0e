#pragma once
// How the settings' enumerations read from a value tree: a JSON string holding a name or alias,
// or an object with one member whose key is such a name and whose value is null. Anything else is
// refused with the expectation "string or map", and an unknown name lists every accepted spelling:
// per variant its name and aliases in byte order, variants in declaration order ("traditional"
// before "traditional_tw"), as the stored files' readers have always worded it.
//
// Use: after an EnumDesc<E>, `template <> struct base::json::Codec<E> : vimse::SettingsEnumCodec<E> {};`
#include <algorithm>
#include <string_view>
#include <vector>

#include "json.hpp"

namespace vimse {

template <class E>
struct SettingsEnumCodec {
  static constexpr std::string_view expecting = "string or map";

  static std::vector<std::string_view> accepted_names() {
    std::vector<std::string_view> names;
    for (const auto& v : base::json::EnumDesc<E>::variants) {
      const std::size_t first = names.size();
      names.push_back(v.name);
      for (std::string_view alias : v.aliases) {
        if (!alias.empty()) names.push_back(alias);
      }
      std::sort(names.begin() + static_cast<std::ptrdiff_t>(first), names.end());
    }
    return names;
  }

  static base::Result<E, base::json::Error> read(const base::json::Value& v, const base::json::Reader& r) {
    using base::err;
    if (v.is_string()) {
      if (auto e = base::json::enum_from_name<E>(v.as_string())) return *e;
      return err(r.unknown_variant(v, v.as_string(), accepted_names()));
    }
    if (v.is_object()) {
      const base::json::Object& members = v.as_object();
      if (members.size() != 1) return err(r.invalid_value(v, "map with a single key"));
      const base::json::Member& m = members.front();
      auto e = base::json::enum_from_name<E>(m.key);
      if (!e) return err(r.unknown_variant(m.value, m.key, accepted_names(), base::json::Reader::At::Key));
      if (!m.value.is_null()) return err(r.invalid_type(m.value, "unit"));
      return *e;
    }
    return err(r.invalid_type(v, expecting));
  }

  static base::json::Value write(E e) { return base::json::Value(base::json::enum_name(e)); }
};

}  // namespace vimse
