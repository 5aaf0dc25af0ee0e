/*
 * Passes a request to place the pill again to the managed OverlayService, or else to the pill
 * itself.
 */
#include "5_desktop/overlay/overlay_service.hpp"

#include "5_desktop/overlay/overlay.hpp"
#include "shell/services.hpp"

namespace vimse {

void post_overlay_reposition(shell::App& app) {
  if (auto service = shell::service<OverlayService>(app)) return service->post_overlay_reposition(app);
  overlay::post_overlay_reposition(app);
}

}  // namespace vimse
