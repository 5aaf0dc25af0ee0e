#include "6_dictation/actions/action_map.hpp"

namespace vimse {

// TranscribeAction::start and ::stop live in dictation_start.cpp and dictation_stop.cpp.

const ActionMap& action_map() {
  // A function-local static is built once even when several threads reach it together.
  static const ActionMap map = [] {
    ActionMap m;
    m.emplace("transcribe", std::make_shared<TranscribeAction>(false));
    m.emplace("transcribe_with_post_process", std::make_shared<TranscribeAction>(true));
    m.emplace("cancel", find_handler_action("cancel"));
    m.emplace("test", find_handler_action("test"));
    return m;
  }();
  return map;
}

std::shared_ptr<ShortcutAction> find_shortcut_action(std::string_view binding_id) {
  const auto& map = action_map();
  auto it = map.find(binding_id);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace vimse
