#include "8_startup/startup/test_desktop/test_build.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "base/thread.hpp"
#include "1_ground/catalog/embedded.hpp"
#include "4_product/feedback/feedback.hpp"
#include "4_product/kalender/kalender.hpp"
#include "2_tools/konto/backend.hpp"
#include "2_tools/net_policy/net.hpp"
#include "3_managers/history/history_manager.hpp"
#include "shell/testing/test_routes.hpp"
#include "8_startup/startup/app_hooks.hpp"
#include "8_startup/startup/test_desktop/desktop.hpp"
#include "8_startup/startup/test_desktop/page_test.hpp"
#include "8_startup/startup/test_desktop/pill_window.hpp"
#include "8_startup/startup/test_desktop/test_commands.hpp"
#include "8_startup/startup/test_desktop/test_services.hpp"

namespace vimse::test_desktop {

namespace {

// The variable's value; none when it is unset or empty.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// The file a variable names in place of an embedded document, read when the document is.
std::optional<std::string> document_file(std::string_view name) {
  const char* variable_name = name == "catalog.json"        ? "KVISL_TEST_CATALOG"
                              : name == "kvisl_models.json" ? "KVISL_TEST_KVISL_MODELS"
                                                            : nullptr;
  if (variable_name == nullptr) return std::nullopt;
  auto path = variable(variable_name);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) base::panic(fmt::format("{} {} cannot be read", variable_name, *path));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A test run points every calendar provider at one fake, with client ids that only the fake knows.
void point_calendar_at_fake(kvisl::kalender::CalendarConfig& config) {
  using kvisl::kalender::ClientConfig;
  using kvisl::kalender::Leverandor;
  auto origin = variable("KVISL_TEST_KALENDER");
  if (!origin) return;
  config.endpoints = kvisl::kalender::CalendarEndpoints::all_at(without_trailing_slashes(std::move(*origin)));
  if (!config.microsoft) config.microsoft = ClientConfig{"kvisla-test-microsoft", std::nullopt, Leverandor::Microsoft};
  if (!config.google) config.google = ClientConfig{"kvisla-test-google", std::nullopt, Leverandor::Google};
}

shell::TestRouteAnswer answer_route(shell::App& app, const shell::TestRouteRequest& request) {
  if (auto answer = shell::test_support::answer_shell_test_route(app, request)) return std::move(*answer);
  if (auto answer = page_test_desk().route(app, request)) return std::move(*answer);
  if (auto answer = desktop_route(request)) return std::move(*answer);
  if (auto answer = pill_window_route(request)) return std::move(*answer);
  return route_error(404, "no test route " + request.path);
}

AppHooks test_app_hooks() {
  AppHooks hooks;
  hooks.before_build = install_simulated_desktop;
  hooks.dialogs = test_dialogs;
  // What the pages open is recorded for the tests (GET /test/opened), never handed to the system.
  hooks.opener = [] { return std::make_shared<shell::RecordingOpener>(); };
  hooks.manage = [](shell::AppBuilder& builder) {
    // The browser tests send feedback to their back-end fake, with a token of their own.
    if (auto token = variable("KVISL_TEST_FEEDBACK_TOKEN")) {
      kvisl::FeedbackConfig feedback = kvisl::default_feedback_config();
      feedback.token = std::move(*token);
      builder.manage(std::move(feedback));
    }
  };
  hooks.commands_built = [](std::function<bool(std::string_view)> registered) {
    page_test_desk().set_registered([registered = std::move(registered)](std::string_view name) {
      return is_test_command(name) || registered(name);
    });
  };
  hooks.invoke_first = [](shell::App& app, shell::InvokeRecord& record) {
    page_test_desk().record(record.message);
    return answer_test_command(app, record);
  };
  hooks.invoke_unknown = [](shell::App&, shell::InvokeRecord& record) { return page_test_desk().answer_canned(record); };
  hooks.test_routes = answer_route;
  hooks.history = [](history::HistoryManagerEnv& env) {
    env.clock = test_wall_clock();
    apply_test_owner();
  };
  return hooks;
}

}  // namespace

void install_test_build() {
  vimse::catalog::set_document_override(document_file);
  if (auto backend = variable("KVISL_TEST_BACKEND")) kvisl::konto::set_default_backend_base(std::move(*backend));
  kvisl::kalender::set_calendar_config_adjustment(point_calendar_at_fake);
  kvisl::set_loopback_http_everywhere(true);
  set_app_hooks(test_app_hooks());
}

}  // namespace vimse::test_desktop
