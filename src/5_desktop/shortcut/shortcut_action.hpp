#pragma once
// What a shortcut binding runs, and the actions of the bindings that the shortcut handler runs
// itself (the cancel and the test binding). The dictation bindings' actions and the whole action
// map are in actions/action_map.hpp.
#include <memory>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace vimse {

class ShortcutAction {
 public:
  virtual ~ShortcutAction() = default;
  // A press and a release, with the binding id and the shortcut text the keyboard back end reported.
  virtual void start(shell::App& app, const std::string& binding_id, const std::string& shortcut) = 0;
  virtual void stop(shell::App& app, const std::string& binding_id, const std::string& shortcut) = 0;
};

// A press cancels the current operation; a release does nothing.
class CancelAction final : public ShortcutAction {
 public:
  void start(shell::App& app, const std::string& binding_id, const std::string& shortcut) override;
  void stop(shell::App&, const std::string&, const std::string&) override {}
};

// Logs the press and the release.
class TestAction final : public ShortcutAction {
 public:
  void start(shell::App& app, const std::string& binding_id, const std::string& shortcut) override;
  void stop(shell::App& app, const std::string& binding_id, const std::string& shortcut) override;
};

// The cancel and the test binding's entries; null for any other binding id.
std::shared_ptr<ShortcutAction> find_handler_action(std::string_view binding_id);

}  // namespace vimse
