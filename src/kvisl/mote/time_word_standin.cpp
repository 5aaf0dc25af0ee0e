/*
 * Trims a text and takes at most one leading time word off it; without a full match the trimmed
 * text comes back.
 */
#include "kvisl/mote/time_word_standin.hpp"

#include "unicode.hpp"

namespace kvisl::mote::referat::sky {

namespace uc = base::unicode;

std::string strip_time_word(std::string_view text) {
  const std::string_view t = uc::trim(text);
  for (std::string_view word : {"først", "før", "tidligere", "opprinnelig"}) {
    // Bytes, not characters: «før» has 4, as ø takes two.
    const std::size_t n = word.size();
    // The first bytes must be whole characters before they can be lower-cased and compared.
    if (t.size() <= n || uc::char_boundary_floor(t, n) != n || uc::to_lower(t.substr(0, n)) != word) continue;
    std::string_view rest = t.substr(n);
    if (rest.starts_with(':')) rest.remove_prefix(1);
    std::size_t pos = 0;
    // White space must follow, so «førstnevnte» stays whole.
    if (rest.empty() || !uc::is_white_space(uc::next_char(rest, pos))) continue;
    const std::string_view after = uc::trim_start(rest);
    if (after.empty()) continue;
    // The first match returns: «før: tidligere mandag» gives «tidligere mandag».
    return std::string(after);
  }
  return std::string(t);
}

}  // namespace kvisl::mote::referat::sky
