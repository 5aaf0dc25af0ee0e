#pragma once
// The actions that shortcut bindings run, by binding id. The dictation bindings' entries are run by
// the coordinator when its press state machine decides; the others by the shortcut handler.
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "5_desktop/shortcut/shortcut_action.hpp"

namespace shell {
class App;
}

namespace vimse {

// The dictation start and stop, with or without post-processing.
class TranscribeAction final : public ShortcutAction {
 public:
  explicit TranscribeAction(bool post_process) : post_process(post_process) {}
  void start(shell::App& app, const std::string& binding_id, const std::string& shortcut) override;
  void stop(shell::App& app, const std::string& binding_id, const std::string& shortcut) override;
  const bool post_process;
};

using ActionMap = std::map<std::string, std::shared_ptr<ShortcutAction>, std::less<>>;

// "transcribe", "transcribe_with_post_process", "cancel" and "test"; built once on first use.
const ActionMap& action_map();
// The entry of a binding id, null when there is none.
std::shared_ptr<ShortcutAction> find_shortcut_action(std::string_view binding_id);

}  // namespace vimse
