#include "shell/tray.hpp"

#include <fmt/format.h>

#include "shell/application.hpp"

namespace shell {

MenuItem MenuItem::normal(std::string id, std::string label, bool enabled) {
  return MenuItem{Kind::Normal, std::move(id), std::move(label), enabled, false, {}};
}
MenuItem MenuItem::check(std::string id, std::string label, bool checked, bool enabled) {
  return MenuItem{Kind::Check, std::move(id), std::move(label), enabled, checked, {}};
}
MenuItem MenuItem::separator() { return MenuItem{Kind::Separator, {}, {}, true, false, {}}; }
MenuItem MenuItem::submenu(std::string id, std::string label, std::vector<MenuItem> children, bool enabled) {
  return MenuItem{Kind::Submenu, std::move(id), std::move(label), enabled, false, std::move(children)};
}

base::Result<Menu, std::string> Menu::create(std::shared_ptr<const MenuFaults> faults) {
  Menu menu(std::move(faults));
  if (auto failed = menu.failure(MenuOp::Create)) return base::err(*failed);
  return menu;
}

std::optional<std::string> Menu::failure(MenuOp op) const {
  if (!faults_) return std::nullopt;
  auto it = faults_->failures.find(op);
  return it == faults_->failures.end() ? std::nullopt : std::optional<std::string>(it->second);
}

base::Result<void, std::string> Menu::append(MenuItem item) {
  if (auto failed = failure(MenuOp::Append)) return base::err(*failed);
  items_.push_back(std::move(item));
  return {};
}

base::Result<void, std::string> Menu::remove(std::string_view id) {
  if (auto failed = failure(MenuOp::Remove)) return base::err(*failed);
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->kind != MenuItem::Kind::Separator && it->id == id) {
      items_.erase(it);
      return {};
    }
  }
  return base::err(fmt::format("the menu has no item {}", id));
}

namespace {

const MenuItem* find_in(const std::vector<MenuItem>& items, std::string_view id) {
  for (const MenuItem& item : items) {
    if (item.kind != MenuItem::Kind::Separator && item.id == id) return &item;
    if (const MenuItem* found = find_in(item.children, id)) return found;
  }
  return nullptr;
}

void dump(const std::vector<MenuItem>& items, int depth, std::string& out) {
  for (const MenuItem& item : items) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    switch (item.kind) {
      case MenuItem::Kind::Separator: out += "---"; break;
      case MenuItem::Kind::Check: out += item.checked ? "[x] " : "[ ] "; [[fallthrough]];
      case MenuItem::Kind::Normal: out += fmt::format("[{}] \"{}\"", item.id, item.label); break;
      case MenuItem::Kind::Submenu: out += fmt::format("> [{}] \"{}\"", item.id, item.label); break;
    }
    if (item.kind != MenuItem::Kind::Separator && !item.enabled) out += " (disabled)";
    out += '\n';
    if (item.kind == MenuItem::Kind::Submenu) dump(item.children, depth + 1, out);
  }
}

}  // namespace

const MenuItem* Menu::find(std::string_view id) const { return find_in(items_, id); }

std::string menu_tree_text(const std::vector<MenuItem>& items) {
  std::string out;
  dump(items, 0, out);
  return out;
}

TrayIcon::TrayIcon(App& app, TrayIconConfig config)
    : app_(app),
      id_(std::move(config.id)),
      menu_on_left_click_(config.menu_on_left_click),
      on_menu_event_(std::move(config.on_menu_event)),
      on_icon_event_(std::move(config.on_icon_event)),
      icon_(std::move(config.icon)),
      tooltip_(std::move(config.tooltip)),
      menu_(std::move(config.menu)) {}

void TrayIcon::on_main(std::function<void()> task) {
  if (app_.on_main_thread()) {
    task();
    return;
  }
  (void)app_.post(std::move(task));
}

base::Result<void, std::string> TrayIcon::change(TrayOp op, std::function<void()> apply) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = failures_.find(op); it != failures_.end()) return base::err(it->second);
  }
  auto run = [this, op, apply = std::move(apply)] {
    std::lock_guard lock(mutex_);
    apply();
    ++calls_[op];
  };
  if (app_.on_main_thread()) {
    run();
    return {};
  }
  return app_.post(std::move(run));
}

base::Result<void, std::string> TrayIcon::set_icon(TrayImage image) {
  return change(TrayOp::SetIcon, [this, image = std::move(image)]() mutable { icon_ = std::move(image); });
}
base::Result<void, std::string> TrayIcon::set_menu(Menu menu) {
  return change(TrayOp::SetMenu, [this, menu = std::move(menu)]() mutable { menu_ = std::move(menu); });
}
base::Result<void, std::string> TrayIcon::set_tooltip(std::string tooltip) {
  return change(TrayOp::SetTooltip, [this, tooltip = std::move(tooltip)]() mutable { tooltip_ = std::move(tooltip); });
}
base::Result<void, std::string> TrayIcon::set_visible(bool visible) {
  return change(TrayOp::SetVisible, [this, visible] { visible_ = visible; });
}

std::optional<TrayImage> TrayIcon::icon() const {
  std::lock_guard lock(mutex_);
  return icon_;
}
std::optional<Menu> TrayIcon::menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}
std::string TrayIcon::tooltip() const {
  std::lock_guard lock(mutex_);
  return tooltip_;
}
bool TrayIcon::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}
bool TrayIcon::menu_open() const {
  std::lock_guard lock(mutex_);
  return menu_open_;
}
int TrayIcon::calls(TrayOp op) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

bool TrayIcon::click_menu_item(std::string_view id) {
  {
    std::lock_guard lock(mutex_);
    if (!menu_open_ || !menu_) return false;
    const MenuItem* item = menu_->find(id);
    if (item == nullptr || !item->enabled || item->kind == MenuItem::Kind::Submenu) return false;
    menu_open_ = false;
  }
  on_main([this, id = std::string(id)] {
    if (on_menu_event_) on_menu_event_(app_, id);
  });
  return true;
}

void TrayIcon::icon_event(TrayIconEvent event) {
  const bool release = event.kind == TrayIconEvent::Kind::Click && event.state == ButtonState::Up;
  {
    std::lock_guard lock(mutex_);
    if (release && (event.button == MouseButton::Right || (event.button == MouseButton::Left && menu_on_left_click_)))
      menu_open_ = menu_.has_value() && visible_;
    else if (event.kind == TrayIconEvent::Kind::Click)
      menu_open_ = false;
  }
  on_main([this, event] {
    if (on_icon_event_) on_icon_event_(app_, event);
  });
}

std::shared_ptr<const MenuFaults> TrayIcon::menu_faults() const {
  std::lock_guard lock(mutex_);
  return menu_faults_;
}
void TrayIcon::fail(MenuOp op, std::string error) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<MenuFaults>(*menu_faults_);
  next->failures[op] = std::move(error);
  menu_faults_ = std::move(next);
}
void TrayIcon::fail(TrayOp op, std::string error) {
  std::lock_guard lock(mutex_);
  failures_[op] = std::move(error);
}
void TrayIcon::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
  menu_faults_ = std::make_shared<MenuFaults>();
}

}  // namespace shell
