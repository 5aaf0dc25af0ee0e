#pragma once
// The process-wide dictation numbers: each dictation start takes the counter plus one as its
// dictation's id, and the recording manager's failure path copies the current one into the
// microphone-failure mark, which the dictation compares with its own id when its recording ends.
#include <atomic>
#include <cstdint>

namespace vimse {

inline std::atomic<std::uint64_t> dictation_counter{0};
inline std::atomic<std::uint64_t> mic_failed_dictation_id{0};

}  // namespace vimse
