#include "3_managers/audio/recorder_failure.hpp"

#include <stdexcept>
#include <system_error>

#include "base/log.hpp"
#include "base/thread.hpp"

namespace vimse::audio {
namespace {

constexpr std::string_view target = "vimse_app_lib::managers::audio";

}  // namespace

ManagerFailureHandler::ManagerFailureHandler(std::shared_ptr<RecorderFailureServices> app,
                                             std::shared_ptr<std::atomic<bool>> failed)
    : app_(std::move(app)), failed_(std::move(failed)) {}

void ManagerFailureHandler::on_failure(vimse_recorder::RecorderError) {
  failed_->store(true);
  auto spawned = base::spawn_thread("<unnamed>", 0, [app = app_, failed = failed_] {
    end_take_on_failure(*app, failed);
  });
  // The notification thread logs a handler that fails.
  if (!spawned) throw std::system_error(spawned.error(), "cannot start the thread that ends the take");
  spawned->detach();
}

void end_take_on_failure(RecorderFailureServices& app, const std::shared_ptr<std::atomic<bool>>& failed) {
  auto manager = app.recording_manager();
  if (!manager || !manager->is_recording()) return;
  // Only the slot's lock is taken, and only to compare; the coordinator is told after it.
  const bool current = manager->is_current_recorder(failed);
  if (!current || !manager->is_recording()) return;
  base::log::warn(target, "The microphone failed mid-dictation; the take ends here");
  app.mark_microphone_failure();
  (void)app.send_stop_to_coordinator();
}

}  // namespace vimse::audio
