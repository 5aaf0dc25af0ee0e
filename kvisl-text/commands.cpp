#include "commands.hpp"

#include "tokens.hpp"
#include "unicode.hpp"

namespace kvisl_text {

const PatternSlot ELLIPSIS("ELLIPSIS", R"(\s*(?:\.\.\.+|…)\s*([\p{L}\p{N}]?))");

std::string replace_ellipses(std::string_view line) {
  namespace uni = base::unicode;
  const std::string replaced = replace_captures(ELLIPSIS.get(), line, [&](const base::Captures& caps) {
    const std::string_view next = caps.get(1)->text;
    if (!next.empty()) {
      std::size_t pos = 0;
      const char32_t c = uni::next_char(next, pos);
      return std::string(uni::is_uppercase(c) ? ". " : " ").append(next);
    }
    const std::size_t end = caps.whole().end;
    if (end == line.size()) return std::string(".");
    if (std::string_view("!,.:;?").find(line[end]) != std::string_view::npos) return std::string();
    return std::string(". ");
  });
  return std::string(uni::trim(replaced));
}

}  // namespace kvisl_text
