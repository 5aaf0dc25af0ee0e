#pragma once
// The window the dictation's text is for: the root window that had the foreground when the
// dictation started (never the pill), which the stop and the cancel give the focus back to.
#include <cstdint>
#include <optional>

#include "platform/foreground.hpp"
#include "base/poison.hpp"

namespace vimse {

struct RememberedForeground {
  platform::WindowHandle window = 0;
  std::uint32_t process_id = 0;
};

inline base::PoisonMutex<std::optional<RememberedForeground>>& remembered_foreground() {
  static base::PoisonMutex<std::optional<RememberedForeground>> slot;
  return slot;
}

}  // namespace vimse
