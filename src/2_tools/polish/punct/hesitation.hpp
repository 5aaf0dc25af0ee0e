#pragma once
#include <string_view>

namespace kvisl {

// The nine hesitation sounds, byte for byte; callers pass lowercased words.
bool is_hesitation_sound(std::string_view word);

}  // namespace kvisl
