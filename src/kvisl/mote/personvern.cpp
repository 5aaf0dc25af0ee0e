/*
 * Gives the reset a body that returns at once and uses neither argument.
 */
#include "kvisl/mote/personvern.hpp"

namespace kvisl::mote {

void privacy_wipe(std::filesystem::path, bool) {}

}  // namespace kvisl::mote
