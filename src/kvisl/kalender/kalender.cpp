#include "kvisl/kalender/kalender.hpp"

#include <atomic>

namespace kvisl::kalender {

namespace {
std::atomic<CalendarEvents*> events{nullptr};
}

CalendarEvents* upcoming_calendar_events() { return events.load(); }

CalendarEvents& use_calendar_events() {
  if (CalendarEvents* existing = events.load()) return *existing;
  // Never destroyed: the meeting start may look at it from any thread until the process ends.
  auto* made = new CalendarEvents;
  CalendarEvents* expected = nullptr;
  if (!events.compare_exchange_strong(expected, made)) {
    delete made;
    return *expected;
  }
  return *made;
}

void refresh_calendar_periodically(shell::App&) {}

}  // namespace kvisl::kalender
