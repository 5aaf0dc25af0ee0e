/*
 * Checks the application object without a page server: managed state and plugin setup at build
 * time, then the task loop, then windows and their events. Each test fills an AppBuilder, turns it
 * into an App and drives that on the test's own thread, either with run(), which returns the exit
 * code or the setup error, or with run_pending(), which handles what is queued and comes back.
 * What a test wants to observe is collected by callbacks into local variables captured by
 * reference, so these are declared before the App and outlive it.
 */
#include "shell/application.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "shell/services.hpp"

namespace shell {
namespace {

std::unique_ptr<App> build(AppBuilder& builder) {
  AppConfig config;
  config.serve_pages = false;
  auto app = builder.build(std::move(config));
  EXPECT_TRUE(app.has_value()) << (app ? "" : app.error());
  return std::move(*app);
}

struct Counter {
  int value = 0;
};

// The builder's Counter{1} is in place before the plugin's setup runs, so manage() there returns
// false and leaves the 1 alone. A type nobody managed gives a null pointer from try_state.
TEST(AppState, TheFirstValueOfATypeStays) {
  AppBuilder builder;
  builder.manage(Counter{1});
  Plugin plugin{"counter", [](App& app) -> base::Result<void, std::string> {
                  EXPECT_FALSE(app.manage(Counter{2}));
                  return {};
                },
                {}};
  builder.plugin(plugin);
  auto app = build(builder);
  EXPECT_EQ(app->state<Counter>().value, 1);
  EXPECT_EQ(app->try_state<std::string>(), nullptr);
}

// Setup stops at the first error: "b" records itself and fails, so "c" is never reached and the
// order ends at two names.
TEST(AppState, PluginsRunInOrderAndAFailureNamesThePlugin) {
  std::vector<std::string> order;
  AppBuilder builder;
  for (std::string name : {"a", "b", "c"}) {
    builder.plugin(Plugin{name,
                          [&order, name](App&) -> base::Result<void, std::string> {
                            order.push_back(name);
                            if (name == "b") return base::err(std::string("no luck"));
                            return {};
                          },
                          {}});
  }
  AppConfig config;
  config.serve_pages = false;
  auto app = builder.build(config);
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "plugin b failed to set up: no luck");
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
}

TEST(AppState, APluginsServiceGivesWayToOneManagedBefore) {
  auto recording = std::make_shared<RecordingDialogs>();
  AppBuilder builder;
  // The type is spelled out because state is found by its type. Deduced, it would be a pointer to
  // RecordingDialogs, and a lookup of DialogService would not meet it.
  builder.manage<std::shared_ptr<DialogService>>(recording);
  builder.plugin(plugins::dialog());
  auto app = build(builder);
  EXPECT_EQ(service<DialogService>(*app), recording);
}

TEST(AppLoop, SetupRunsFirstQueuedTasksDrainAndLaterPostsAreRefused) {
  std::vector<std::string> seen;
  AppBuilder builder;
  builder.setup([&seen](App& app) -> base::Result<void, std::string> {
    seen.push_back("setup");
    // The first task asks for exit code 7 while a second one is already queued. That second task
    // still runs before run() returns, and a post after the return gives false.
    EXPECT_TRUE(app.post([&seen, &app] {
      seen.push_back("task");
      app.request_exit(7);
      EXPECT_TRUE(app.exit_requested());
    }));
    EXPECT_TRUE(app.post([&seen] { seen.push_back("queued before the exit"); }));
    return {};
  });
  auto app = build(builder);
  auto code = app->run();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"setup", "task", "queued before the exit"}));
  EXPECT_FALSE(app->post([] {}));
}

TEST(AppLoop, ASetupErrorIsTheRunsError) {
  AppBuilder builder;
  builder.setup([](App&) -> base::Result<void, std::string> { return base::err(std::string("no window")); });
  auto app = build(builder);
  auto code = app->run();
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error(), "no window");
}

TEST(AppLoop, PostFromAnotherThreadRunsOnTheLoopsThread) {
  AppBuilder builder;
  auto app = build(builder);
  std::thread::id ran_on;
  std::thread poster([&] {
    EXPECT_TRUE(app->post([&] {
      ran_on = std::this_thread::get_id();
      app->request_exit(0);
    }));
  });
  // Joining first means the task is queued, not run, before the loop starts. Its request_exit(0)
  // is what lets run() come back.
  poster.join();
  ASSERT_TRUE(app->run());
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(AppWindows, LabelsAreUniqueAndACloseThatIsNotPreventedDestroysTheWindow) {
  std::vector<WindowEvent::Kind> events;
  bool prevent = true;
  AppBuilder builder;
  builder.on_window_event([&](App&, Window&, WindowEvent& e) {
    events.push_back(e.kind);
    if (e.kind == WindowEvent::Kind::CloseRequested && prevent) e.prevent_close();
  });
  auto app = build(builder);
  ASSERT_TRUE(app->create_window({.label = "main"}));
  EXPECT_FALSE(app->create_window({.label = "main"}));

  // `prevent` is still true, so this request adds one CloseRequested and the window stays. The
  // second request adds CloseRequested and then Destroyed, which makes three events in total.
  app->window("main")->request_close();
  app->run_pending();
  EXPECT_NE(app->window("main"), nullptr);

  prevent = false;
  app->window("main")->request_close();
  app->run_pending();
  EXPECT_EQ(app->window("main"), nullptr);
  EXPECT_EQ(events, (std::vector<WindowEvent::Kind>{WindowEvent::Kind::CloseRequested, WindowEvent::Kind::CloseRequested,
                                                    WindowEvent::Kind::Destroyed}));
}

TEST(AppWindows, ShowTakesTheForegroundAndAQuietShowDoesNot) {
  AppBuilder builder;
  auto app = build(builder);
  auto main = *app->create_window({.label = "main", .visible = false});
  auto pill = *app->create_window({.label = "pill", .visible = false});
  // Puts another program's window in front, so the quiet show has a foreground it could wrongly
  // take.
  const NativeHandle other = app->simulate_foreign_foreground();

  ASSERT_TRUE(pill->show_without_activating());
  EXPECT_TRUE(*pill->is_visible());
  EXPECT_EQ(app->foreground_window(), other);

  ASSERT_TRUE(main->show());
  EXPECT_TRUE(main->is_focused());
  ASSERT_TRUE(main->minimize());
  EXPECT_TRUE(*main->is_visible()) << "a minimised window still counts as visible";
  EXPECT_FALSE(main->is_focused());

  // Makes the hide operation report this text, to show that the window passes a platform error on
  // to its caller.
  main->fail(WindowOp::Hide, "refused");
  EXPECT_EQ(main->hide().error(), "refused");
}

}  // namespace
}  // namespace shell
