#include "1_ground/settings/settings_enums.hpp"

#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "1_ground/settings/settings_json.hpp"

namespace {

using base::json::Error;
using base::json::Reader;
using base::json::Value;
using vimse::LogLevel;

constexpr std::array kLogLevels = {LogLevel::Trace, LogLevel::Debug, LogLevel::Info, LogLevel::Warn, LogLevel::Error};

std::vector<std::string_view> log_level_names() {
  std::vector<std::string_view> names;
  for (LogLevel level : kLogLevels) names.push_back(base::json::enum_name(level));
  return names;
}

// The names are ASCII, and the only characters whose full lower case is an ASCII letter are the
// ASCII capitals and the Kelvin sign (to "k", which no name holds), so ASCII lower-casing matches
// exactly the strings that full lower-casing would.
std::optional<LogLevel> match_log_level(std::string_view text) {
  const std::string lower = base::ascii_lower(text);
  for (LogLevel level : kLogLevels) {
    if (base::json::enum_name(level) == lower) return level;
  }
  return std::nullopt;
}

}  // namespace

namespace base::json {

Result<LogLevel, Error> Codec<LogLevel>::read(const Value& v, const Reader& r) {
  if (v.is_string()) {
    if (auto level = match_log_level(v.as_string())) return *level;
    // The spelling as received, capitals included.
    return err(r.unknown_variant(v, v.as_string(), log_level_names()));
  }
  if (v.kind() == Value::Kind::UInt) {
    std::uint64_t n = v.as_u64();
    if (n >= 1 && n <= kLogLevels.size()) return kLogLevels[n - 1];
    return err(r.invalid_value(v, "1-5"));
  }
  return err(r.invalid_type(v, expecting));
}

Value Codec<LogLevel>::write(LogLevel level) { return Value(enum_name(level)); }

}  // namespace base::json

namespace vimse {

base::Result<LogLevel, base::json::Error> log_level_from_str(std::string_view text) {
  return base::json::Codec<LogLevel>::read(base::json::Value(text), base::json::Reader());
}

}  // namespace vimse
