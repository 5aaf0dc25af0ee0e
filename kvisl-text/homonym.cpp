#include "homonym.hpp"

namespace kvisl_text {

bool homonym_context_allows(const HomonymContext&) { return false; }

}  // namespace kvisl_text
