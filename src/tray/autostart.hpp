#pragma once
// Start at sign-in as the settings want it: the autostart setter makes the system's entry match
// its flag through the implementation the application manages as std::shared_ptr<AutostartService>.
// Until that is built, nothing is applied (the flag is still stored).
namespace shell {
class App;
}

namespace vimse {

class AutostartService {
 public:
  virtual ~AutostartService() = default;
  // Registers or removes the start at sign-in; a failure is logged by the service.
  virtual void apply_autostart(shell::App& app, bool enabled) = 0;
};

void apply_autostart(shell::App& app, bool enabled);

}  // namespace vimse
