#include "shell/tray.hpp"

#include <gtest/gtest.h>

#include <future>

#include "shell/application.hpp"
#include "shell/button_dialog.hpp"
#include "base/thread.hpp"

namespace shell {
namespace {

std::unique_ptr<App> make_app() {
  AppConfig config;
  config.serve_pages = false;
  auto app = std::move(*AppBuilder().build(std::move(config)));
  app->run_pending();  // the test's thread is the main thread
  return app;
}

TEST(Menu, ATreeOfItemsItsDumpAndRemoval) {
  auto menu = *Menu::create();
  ASSERT_TRUE(menu.append(MenuItem::normal("a", "Alpha", false)));
  ASSERT_TRUE(menu.append(MenuItem::separator()));
  ASSERT_TRUE(menu.append(MenuItem::submenu(
      "s", "Sub", {MenuItem::check("c1", "One", true), MenuItem::separator(), MenuItem::check("c2", "Two", false)})));
  ASSERT_TRUE(menu.append(MenuItem::normal("b", "Beta")));
  EXPECT_EQ(menu_tree_text(menu.items()), R"([a] "Alpha" (disabled)
---
> [s] "Sub"
  [x] [c1] "One"
  ---
  [ ] [c2] "Two"
[b] "Beta"
)");
  ASSERT_NE(menu.find("c2"), nullptr);
  ASSERT_TRUE(menu.remove("b"));
  EXPECT_FALSE(menu.remove("b"));
  EXPECT_FALSE(menu.remove("c1")) << "removal is at the top level";
  EXPECT_EQ(menu.items().size(), 3u);

  auto faults = std::make_shared<MenuFaults>();
  faults->failures[MenuOp::Append] = "no more items";
  auto failing = *Menu::create(faults);
  EXPECT_EQ(failing.append(MenuItem::normal("x", "X")).error(), "no more items");
  faults->failures[MenuOp::Create] = "no menus";
  EXPECT_EQ(Menu::create(faults).error(), "no menus");
}

TEST(TrayIcon, ChangesRunOnTheMainThreadAndFailOnCommand) {
  auto app = make_app();
  TrayIcon icon(*app, TrayIconConfig{});
  auto other = base::spawn_thread("tray-caller", 0, [&] { ASSERT_TRUE(icon.set_tooltip("from a worker")); });
  other->join();
  EXPECT_EQ(icon.tooltip(), "") << "not before the main thread ran it";
  EXPECT_EQ(app->run_pending(), 1u);
  EXPECT_EQ(icon.tooltip(), "from a worker");

  ASSERT_TRUE(icon.set_visible(false));
  EXPECT_FALSE(icon.visible());
  icon.fail(TrayOp::SetIcon, "no icon");
  EXPECT_EQ(icon.set_icon(TrayImage{1, 1, {0, 0, 0, 0}}).error(), "no icon");
  EXPECT_EQ(icon.calls(TrayOp::SetIcon), 0);
  EXPECT_EQ(icon.calls(TrayOp::SetVisible), 1);
}

TEST(TrayIcon, TheRightReleaseOpensTheMenuAndClicksReachTheHandlers) {
  auto app = make_app();
  std::vector<std::string> seen;
  TrayIconConfig config;
  config.menu_on_left_click = false;
  config.on_menu_event = [&](App&, std::string_view id) { seen.push_back("menu " + std::string(id)); };
  config.on_icon_event = [&](App&, const TrayIconEvent& e) {
    seen.push_back(e.kind == TrayIconEvent::Kind::DoubleClick ? "double" : "click");
  };
  TrayIcon icon(*app, std::move(config));
  auto menu = *Menu::create();
  ASSERT_TRUE(menu.append(MenuItem::normal("quit", "Quit")));
  ASSERT_TRUE(menu.append(MenuItem::normal("off", "Off", false)));
  ASSERT_TRUE(icon.set_menu(menu));

  EXPECT_FALSE(icon.click_menu_item("quit")) << "the menu is closed";
  icon.icon_event({TrayIconEvent::Kind::Click, MouseButton::Left, ButtonState::Up});
  EXPECT_FALSE(icon.menu_open()) << "no menu on a left click";
  icon.icon_event({TrayIconEvent::Kind::Click, MouseButton::Right, ButtonState::Up});
  EXPECT_TRUE(icon.menu_open());
  EXPECT_FALSE(icon.click_menu_item("off")) << "disabled";
  EXPECT_TRUE(icon.click_menu_item("quit"));
  EXPECT_FALSE(icon.menu_open());
  icon.icon_event({TrayIconEvent::Kind::DoubleClick, MouseButton::Left, ButtonState::Up});
  EXPECT_EQ(seen, (std::vector<std::string>{"click", "click", "menu quit", "double"}));
}

TEST(ButtonDialogs, AnsweredOnAWorkerThreadWithTheScriptedButton) {
  auto app = make_app();
  auto dialogs = std::make_shared<ScriptedButtonDialogs>();
  app->manage(std::shared_ptr<ButtonDialogService>(dialogs));
  std::vector<DialogAnswer> answers;
  std::mutex mutex;
  std::size_t asked = 0;
  for (DialogAnswer scripted : {DialogAnswer::First, DialogAnswer::Second, DialogAnswer::Closed}) {
    dialogs->set_answer(scripted);
    ASSERT_TRUE(show_button_dialog(*app, {"Kvisla", "Quit?", "Yes", "No"}, [&](DialogAnswer a) {
      EXPECT_FALSE(app->on_main_thread());
      std::lock_guard lock(mutex);
      answers.push_back(a);
    }));
    dialogs->wait_settled(++asked);
  }
  EXPECT_EQ(answers, (std::vector<DialogAnswer>{DialogAnswer::First, DialogAnswer::Second, DialogAnswer::Closed}));
  EXPECT_EQ(dialogs->shown().back(), (ButtonDialog{"Kvisla", "Quit?", "Yes", "No"}));

  // Without a service a question counts as closed.
  auto plain = make_app();
  std::promise<DialogAnswer> answer;
  ASSERT_TRUE(show_button_dialog(*plain, {"t", "m", "a", "b"}, [&](DialogAnswer a) { answer.set_value(a); }));
  EXPECT_EQ(answer.get_future().get(), DialogAnswer::Closed);
}

}  // namespace
}  // namespace shell
