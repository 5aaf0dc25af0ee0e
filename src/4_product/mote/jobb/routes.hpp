#pragma once
// Where a meeting's transcript and minutes are made: on this computer or by the maker's cloud
// service, decided from the cloud choice, the signed-in account and the local models on disk.
#include <filesystem>

#include "4_product/mote/store.hpp"
#include "4_product/sky/client.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

struct MeetingPaths {
  Vei tale_vei = Vei::lokal;
  Vei referat_vei = Vei::lokal;
  friend bool operator==(const MeetingPaths&, const MeetingPaths&) = default;
};

// The cloud is wanted: the user's switch when set, else exactly when no local speech model is
// ready. Blocking (it may read the disk).
bool sky_wanted(shell::App& app);

// The cloud is wanted and an account is signed in. Blocking.
bool sky_in_use_and_signed_in(shell::App& app);

// A local speech model for meetings is on disk: the meeting model, else the selected model's
// complete file. False without a model manager.
bool local_meeting_model_available(shell::App& app);

// The rule itself: a step goes to the cloud only when the cloud is in use for a signed-in user and
// no local model can do it.
MeetingPaths meeting_paths_for(bool sky_signed_in, bool local_meeting_model, bool local_minutes_model);

// The rule over the application's state.
MeetingPaths decide_meeting_paths(shell::App& app);

// The cloud client of the meeting in `dir` for one of its calls: its owner's session (the owner
// marker's account; a meeting without a marker is the signed-in account's), else `IngenKonto`,
// which makes the turn wait for that owner. Every cloud call of a meeting job takes it anew.
base::Result<sky::SkyClient, sky::SkyError> meeting_owner_client(shell::App& app, const std::filesystem::path& dir);

// When a step of the meeting is routed to the cloud that is no longer wanted, both routes are
// decided again and saved (the status as it is); true when that happened.
bool reroute_if_sky_turned_off(shell::App& app, MoteMeta& meta);

}  // namespace kvisl::mote
