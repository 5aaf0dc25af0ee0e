#pragma once
// The start of a meeting's recording: the one start path every way of starting goes through (two
// starts never overlap; an untitled meeting takes its name from the calendar), and the start
// itself (the guards, the id and folder, the free space, the capture, the owner marker, the first
// record, the slot). Blocks while the devices open: callers run it on a thread or a blocking task.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "4_product/kalender/kalender.hpp"
#include "4_product/mote/capture/setup.hpp"
#include "4_product/mote/store.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

inline constexpr std::string_view kMoteLogTarget = "vimse_app_lib::kvisl::mote";
inline constexpr std::uint64_t kMinFreeBytes = std::uint64_t{1} << 30;

// The start path: the flag, the calendar's name, the start, the pill. `env` is what the capture
// records from (empty members: the process's own).
base::Result<MoteMeta, std::string> start_meeting(shell::App& app, std::string tittel, std::string deltakere,
                                                  CaptureEnv env = {});
// The start proper; only start_meeting calls it.
base::Result<MoteMeta, std::string> start_meeting_recording(shell::App& app, const std::string& tittel,
                                                            const std::string& deltakere, CaptureEnv env = {});

// "%Y%m%d-%H%M%S-" in local time and the two bytes as four lower-case hex digits.
std::string meeting_id_at(base::WallTime when, std::uint8_t a, std::uint8_t b);

// The stored title: the trimmed given one (its first 120 characters), else "Møte kl. HH.MM" for a
// Norwegian language and "Meeting at HH:MM" otherwise, in local time.
std::string meeting_title(const std::string& given, const std::string& app_language, base::WallTime when);

// The calendar event that names a meeting started at `now_ms`: among those running (from five
// minutes before their start until their end), the latest start; a tie goes to the later in the
// list unless that one has no attendees and the one taken has.
std::optional<kalender::Hendelse> choose_calendar_event(const std::vector<kalender::Hendelse>& events,
                                                        std::int64_t now_ms);

}  // namespace kvisl::mote
