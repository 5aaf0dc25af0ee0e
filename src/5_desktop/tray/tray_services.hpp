#pragma once
// What the tray asks of the meeting recorder and of the updater. Their own subsystems put their
// implementations into the managed state (std::shared_ptr<TrayMeetings>, std::shared_ptr<TrayUpdates>);
// until they do, no meeting records and no update is ready.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace shell {
class App;
}

namespace vimse::tray {

// A meeting folder of the folder store (`Mappe`).
struct MeetingFolder {
  std::string id;
  std::string navn;
  std::int64_t opprettet = 0;  // creation time, milliseconds
};

// The recording state of a meeting that records now.
struct MeetingRecording {
  std::string meeting_id;
  std::optional<std::string> folder_id;
};

class TrayMeetings {
 public:
  virtual ~TrayMeetings() = default;
  // The flag that is set while a meeting start is under way.
  virtual bool start_in_progress() const = 0;
  // Read under the recorder's lock; present only while a meeting records.
  virtual std::optional<MeetingRecording> recording_state() const = 0;
  // The folders of the folder store, in its order.
  virtual base::Result<std::vector<MeetingFolder>, std::string> read_folders() const = 0;
  // A change that sets only the meeting's folder (empty: out of any folder).
  virtual base::Result<void, std::string> move_to_folder(shell::App& app, const std::string& meeting_id,
                                                         const std::string& folder_id) = 0;
  // The bodies of the threads the tray items start.
  virtual void start_meeting_from_tray(shell::App& app) = 0;
  virtual void stop_meeting_from_tray(shell::App& app) = 0;
  // Ends a meeting that records before the process ends or restarts for an update.
  virtual void stop_meeting_on_exit() {}
};

class TrayUpdates {
 public:
  virtual ~TrayUpdates() = default;
  // Under the status lock: a downloaded version waits for a restart (`tilstand` is `klar`).
  virtual bool update_ready() const = 0;
  // Under the pending installer's lock: a downloaded installer waits to be run.
  virtual bool installer_pending() const = 0;
  virtual void run_update_installer(shell::App& app) = 0;
  virtual void restart_into_new_version(shell::App& app) = 0;
};

// The menu's «Cancel»: the cancellation of the current operation, which a higher floor owns. The
// start-up manages it; without it the item does nothing.
struct TrayCancel {
  std::function<void(shell::App&)> cancel;
};

std::shared_ptr<TrayMeetings> tray_meetings(const shell::App& app);
std::shared_ptr<TrayUpdates> tray_updates(const shell::App& app);

}  // namespace vimse::tray
