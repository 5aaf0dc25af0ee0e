#pragma once
// What another build adds around the product without changing a line of it: the test build's own
// start-up (startup/test_desktop/, a library only that build links) fills these before the entry
// runs. The user's program leaves every hook empty and runs as if they were not there.
#include <functional>
#include <memory>
#include <string_view>

#include "shell/application.hpp"
#include "shell/services.hpp"

namespace vimse::history {
struct HistoryManagerEnv;
}  // namespace vimse::history

namespace vimse {

struct AppHooks {
  // Before the application is built, once the data folders and the audio system are chosen.
  std::function<void()> before_build;
  // The dialog and opener plugins' services in place of the system's.
  std::function<std::shared_ptr<shell::DialogService>()> dialogs;
  std::function<std::shared_ptr<shell::Opener>()> opener;
  // Values for the managed state, put there before the application is built.
  std::function<void(shell::AppBuilder&)> manage;
  // Told, once the command table is built, which command names it answers.
  std::function<void(std::function<bool(std::string_view)> registered)> commands_built;
  // Sees every command call first; true when it has answered it.
  std::function<bool(shell::App&, shell::InvokeRecord&)> invoke_first;
  // A call that neither the page services nor the command table know; true when it has answered it.
  std::function<bool(shell::App&, shell::InvokeRecord&)> invoke_unknown;
  // The page server's answers under shell::kTestPrefix (AppConfig::test_routes).
  std::function<shell::TestRouteAnswer(shell::App&, const shell::TestRouteRequest&)> test_routes;
  // The history manager's environment, just before the manager is made from it.
  std::function<void(history::HistoryManagerEnv&)> history;
};

// Before program_main; the hooks stay for the life of the process.
void set_app_hooks(AppHooks hooks);
const AppHooks& app_hooks();

}  // namespace vimse
