#pragma once
// The framework's tray: an icon in the notification area with an image, a tooltip, a context
// menu and a visibility, and the native menus themselves. Every change is carried out on the main
// thread (at once when called there, else posted to it); each call can be made to fail on command,
// so a test can see that the caller copes. Menu clicks and icon events reach the program's handlers
// on the main thread. Tests read the menu back as a tree of items or as a text dump.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace shell {

class App;

struct TrayImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, rows from the top
  friend bool operator==(const TrayImage&, const TrayImage&) = default;
};

// ---- menus

struct MenuItem {
  enum class Kind : std::uint8_t { Normal, Check, Separator, Submenu };
  Kind kind = Kind::Normal;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;           // Check
  std::vector<MenuItem> children;  // Submenu

  static MenuItem normal(std::string id, std::string label, bool enabled = true);
  static MenuItem check(std::string id, std::string label, bool checked, bool enabled = true);
  static MenuItem separator();
  static MenuItem submenu(std::string id, std::string label, std::vector<MenuItem> children, bool enabled = true);
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The framework's menu calls that a test can make fail.
enum class MenuOp : std::uint8_t { Create, Append, Remove };
struct MenuFaults {
  std::map<MenuOp, std::string> failures;
};

// A native menu: items in order. Creating and changing it goes through calls that can fail.
class Menu {
 public:
  // Fails when the faults say creation fails.
  static base::Result<Menu, std::string> create(std::shared_ptr<const MenuFaults> faults = {});
  // A submenu's children are created with it: the call fails as Append fails.
  base::Result<void, std::string> append(MenuItem item);
  // Removes the first item with the id at the top level; fails when there is none.
  base::Result<void, std::string> remove(std::string_view id);
  const std::vector<MenuItem>& items() const { return items_; }
  const MenuItem* find(std::string_view id) const;  // at any depth
  friend bool operator==(const Menu&, const Menu&) = default;

 private:
  explicit Menu(std::shared_ptr<const MenuFaults> faults) : faults_(std::move(faults)) {}
  std::optional<std::string> failure(MenuOp op) const;
  std::shared_ptr<const MenuFaults> faults_;
  std::vector<MenuItem> items_;
};

// One line an item, children indented by two spaces:
//   [id] "label"             a normal item; " (disabled)" when it is
//   [x] [id] "label"         a check item, checked ("[ ]" unchecked)
//   ---                      a separator
//   > [id] "label"           a submenu, its children below it
std::string menu_tree_text(const std::vector<MenuItem>& items);

// ---- the icon

enum class MouseButton : std::uint8_t { Left, Right, Middle };
enum class ButtonState : std::uint8_t { Down, Up };

struct TrayIconEvent {
  enum class Kind : std::uint8_t { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;  // Click
};

using MenuEventHandler = std::function<void(App&, std::string_view item_id)>;
using TrayIconEventHandler = std::function<void(App&, const TrayIconEvent&)>;

struct TrayIconConfig {
  std::string id = "main";
  std::optional<TrayImage> icon;
  std::string tooltip;
  std::optional<Menu> menu;
  bool menu_on_left_click = true;
  MenuEventHandler on_menu_event;
  TrayIconEventHandler on_icon_event;
};

enum class TrayOp : std::uint8_t { SetIcon, SetMenu, SetTooltip, SetVisible };

class TrayIcon {
 public:
  TrayIcon(App& app, TrayIconConfig config);

  base::Result<void, std::string> set_icon(TrayImage image);
  base::Result<void, std::string> set_menu(Menu menu);
  base::Result<void, std::string> set_tooltip(std::string tooltip);
  base::Result<void, std::string> set_visible(bool visible);

  // What the icon shows now.
  std::optional<TrayImage> icon() const;
  std::optional<Menu> menu() const;
  std::string tooltip() const;
  bool visible() const;
  // Whether the context menu is open (a right-button release opens it; a click closes it).
  bool menu_open() const;
  // How often each call was carried out (failed calls not counted).
  int calls(TrayOp op) const;

  // A click on a menu item: the menu closes and the handler runs on the main thread with the id.
  // False when the open menu has no enabled item with the id.
  bool click_menu_item(std::string_view id);
  // An event of the mouse on the icon; the right button's release opens the menu (as a left
  // click does when the config asks for it), then the handler runs, on the main thread.
  void icon_event(TrayIconEvent event);

  // The menu calls for menus made for this icon; and failures of the icon's own calls.
  std::shared_ptr<const MenuFaults> menu_faults() const;
  void fail(MenuOp op, std::string error);
  void fail(TrayOp op, std::string error);
  void clear_failures();

  const std::string& id() const { return id_; }

 private:
  base::Result<void, std::string> change(TrayOp op, std::function<void()> apply);
  void on_main(std::function<void()> task);

  App& app_;
  const std::string id_;
  const bool menu_on_left_click_;
  const MenuEventHandler on_menu_event_;
  const TrayIconEventHandler on_icon_event_;

  mutable std::mutex mutex_;
  std::optional<TrayImage> icon_;
  std::string tooltip_;
  std::optional<Menu> menu_;
  bool visible_ = true;
  bool menu_open_ = false;
  std::map<TrayOp, int> calls_;
  std::map<TrayOp, std::string> failures_;
  std::shared_ptr<MenuFaults> menu_faults_ = std::make_shared<MenuFaults>();
};

// How the program keeps its tray icon in the managed state.
using ManagedTrayIcon = std::shared_ptr<TrayIcon>;

}  // namespace shell
