/*
 * Answers one test command with the tray menu's text as a JSON string; builds without the test
 * define leave the call to others.
 */
#include "tray/test_endpoint.hpp"

#include <future>

#include "base/json.hpp"
#include "shell/tray.hpp"
#include "tray/tray_state.hpp"

namespace vimse::tray {

bool answer_test_endpoint(shell::App& app, shell::InvokeRecord& record) {
#ifdef KVISLA_TEST_DESKTOP
  if (record.message.command != kTrayMenuTestCommand) return false;
  sync_tray(app);
  // The apply the sync queued runs before a task posted after it.
  std::promise<void> drained;
  // Waits only when the post was accepted, or it would block for ever. The caller must not be on
  // the thread that runs posted tasks.
  if (app.post([&drained] { drained.set_value(); })) drained.get_future().wait();
  std::string dump = "<no tray>";
  if (auto icon = app.try_state<shell::ManagedTrayIcon>(); icon && *icon) {
    auto menu = (*icon)->menu();
    dump = menu ? shell::menu_tree_text(menu->items()) : "<no menu>";
  }
  std::move(record.resolver).resolve(base::json::to_string(base::json::Value(dump)));
  return true;
#else
  (void)app;
  (void)record;
  return false;
#endif
}

}  // namespace vimse::tray
