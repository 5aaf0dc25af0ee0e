/*
 * Compares against a fixed list and stops at the first exact match, so "Hmm", "hmmm" and an empty
 * word give false.
 */
#include "2_tools/polish/punct/hesitation.hpp"

#include <array>

namespace kvisl {

bool is_hesitation_sound(std::string_view word) {
  static constexpr std::array<std::string_view, 9> kSounds = {"eh", "hm", "uh", "mm", "ehm", "hmm", "uhm", "øh", "øhm"};
  for (std::string_view s : kSounds) {
    if (word == s) return true;
  }
  return false;
}

}  // namespace kvisl
