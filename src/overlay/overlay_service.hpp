#pragma once
// What the settings setters ask of the pill: to be placed again after its position or style
// changed. The pill's implementation is managed as std::shared_ptr<OverlayService>; until it is
// built there is no pill to place.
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
