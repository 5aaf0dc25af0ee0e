#include "env/take_switches.hpp"

#include <cstdlib>
#include <string_view>

namespace vimse {

bool hearing_model_after_live() {
  static const bool after = [] {
    const char* value = std::getenv("KVISL_HOERING_ETTER");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return after;
}

}  // namespace vimse
