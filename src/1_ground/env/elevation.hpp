#pragma once
// Whether another process runs with higher rights than this one (an elevated window in front):
// such a window does not take this program's key chords, and it takes the keyboard from a held
// dictation key.
#include <cstdint>
#include <optional>

namespace vimse {

// The integrity level of the process (the last sub-authority of its token's mandatory label);
// none when the process cannot be opened or the label cannot be read.
std::optional<std::uint32_t> process_integrity_level(std::uint32_t process_id);

// False for this process itself and when this process's own level cannot be read; a process
// whose level cannot be read counts as high (0x3000).
bool process_more_elevated(std::uint32_t process_id);

}  // namespace vimse
