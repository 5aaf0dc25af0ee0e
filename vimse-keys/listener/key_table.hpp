#pragma once
// The key that a keyboard event names: punctuation by its place on the keyboard (scan code),
// everything else by its virtual-key code.
#include <cstdint>
#include <optional>

#include "hotkey.hpp"

namespace vimse_keys {

std::optional<Key> key_from_virtual_key(std::uint32_t vk, std::uint32_t scan_code, bool extended);

}  // namespace vimse_keys
