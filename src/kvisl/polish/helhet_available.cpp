/*
 * Answers with a constant, without looking at models or machine.
 */
#include "kvisl/polish/helhet_available.hpp"

namespace kvisl {

bool helhet_model_available() { return false; }

}  // namespace kvisl
