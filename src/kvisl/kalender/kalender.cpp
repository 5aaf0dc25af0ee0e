#include "kvisl/kalender/kalender.hpp"

namespace kvisl::kalender {

void refresh_calendar_periodically(shell::App&) {}

}  // namespace kvisl::kalender
