#include "env/dictation_app_context.hpp"

namespace vimse::actions {

base::PoisonMutex<std::optional<DictationAppContext>>& dictation_app_context() {
  static base::PoisonMutex<std::optional<DictationAppContext>> context;
  return context;
}

}  // namespace vimse::actions
