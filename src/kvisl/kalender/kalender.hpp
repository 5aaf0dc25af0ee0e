#pragma once
// The calendar as the start-up calls it. Connected calendars are not in this program yet.
namespace shell {
class App;
}

namespace kvisl::kalender {

// Refreshes the connected calendar's coming events on a timer; a task on the shared runtime.
// Without a connected calendar it returns at once.
void refresh_calendar_periodically(shell::App& app);

}  // namespace kvisl::kalender
