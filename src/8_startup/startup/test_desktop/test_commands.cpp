#include "8_startup/startup/test_desktop/test_commands.hpp"

#include <future>

#include "base/json.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "shell/tray.hpp"
#include "5_desktop/tray/tray_state.hpp"

namespace vimse::test_desktop {

namespace {

void answer_tray_menu(shell::App& app, shell::InvokeRecord& record) {
  tray::sync_tray(app);
  // The apply the sync queued runs before a task posted after it.
  std::promise<void> drained;
  if (app.post([&drained] { drained.set_value(); })) drained.get_future().wait();
  std::string dump = "<no tray>";
  if (auto icon = app.try_state<shell::ManagedTrayIcon>(); icon && *icon) {
    auto menu = (*icon)->menu();
    dump = menu ? shell::menu_tree_text(menu->items()) : "<no menu>";
  }
  std::move(record.resolver).resolve(base::json::to_string(base::json::Value(dump)));
}

void answer_pill(shell::App& app, shell::InvokeRecord& record) {
  auto body = base::json::parse(record.message.payload.bytes);
  if (!body || !body.value().is_object()) {
    std::move(record.resolver).reject("\"the body is not a JSON object\"");
    return;
  }
  if (const auto* state = body.value().find("state"); state != nullptr && state->is_string())
    overlay::post_overlay_state(app, state->as_string());
  if (const auto* end = body.value().find("end"); end != nullptr && end->is_bool() && end->as_bool())
    overlay::end_overlay_session(app);
  // A mark on the pill's stream from the main thread, behind everything posted there before,
  // that leaves the pill's own state alone.
  if (const auto* flush = body.value().find("flush"); flush != nullptr && flush->is_bool() && flush->as_bool()) {
    if (auto posted = app.post([&app] { (void)app.emit_to("recording_overlay", "test-flush", "null"); }); !posted) {
      std::move(record.resolver).reject("\"the main thread took no task\"");
      return;
    }
  }
  std::move(record.resolver).resolve("null");
}

}  // namespace

bool is_test_command(std::string_view name) { return name == kTrayMenuTestCommand || name == kTestPillCommand; }

bool answer_test_command(shell::App& app, shell::InvokeRecord& record) {
  const std::string& command = record.message.command;
  if (command == kTrayMenuTestCommand) {
    answer_tray_menu(app, record);
    return true;
  }
  if (command == kTestPillCommand) {
    answer_pill(app, record);
    return true;
  }
  return false;
}

}  // namespace vimse::test_desktop
