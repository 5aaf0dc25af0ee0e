/*
 * Forwards a reposition request to the managed pill service when there is one, and otherwise only
 * logs at debug level.
 */
#include "overlay/overlay_service.hpp"

#include "log.hpp"
#include "services.hpp"

namespace vimse {

void post_overlay_reposition(shell::App& app) {
  if (auto service = shell::service<OverlayService>(app)) return service->post_overlay_reposition(app);
  base::log::debug("vimse_app_lib::overlay", "overlay: no pill to place in this build");
}

}  // namespace vimse
