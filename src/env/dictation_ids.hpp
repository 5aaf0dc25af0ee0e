#pragma once
// The process-wide dictation number: each dictation start takes the counter plus one as its
// dictation's id.
#include <atomic>
#include <cstdint>

namespace vimse {

inline std::atomic<std::uint64_t> dictation_counter{0};

}  // namespace vimse
