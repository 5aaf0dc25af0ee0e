#include "env/kept_take.hpp"

namespace vimse::actions {

base::PoisonMutex<std::optional<KeptTake>>& last_dictation_audio() {
  static base::PoisonMutex<std::optional<KeptTake>> slot;
  return slot;
}

}  // namespace vimse::actions
