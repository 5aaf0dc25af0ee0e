/*
 * Decides where each step of a meeting is done and hands out the cloud client that belongs to the
 * meeting's owner. The decision is built in layers: the cloud setting, then the signed-in account,
 * then the local models, all fed into one rule that reads no state. Settings are read again on
 * every call, so two calls within one turn can give different answers. The job uses the same
 * decision to move a meeting back when the cloud is switched off.
 */
#include "4_product/mote/jobb/routes.hpp"

#include <memory>

#include "shell/application.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/mote/jobb/engines.hpp"
#include "4_product/sky/jobs_cloud.hpp"
#include "4_product/sky/mod.hpp"
#include "3_managers/model/model_manager.hpp"
#include "3_managers/transcription/meeting/meeting.hpp"
#include "3_managers/transcription/transcription_manager.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace kvisl::mote {

bool sky_wanted(shell::App& app) {
  const SkySettings sky = vimse::read_app_settings().kvisl.sky;
  // The local model is only looked for when the user made no choice.
  return sky::sky_in_use(sky, !sky.paa && sky::local_speech_model_ready(app));
}

bool sky_in_use_and_signed_in(shell::App& app) {
  if (!sky_wanted(app)) return false;
  // Reached only when the cloud is wanted, and before the account is asked for, which depends on a
  // loaded session.
  ensure_session_loaded(base::system_clock().wall());
  return current_account().has_value();
}

bool local_meeting_model_available(shell::App& app) {
  auto managed = app.try_state<std::shared_ptr<vimse::model::ModelManager>>();
  if (!managed || !*managed) return false;
  vimse::model::ModelManager& models = **managed;
  if (vimse::meeting::meeting_transcription_model(models)) return true;
  const std::string selected = vimse::read_app_settings().selected_model;
  return !selected.empty() && vimse::resolve_model_path(models, selected).has_value();
}

MeetingPaths meeting_paths_for(bool sky_signed_in, bool local_meeting_model, bool local_minutes_model) {
  MeetingPaths paths;
  // The two steps are decided apart: signed in with a meeting model but no minutes model gives
  // `lokal` for the transcript and `sky` for the minutes.
  if (sky_signed_in && !local_meeting_model) paths.tale_vei = Vei::sky;
  if (sky_signed_in && !local_minutes_model) paths.referat_vei = Vei::sky;
  return paths;
}

MeetingPaths decide_meeting_paths(shell::App& app) {
  const bool sky = sky_in_use_and_signed_in(app);
  // Signed out, nothing else needs a look.
  if (!sky) return {};
  return meeting_paths_for(true, local_meeting_model_available(app),
                           minutes_engines(app).minutes_model_on_disk().has_value());
}

bool reroute_if_sky_turned_off(shell::App& app, MoteMeta& meta) {
  // A meeting with both steps local leaves here, before any settings are read.
  if (meta.tale_vei != Vei::sky && meta.referat_vei != Vei::sky) return false;
  if (sky_wanted(app)) return false;
  const MeetingPaths paths = decide_meeting_paths(app);
  // `meta` is the caller's copy and changes too, so the turn goes on with the new routes.
  meta.tale_vei = paths.tale_vei;
  meta.referat_vei = paths.referat_vei;
  set_meeting_status(app, meta);
  base::log::info(kJobLogTarget, "Meeting: Sky turned off; the Mac goes on");
  return true;
}

base::Result<sky::SkyClient, sky::SkyError> meeting_owner_client(shell::App& app, const std::filesystem::path& dir) {
  return sky::owner_sky_client(app, read_owner_marker(dir));
}

}  // namespace kvisl::mote
