/*
 * Runs create_tray against a test app and checks the icon it leaves behind, then drives the
 * connections made at start-up: a history event, the TraySyncHook and mouse clicks on the icon.
 * Menu changes arrive through tasks queued on the app, so run_pending comes between a trigger and
 * its check.
 */
#include "5_desktop/tray/tray_startup.hpp"

#include <fstream>
#include <iterator>

#include "8_startup/startup/main_window.hpp"
#include "5_desktop/tray/product_icon.hpp"
#include "5_desktop/tray/tray_resources.hpp"
#include "tray_fixture.hpp"

namespace vimse::tray::testing {
namespace {

TEST_F(TrayTest, StartUpMakesTheIconAndKeepsItInStep) {
  update_app_settings([](AppSettings& s) { s.show_tray_icon = false; });
  auto main = *app_->create_window({.label = "main", .visible = false});
  create_tray(*app_);
  auto icon = *app_->try_state<shell::ManagedTrayIcon>();
  ASSERT_TRUE(icon);
  EXPECT_FALSE(icon->visible()) << "show_tray_icon is off";
  EXPECT_EQ(icon->tooltip(), "Kvisla 0.3.14");
  // Checked before run_pending, so this image comes from create_tray itself and not from a queued
  // sync; the menu is checked after it.
  ASSERT_TRUE(icon->icon()) << "the idle icon from the start";
  app_->run_pending();
  ASSERT_TRUE(icon->menu()) << "the first sync built the menu";
  const int menus = icon->calls(shell::TrayOp::SetMenu);

  // The language has to change before each trigger, since an apply with an unchanged snapshot
  // leaves the menu alone and would not show that a sync took place.
  set_language("nb");
  app_->emit("history-update-payload", R"({"action":"added"})");
  app_->run_pending();
  EXPECT_EQ(icon->calls(shell::TrayOp::SetMenu), menus + 1) << "a history notice syncs the tray";
  set_language("de");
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

TEST_F(TrayTest, TheStartIconFollowsTheTaskbarsTheme) {
  struct Case {
    const char* what;
    std::uint32_t light;
    const char* image;
  };
  for (const Case& c : {Case{"dark taskbar", 0, "resources/kvisla_idle_white_16.png"},
                        Case{"light taskbar", 1, "resources/kvisla_idle_16.png"}}) {
    registry_ = std::make_shared<platform::MemoryRegistry>();
    platform::ScopedRegistry scoped(registry_);
    light_theme(platform::RegistryValue::dword(c.light));
    build_app(shell::Theme::Light);
    // No run_pending follows, so the comparison sees the image set at creation. The app is built
    // with a light window theme in both cases, and the dark row shows that the registry value 0
    // wins over it.
    create_tray(*app_);
    auto icon = *app_->try_state<shell::ManagedTrayIcon>();
    ASSERT_TRUE(icon && icon->icon()) << c.what;
    auto file = resolve_tray_resource(*app_, c.image);
    ASSERT_TRUE(file) << c.what;
    std::ifstream in(*file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto expected = decode_png_rgba(bytes);
    ASSERT_TRUE(expected) << c.what;
    EXPECT_EQ(icon->icon()->width, expected->width) << c.what;
    EXPECT_TRUE(icon->icon()->rgba == expected->rgba) << c.what;
  }
}

}  // namespace
}  // namespace vimse::tray::testing
