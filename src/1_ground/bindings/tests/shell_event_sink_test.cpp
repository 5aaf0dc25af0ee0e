// Events sent window by window (the model manager's, the typed events) reach the back end's own
// listeners once; the back end's one emit sends them there or to the sink a test managed.
#include <gtest/gtest.h>

#include "shell/application.hpp"
#include "1_ground/bindings/app_events.hpp"
#include "1_ground/bindings/shell_event_sink.hpp"
#include "1_ground/bindings/typed_events.hpp"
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

// The one emit of the back end: nothing without a registry, the windows and the back end's
// listeners, or the sink a test managed in their place.
TEST(AppEvents, ATypedEventGoesToTheManagedSinkElseToTheWindows) {
  auto app = app_with_two_windows();
  std::vector<std::string> heard;
  app->listen("history-update-payload", [&](std::string_view json) { heard.emplace_back(json); });
  const fixture::HistoryUpdatePayload payload{fixture::Deleted{5}};
  auto none = bindings::emit_event(*app, payload);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no event registry");

  app->manage(bindings::event_registry_of<fixture::HistoryUpdatePayload>());
  ASSERT_TRUE(bindings::emit_event(*app, payload));
  EXPECT_EQ(heard, std::vector<std::string>{R"({"action":"deleted","id":5})"});

  auto recorded = std::make_shared<bindings::RecordingEventSink>(std::vector<std::string>{"main"});
  app->manage(std::shared_ptr<bindings::EventSink>(recorded));
  ASSERT_TRUE(bindings::emit_event(*app, payload));
  EXPECT_EQ(heard.size(), 1u) << "the managed sink takes the windows' place";
  EXPECT_EQ(recorded->emitted(), (std::vector<bindings::RecordingEventSink::Emitted>{
                                     {"main", "history-update-payload", R"({"action":"deleted","id":5})"}}));
}

}  // namespace
}  // namespace vimse
