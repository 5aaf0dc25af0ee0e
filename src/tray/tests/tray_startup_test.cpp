/*
 * Follows one tray from its creation through syncs to mouse clicks. What create_tray does at once
 * is checked before the first run_pending; menu rebuilds and click effects are checked after one.
 */
#include "tray/tray_startup.hpp"

#include "startup/main_window.hpp"
#include "tray_fixture.hpp"

namespace vimse::tray::testing {
namespace {

TEST_F(TrayTest, StartUpMakesTheIconAndKeepsItInStep) {
  // Stored before the tray is created, so the icon has to start hidden.
  update_app_settings([](AppSettings& s) { s.show_tray_icon = false; });
  auto main = *app_->create_window({.label = "main", .visible = false});
  create_tray(*app_);
  auto icon = *app_->try_state<shell::ManagedTrayIcon>();
  ASSERT_TRUE(icon);
  EXPECT_FALSE(icon->visible()) << "show_tray_icon is off";
  EXPECT_EQ(icon->tooltip(), "Kvisla 0.3.14");
  ASSERT_TRUE(icon->icon()) << "the idle icon from the start";
  app_->run_pending();
  ASSERT_TRUE(icon->menu()) << "the first sync built the menu";
  // The baseline for the next check: one history notice must add exactly one SetMenu call.
  const int menus = icon->calls(shell::TrayOp::SetMenu);

  set_language("nb");
  app_->emit("history-update-payload", R"({"action":"added"})");
  app_->run_pending();
  EXPECT_EQ(icon->calls(shell::TrayOp::SetMenu), menus + 1) << "a history notice syncs the tray";
  set_language("de");
  // "Beenden" can only come from a menu built after the switch to German, which proves that the
  // hook caused a rebuild.
  app_->try_state<TraySyncHook>()->sync(*app_);
  app_->run_pending();
  EXPECT_NE(shell::menu_tree_text(icon->menu()->items()).find("Beenden"), std::string::npos) << "and a theme change";

  set_tray_icon_visible(*app_, true);
  icon->icon_event({shell::TrayIconEvent::Kind::Click, shell::MouseButton::Right, shell::ButtonState::Up});
  app_->run_pending();
  EXPECT_FALSE(*main->is_visible()) << "the right button opens the menu only";
  EXPECT_TRUE(icon->menu_open());
  icon->icon_event({shell::TrayIconEvent::Kind::Click, shell::MouseButton::Left, shell::ButtonState::Up});
  app_->run_pending();
  EXPECT_TRUE(*main->is_visible());
  EXPECT_FALSE(icon->menu_open());
}

}  // namespace
}  // namespace vimse::tray::testing
