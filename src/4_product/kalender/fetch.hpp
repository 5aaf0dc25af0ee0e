#pragma once
// The reading side of the calendar: one fetch of the connected provider's events for the window
// from 12 hours back to 7 days ahead (renewing the access token when it has less than 120 s
// left, once more after a refused one, ending the connection the provider ended), and the task
// that lives with the application and fetches every 15 minutes, at once after a wake-up, and on a
// back-off from 1 to 30 minutes after failures.
#include <cstdint>

#include "base/clock.hpp"
#include "4_product/kalender/kalender.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}

namespace kvisl::kalender {

enum class FetchOutcome : std::uint8_t { Read, Failed, Nothing, Ended };

inline constexpr std::int64_t kWindowBeforeMs = 43'200'000;  // 12 hours
inline constexpr std::int64_t kWindowAfterMs = 604'800'000;  // 7 days

// The wait after a failed fetch when `failures` fetches have failed in a row: 60 s for 0 and 1,
// doubling to 960 s for 5, 1,800 s from 6 on.
base::Nanos failure_delay(std::uint32_t failures);

// One fetch under the state's fetch lock; never fails as a whole.
base::Task<FetchOutcome> fetch_calendar(KalenderTilstand& state, CalendarLinks links);

// Never returns: loads the stored connection, announces it, then waits and fetches.
base::Task<void> calendar_refresh_task(KalenderTilstand& state, CalendarLinks links);
// The process's calendar with the application's links; the start-up spawns it.
base::Task<void> calendar_refresh_task(shell::App& app);

}  // namespace kvisl::kalender
