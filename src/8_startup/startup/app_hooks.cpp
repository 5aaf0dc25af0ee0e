/*
 * Keeps one set of hooks for the whole process, empty until set_app_hooks replaces it whole.
 */
#include "8_startup/startup/app_hooks.hpp"

namespace vimse {

namespace {
AppHooks& hooks_slot() {
  static AppHooks hooks;
  return hooks;
}
}  // namespace

void set_app_hooks(AppHooks hooks) { hooks_slot() = std::move(hooks); }

const AppHooks& app_hooks() { return hooks_slot(); }

}  // namespace vimse
