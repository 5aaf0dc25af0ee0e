/*
 * Keeps the slot in a function-local static, built once on first use, even across threads.
 */
#include "2_tools/polish/second_hearing.hpp"

namespace vimse {

base::PoisonMutex<std::optional<PendingSecondHearing>>& pending_second_hearing() {
  static base::PoisonMutex<std::optional<PendingSecondHearing>> slot;
  return slot;
}

}  // namespace vimse
