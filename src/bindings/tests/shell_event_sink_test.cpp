// Events sent window by window (the model manager's, the typed events) reach the back end's own
// listeners once.
#include <gtest/gtest.h>

#include "shell/application.hpp"
#include "bindings/shell_event_sink.hpp"
#include "bindings/typed_events.hpp"
#include "fixtures.hpp"

namespace vimse {
namespace {

std::unique_ptr<shell::App> app_with_two_windows() {
  shell::AppConfig config;
  config.serve_pages = false;
  auto app = std::move(shell::AppBuilder().build(config).value());
  for (const char* label : {"main", "overlay"}) {
    shell::WindowConfig window;
    window.label = label;
    window.visible = false;
    EXPECT_TRUE(app->create_window(window));
  }
  return app;
}

TEST(ShellEventSink, WindowByWindowEventsReachBackEndListenersOnce) {
  auto app = app_with_two_windows();
  std::vector<std::string> heard;
  app->listen("model-download-progress", [&](std::string_view json) { heard.emplace_back(json); });
  ShellEventSink sink(*app);
  for (const auto& label : sink.window_labels()) ASSERT_TRUE(sink.emit_to(label, "model-download-progress", "1"));
  EXPECT_TRUE(heard.empty()) << "a window's event is the pages'";
  sink.notify_back_end("model-download-progress", "1");
  EXPECT_EQ(heard, std::vector<std::string>{"1"});
}

// The tray listens to the history's typed event in the back end.
TEST(ShellEventSink, ATypedEventReachesBackEndListenersOnce) {
  auto app = app_with_two_windows();
  std::vector<std::string> heard;
  app->listen("history-update-payload", [&](std::string_view json) { heard.emplace_back(json); });
  auto registry = bindings::event_registry_of<fixture::HistoryUpdatePayload>();
  ShellEventSink sink(*app);
  ASSERT_TRUE(registry->emit(sink, fixture::HistoryUpdatePayload{fixture::Deleted{5}}));
  EXPECT_EQ(heard, std::vector<std::string>{R"({"action":"deleted","id":5})"});
}

}  // namespace
}  // namespace vimse
