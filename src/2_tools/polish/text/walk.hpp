#pragma once
// The left-to-right pattern walk that the rules' passes share: search from a position, decide,
// replace a span or reject the match, and go on.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/regex.hpp"

namespace kvisl {

// The byte length of the character at pos; 1 at the end of the text, so a walk moves past it.
std::size_t next_char_len(std::string_view text, std::size_t pos);

struct WalkReplacement {
  std::size_t start = 0;  // the replaced span, which may differ from the match
  std::size_t end = 0;
  std::string text;
};

// decide(captures) gives a replacement, or nothing to reject the match.
template <class Decide>
std::string walk_pattern(std::string_view text, const base::Regex& pattern, Decide&& decide) {
  std::string out;
  out.reserve(text.size());
  std::size_t last = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const auto caps = pattern.captures(text, pos);
    if (!caps) break;
    const base::Match whole = caps->whole();
    std::optional<WalkReplacement> r = decide(*caps);
    if (!r) {
      pos = whole.start + next_char_len(text, whole.start);
      continue;
    }
    out.append(text.substr(last, r->start - last));
    out.append(r->text);
    last = r->end;
    pos = r->end == r->start ? r->end + next_char_len(text, r->end) : r->end;
  }
  if (last < text.size()) out.append(text.substr(last));
  return out;
}

}  // namespace kvisl
