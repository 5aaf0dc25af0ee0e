// Events the model manager sends window by window reach the back end's own listeners once.
#include <gtest/gtest.h>

#include "shell/application.hpp"
#include "bindings/shell_event_sink.hpp"

namespace vimse {
namespace {

TEST(ShellEventSink, WindowByWindowEventsReachBackEndListenersOnce) {
  shell::AppConfig config;
  config.serve_pages = false;
  auto app = std::move(shell::AppBuilder().build(config).value());
  for (const char* label : {"main", "overlay"}) {
    shell::WindowConfig window;
    window.label = label;
    window.visible = false;
    ASSERT_TRUE(app->create_window(window));
  }
  std::vector<std::string> heard;
  app->listen("model-download-progress", [&](std::string_view json) { heard.emplace_back(json); });
  ShellEventSink sink(*app);
  for (const auto& label : sink.window_labels()) ASSERT_TRUE(sink.emit_to(label, "model-download-progress", "1"));
  EXPECT_TRUE(heard.empty()) << "a window's event is the pages'";
  sink.notify_back_end("model-download-progress", "1");
  EXPECT_EQ(heard, std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace vimse
