#pragma once
// A text cut at every `separator`: the pieces in order, empty ones kept; at least one.
#include <cstddef>
#include <string_view>
#include <vector>

namespace base {

inline std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace base
