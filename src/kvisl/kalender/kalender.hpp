#pragma once
// The calendar as the start-up and the meeting start call it. Connected calendars are not in this
// program yet.
#include <cstdint>
#include <string>
#include <vector>

#include "poison.hpp"

namespace shell {
class App;
}

namespace kvisl::kalender {

// One coming event of the connected calendar.
struct Hendelse {
  std::string id;
  std::string tittel;
  std::int64_t start = 0;  // Unix milliseconds
  std::int64_t slutt = 0;
  std::vector<std::string> deltakere;
  std::uint32_t antall_deltakere = 0;
};

using CalendarEvents = base::PoisonMutex<std::vector<Hendelse>>;

// The coming events, behind their own lock; null until the calendar is first used.
CalendarEvents* upcoming_calendar_events();
// Creates the list (on first use of the calendar) and gives it.
CalendarEvents& use_calendar_events();

// Refreshes the connected calendar's coming events on a timer; a task on the shared runtime.
// Without a connected calendar it returns at once.
void refresh_calendar_periodically(shell::App& app);

}  // namespace kvisl::kalender
