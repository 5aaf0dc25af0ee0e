#pragma once
// The calendar commands' bodies: the status, the disconnect, the coming events, the wake-up of
// the reader, the connect and its cancel. The command table (src/7_commands/commands) registers them.
#include <cstdint>
#include <vector>

#include "4_product/kalender/connect.hpp"
#include "4_product/kalender/kalender.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace kvisl::kalender {

inline constexpr std::uint32_t kMostComing = 10;

base::Task<KalenderStatus> calendar_status(KalenderTilstand& state);

// Forgets the connection on this computer (and revokes a Google one in the background).
base::Task<base::Result<KalenderStatus, konto::AuthError>> disconnect_calendar(KalenderTilstand& state,
                                                                           CalendarLinks links);

// The first min(antall, 10) kept events that have not ended at `now_ms`; memory only.
std::vector<Hendelse> coming_events(KalenderTilstand& state, std::uint32_t antall, std::int64_t now_ms);

// Wakes the refresh task: it reads now, or once more right after the read under way.
void wake_calendar_reader(KalenderTilstand& state);

}  // namespace kvisl::kalender
