#pragma once
// What the meeting path uses on this computer, shared by the meeting job and the one-shot meeting
// tool: the meeting transcription's services from the managed transcription manager, and the
// minutes' own model server instance around one piece of work.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "2_tools/polish/sidecar/sidecar.hpp"
#include "3_managers/transcription/meeting/meeting.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// How long the minutes' server may take to become ready.
inline constexpr std::chrono::seconds kMinutesServerReady{300};

// What a meeting transcription uses of the application, from the managed transcription manager;
// none without one.
std::optional<vimse::meeting::MeetingServices> meeting_services(shell::App& app);

// Starts the minutes' own server instance (never the polish one that dictation uses) on `model`,
// waits up to 300 s for it, runs `work` on it when it is ready, and stops it again whatever came
// of it. False: it was not ready in time, and `work` did not run.
bool run_on_minutes_server(const SidecarConfig& model, const std::function<void(const std::shared_ptr<Sidecar>&)>& work);

}  // namespace kvisl::mote
