#pragma once
// The process-wide dictation ids: each recording start takes the counter's next value as its
// dictation's id, and the microphone failure path notes which dictation lost its microphone.
#include <atomic>
#include <cstdint>

namespace vimse {

inline std::atomic<std::uint64_t> dictation_counter{0};
inline std::atomic<std::uint64_t> mic_failed_dictation_id{0};

}  // namespace vimse
