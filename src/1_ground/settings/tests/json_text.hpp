#pragma once
// The JSON value of a text a settings test wrote itself, which must parse.
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vimse::testing {

inline base::json::Value parse(std::string_view text) { return MUST(base::json::parse(text)); }

}  // namespace vimse::testing
