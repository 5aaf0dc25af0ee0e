#pragma once
// What the keyboard hook counts for the floors that may not reach it.
#include <atomic>
#include <cstdint>

namespace vimse {

// Stray key-downs typed without Ctrl or Win: the paste's joining-space test reads it.
inline std::atomic<std::uint64_t> typed_key_count{0};

}  // namespace vimse
