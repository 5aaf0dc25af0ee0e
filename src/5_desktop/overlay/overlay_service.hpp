#pragma once
// What the settings setters ask of the pill: to be placed again after its position or style
// changed. A managed std::shared_ptr<OverlayService> takes the request (a test's recording one);
// without one the pill itself is placed again.
namespace shell {
class App;
}

namespace vimse {

class OverlayService {
 public:
  virtual ~OverlayService() = default;
  // Asks the main thread to place the pill again; does not wait. A failure is logged there.
  virtual void post_overlay_reposition(shell::App& app) = 0;
};

void post_overlay_reposition(shell::App& app);

}  // namespace vimse
