/*
 * Gives the tray its access to meetings: whether one is starting or recording, the folders, a move
 * between folders, and start and stop. The class keeps no state of its own and asks the meeting
 * code afresh on each call. `manage_meeting_tray` stores one instance under the interface type, so
 * a lookup must ask for `tray::TrayMeetings`, not for the class here.
 */
#include "8_startup/startup/meeting_tray.hpp"

#include <memory>

#include "shell/application.hpp"
#include "1_ground/env/portable.hpp"
#include "4_product/mote/edits.hpp"
#include "4_product/mote/folders.hpp"
#include "4_product/mote/recording.hpp"
#include "4_product/mote/opptak/start.hpp"
#include "4_product/mote/opptak/stop.hpp"
#include "1_ground/application/window_show.hpp"
#include "5_desktop/tray/tray_services.hpp"

namespace vimse {

namespace {

namespace mote = kvisl::mote;

class MeetingTray final : public tray::TrayMeetings {
 public:
  bool start_in_progress() const override { return mote::meeting_start_in_progress.load(); }

  std::optional<tray::MeetingRecording> recording_state() const override {
    // The lock is held while the id and the folder are copied, so both belong to the same
    // recording; an empty slot means no meeting is recording.
    auto slot = mote::recording_meeting().lock();
    if (!*slot) return std::nullopt;
    return tray::MeetingRecording{(*slot)->meta.id, (*slot)->meta.mappe};
  }

  base::Result<std::vector<tray::MeetingFolder>, std::string> read_folders() const override {
    auto data = app_data_dir();
    if (!data) return base::err(std::move(data).error());
    std::vector<tray::MeetingFolder> out;
    // The list is a temporary that lives until the loop ends, so its strings can be moved out.
    for (mote::Mappe& f : mote::list_meeting_folders(*data))
      out.push_back(tray::MeetingFolder{std::move(f.id), std::move(f.navn), f.opprettet});
    return out;
  }

  base::Result<void, std::string> move_to_folder(shell::App& app, const std::string& meeting_id,
                                                 const std::string& folder_id) override {
    mote::MoteEndring change;
    // Only the folder is filled in; the other fields of the change stay as constructed.
    change.mappe = folder_id;
    auto changed = mote::apply_meeting_change(app, meeting_id, change);
    if (!changed) return base::err(std::move(changed).error());
    return {};
  }

  // A start that failed for another reason than a start or meeting already under way brings the
  // main window forward with the reason.
  void start_meeting_from_tray(shell::App& app) override {
    auto started = mote::start_meeting(app, std::string(), std::string());
    if (started || started.error() == "tar_opp_allerede") return;
    show_main_window(app);
    (void)mote::emit_show_meeting(app, started.error());
  }
  void stop_meeting_from_tray(shell::App& app) override { (void)mote::stop_meeting(app); }
  void stop_meeting_on_exit() override { mote::stop_meeting_on_exit(); }
};

}  // namespace

void manage_meeting_tray(shell::App& app) { app.manage(std::shared_ptr<tray::TrayMeetings>(std::make_shared<MeetingTray>())); }

}  // namespace vimse
