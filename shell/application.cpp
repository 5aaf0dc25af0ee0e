#include "shell/application.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/core.h>

#include "platform/child_process.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "shell/page_server.hpp"
#include "base/process.hpp"
#include "shell/services.hpp"
#include "shell/app_path_commands.hpp"
#include "shell/page_commands.hpp"
#include "shell/window_commands.hpp"

namespace shell {

namespace {
constexpr std::string_view kApplicationLogTarget = "shell";
}

std::string_view theme_name(Theme theme) { return theme == Theme::Dark ? "Dark" : "Light"; }

// ---- windows

Window::Window(App* app, WindowConfig config, NativeHandle handle)
    : app_(app), config_(std::move(config)), handle_(handle) {}

std::optional<std::string> Window::failure(WindowOp op) const {
  if (destroyed_) return std::string("the window has been destroyed");
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

base::Result<void, std::string> Window::change(WindowOp op, const std::function<void()>& apply) {
  std::optional<NativeHandle> before, after;
  {
    std::lock_guard lock(app_->state_mutex_);
    if (auto e = failure(op)) return base::err(*e);
    before = app_->foreground_;
    apply();
    after = app_->foreground_;
  }
  if (before != after) app_->announce_foreground(before, after);
  return {};
}

base::Result<void, std::string> Window::show() {
  return change(WindowOp::Show, [this] {
    if (!visible_) {
      visible_ = true;
      app_->foreground_ = handle_;
    }
  });
}

base::Result<void, std::string> Window::show_without_activating() {
  return change(WindowOp::Show, [this] { visible_ = true; });
}

base::Result<void, std::string> Window::hide() {
  return change(WindowOp::Hide, [this] {
    visible_ = false;
    if (app_->foreground_ == handle_) app_->foreground_.reset();
  });
}

base::Result<void, std::string> Window::minimize() {
  return change(WindowOp::Minimize, [this] {
    minimized_ = true;
    if (app_->foreground_ == handle_) app_->foreground_.reset();
  });
}

base::Result<void, std::string> Window::unminimize() {
  return change(WindowOp::Unminimize, [this] { minimized_ = false; });
}

base::Result<void, std::string> Window::set_focus() {
  return change(WindowOp::Focus, [this] { app_->foreground_ = handle_; });
}

base::Result<bool, std::string> Window::is_visible() const {
  std::lock_guard lock(app_->state_mutex_);
  if (auto e = failure(WindowOp::IsVisible)) return base::err(*e);
  return visible_;
}

bool Window::is_minimized() const {
  std::lock_guard lock(app_->state_mutex_);
  return minimized_;
}

bool Window::is_focused() const {
  std::lock_guard lock(app_->state_mutex_);
  return !destroyed_ && app_->foreground_ == handle_;
}

base::Result<PhysicalSize, std::string> Window::inner_size() const {
  std::lock_guard lock(app_->state_mutex_);
  if (auto e = failure(WindowOp::InnerSize)) return base::err(*e);
  double scale = app_->config_.primary_monitor ? app_->config_.primary_monitor->scale : 1.0;
  return PhysicalSize{static_cast<std::uint32_t>(config_.inner_size.width * scale + 0.5),
                      static_cast<std::uint32_t>(config_.inner_size.height * scale + 0.5)};
}

base::Result<NativeHandle, std::string> Window::native_handle() const {
  std::lock_guard lock(app_->state_mutex_);
  if (auto e = failure(WindowOp::NativeHandle)) return base::err(*e);
  return handle_;
}

base::Result<void, std::string> Window::request_user_attention(AttentionKind kind) {
  std::lock_guard lock(app_->state_mutex_);
  if (auto e = failure(WindowOp::Attention)) return base::err(*e);
  attention_.push_back(kind);
  return {};
}

base::Result<Theme, std::string> Window::theme() const {
  std::lock_guard lock(app_->state_mutex_);
  if (destroyed_) return base::err(std::string("the window has been destroyed"));
  return explicit_theme_.value_or(app_->theme_);
}

base::Result<void, std::string> Window::set_theme(std::optional<Theme> theme) {
  std::lock_guard lock(app_->state_mutex_);
  if (auto e = failure(WindowOp::SetTheme)) return base::err(*e);
  if (destroyed_) return base::err(std::string("the window has been destroyed"));
  explicit_theme_ = theme;
  return {};
}

std::optional<Theme> Window::explicit_theme() const {
  std::lock_guard lock(app_->state_mutex_);
  return explicit_theme_;
}

void Window::request_close() {
  auto self = app_->window(label());
  if (!self) return;
  (void)app_->post([app = app_, self] {
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    app->deliver_window_event(self, event);
  });
}

std::vector<AttentionKind> Window::attention_requests() const {
  std::lock_guard lock(app_->state_mutex_);
  return attention_;
}

void Window::fail(WindowOp op, std::string error) {
  std::lock_guard lock(app_->state_mutex_);
  failures_[op] = std::move(error);
}

void Window::clear_failures() {
  std::lock_guard lock(app_->state_mutex_);
  failures_.clear();
}

// ---- the application

App::App(AppConfig config) : config_(std::move(config)), theme_(config_.system_theme) {
  auto [tx, rx] = base::make_channel<std::function<void()>>();
  tasks_tx_ = std::move(tx);
  tasks_rx_ = std::move(rx);
  main_thread_.store(std::this_thread::get_id());
  start_command_bridge();
}

App::~App() {
  // Calls already queued still run; then no answer reaches a page any more.
  stop_command_bridge();
  // The managed values go first (their threads may still call into the application, emit to the
  // pages or use the windows), then the page server with its streams.
  std::map<std::type_index, std::shared_ptr<void>> managed;
  {
    std::lock_guard lock(managed_mutex_);
    managed.swap(managed_);
  }
  managed.clear();
  server_.reset();
}

base::Result<std::shared_ptr<Window>, std::string> App::create_window(WindowConfig config) {
  std::shared_ptr<Window> window;
  {
    std::lock_guard lock(state_mutex_);
    if (windows_.contains(config.label))
      return base::err(fmt::format("a window with the label `{}` already exists", config.label));
    const bool visible = config.visible;
    std::string label = config.label;
    window = std::make_shared<Window>(this, std::move(config), next_handle_++);
    windows_.emplace(std::move(label), window);
    if (visible) {
      window->visible_ = true;
      foreground_ = window->handle_;
    }
  }
  return window;
}

std::shared_ptr<Window> App::window(std::string_view label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> App::window_labels() const {
  std::lock_guard lock(state_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

std::optional<NativeHandle> App::foreground_window() const {
  std::lock_guard lock(state_mutex_);
  return foreground_;
}

bool App::set_foreground_window(NativeHandle handle) {
  std::optional<NativeHandle> before;
  {
    std::lock_guard lock(state_mutex_);
    if (handle == 0 || handle >= next_handle_) return false;
    before = foreground_;
    foreground_ = handle;
  }
  if (before != handle) announce_foreground(before, handle);
  return true;
}

NativeHandle App::simulate_foreign_foreground() {
  std::optional<NativeHandle> before;
  NativeHandle handle;
  {
    std::lock_guard lock(state_mutex_);
    before = foreground_;
    handle = next_handle_++;
    foreground_ = handle;
  }
  announce_foreground(before, handle);
  return handle;
}

void App::announce_foreground(std::optional<NativeHandle> before, std::optional<NativeHandle> after) {
  std::optional<std::string> lost, gained;
  {
    std::lock_guard lock(state_mutex_);
    for (const auto& [label, w] : windows_) {
      if (before && w->handle_ == *before) lost = label;
      if (after && w->handle_ == *after) gained = label;
    }
  }
  if (!server_) return;
  if (lost) server_->emit(*lost, kBlurEvent, "false");
  if (gained) server_->emit(*gained, kFocusEvent, "true");
}

void App::simulate_theme_change(Theme theme) {
  std::vector<std::shared_ptr<Window>> windows;
  {
    std::lock_guard lock(state_mutex_);
    theme_ = theme;
    for (const auto& [_, w] : windows_) windows.push_back(w);
  }
  for (auto& w : windows) {
    (void)post([this, w, theme] {
      WindowEvent event;
      event.kind = WindowEvent::Kind::ThemeChanged;
      event.theme = theme;
      deliver_window_event(w, event);
    });
  }
}

void App::deliver_window_event(const std::shared_ptr<Window>& window, WindowEvent event) {
  {
    std::lock_guard lock(state_mutex_);
    if (window->destroyed_) return;
  }
  if (window_handler_) window_handler_(*this, *window, event);
  if (event.kind == WindowEvent::Kind::CloseRequested && !event.close_prevented) destroy_window(window);
}

void App::destroy_window(const std::shared_ptr<Window>& window) {
  {
    std::lock_guard lock(state_mutex_);
    if (window->destroyed_) return;
    window->destroyed_ = true;
    window->visible_ = false;
    if (foreground_ == window->handle_) foreground_.reset();
    windows_.erase(window->label());
  }
  WindowEvent destroyed;
  destroyed.kind = WindowEvent::Kind::Destroyed;
  if (window_handler_) window_handler_(*this, *window, destroyed);
}

// ---- events

void App::call_listeners(std::string_view event, std::string_view json) {
  std::vector<std::shared_ptr<std::function<void(std::string_view)>>> handlers;
  {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& [_, entry] : listeners_)
      if (entry.first == event) handlers.push_back(entry.second);
  }
  for (const auto& h : handlers) (*h)(json);
}

void App::emit(std::string_view event, std::string_view json) {
  if (server_) server_->emit(std::nullopt, event, json);
  call_listeners(event, json);
}

base::Result<void, std::string> App::emit_to(std::string_view label, std::string_view event, std::string_view json) {
  if (!window(label)) return base::err(fmt::format("no window with the label `{}`", label));
  if (server_) server_->emit(label, event, json);
  return {};
}

ListenerId App::listen(std::string event, std::function<void(std::string_view json)> handler) {
  std::lock_guard lock(listeners_mutex_);
  ListenerId id = next_listener_++;
  listeners_.emplace(id, std::make_pair(std::move(event), std::make_shared<std::function<void(std::string_view)>>(
                                                              std::move(handler))));
  return id;
}

void App::unlisten(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

// ---- the event loop

base::Result<void, std::string> App::post(std::function<void()> task) {
  std::lock_guard lock(post_mutex_);
  if (exiting_.load()) return base::err(std::string("the event loop has ended"));
  if (!tasks_tx_.send(std::move(task))) return base::err(std::string("the event loop has ended"));
  return {};
}

void App::request_exit(int code) {
  std::lock_guard lock(post_mutex_);
  if (exiting_.exchange(true)) return;
  exit_code_.store(code);
  // Tasks already queued still run; the loop ends once they are done.
  tasks_tx_ = {};
}

void App::request_restart() {
  restart_.store(true);
  request_exit(0);
}

base::Result<int, std::string> App::run() {
  main_thread_.store(std::this_thread::get_id());
  if (setup_) {
    auto ready = setup_(*this);
    // Command calls that arrived during the setup step run now that its managed state is there.
    open_command_bridge();
    if (!ready) return base::err(std::move(ready).error());
  }
  while (auto task = tasks_rx_.recv()) {
    try {
      (*task)();
    } catch (...) {
      // A failing task must not end the loop that owns the windows.
      base::report_panic(std::current_exception());
    }
  }
  return exit_code_.load();
}

std::size_t App::run_pending() {
  main_thread_.store(std::this_thread::get_id());
  std::size_t n = 0;
  while (true) {
    auto task = tasks_rx_.try_recv();
    if (!task) break;
    (*task)();
    ++n;
  }
  return n;
}

bool App::on_main_thread() const { return main_thread_.load() == std::this_thread::get_id(); }

void App::at_shutdown(std::function<void()> hook) {
  std::lock_guard lock(shutdown_mutex_);
  shutdown_hooks_.push_back(std::move(hook));
}

void App::shutdown() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(shutdown_mutex_);
    if (shut_down_) return;
    shut_down_ = true;
    hooks.swap(shutdown_hooks_);
  }
  if (server_) server_->stop();
  // No call runs on past this point: what the hooks end, no command is still using.
  close_request_lanes();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
}

std::optional<std::string> App::window_address(std::string_view label) const {
  auto w = window(label);
  if (!server_ || !w) return std::nullopt;
  return server_->entry_address(label, w->config().url);
}

std::string App::init_script() const {
  std::string out;
  for (const auto& s : init_scripts_) {
    out += s;
    if (!s.empty() && s.back() != '\n') out += '\n';
  }
  return out;
}

// ---- the builder

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  window_handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

base::Result<std::unique_ptr<App>, std::string> AppBuilder::build(AppConfig config) {
  std::unique_ptr<App> app(new App(std::move(config)));
  app->setup_ = std::move(setup_);
  if (!app->setup_) app->open_command_bridge();  // nothing to wait for
  app->window_handler_ = std::move(window_handler_);
  app->invoke_handler_ = std::move(invoke_handler_);
  for (auto& m : managed_) m(*app);
  managed_.clear();
  // The window module's commands are the framework's own, there before any plugin.
  add_window_commands(*app);
  add_app_commands(*app);
  add_path_commands(*app);

  for (auto& p : plugins_) {
    if (p.setup) {
      auto ready = p.setup(*app);
      if (!ready) return base::err(fmt::format("plugin {} failed to set up: {}", p.name, ready.error()));
    }
    if (!p.init_script.empty()) app->init_scripts_.push_back(p.init_script);
  }

  if (app->config_.serve_pages) {
    App* raw = app.get();
    PageServerOptions options;
    options.assets = raw->config_.assets;
    options.content_security_policy = raw->config_.content_security_policy;
    options.init_script = [raw] { return raw->init_script(); };
    options.invoke = [raw](InvokeMessage message) { return raw->invoke(std::move(message)); };
    options.invoke_async = [raw](InvokeMessage message, std::function<void(InvokeOutcome)> done) {
      raw->invoke_async(std::move(message), std::move(done));
    };
    options.window_exists = [raw](std::string_view label) { return raw->window(label) != nullptr; };
    options.page_emit = [raw](PageEmit message) -> base::Result<void, std::string> {
      const auto& allowed = raw->config_.page_events;
      if (std::find(allowed.begin(), allowed.end(), message.event) == allowed.end())
        return base::err(fmt::format("pages may not emit `{}`", message.event));
      if (!message.target) {
        raw->emit(message.event, message.payload_json);
        return {};
      }
      return raw->emit_to(*message.target, message.event, message.payload_json);
    };
    options.secret = raw->config_.page_secret;
    options.file_folders = [raw] { return raw->file_folders(); };
    options.file_hidden = [raw](const std::filesystem::path& canonical) { return raw->path_hidden(canonical); };
    if (raw->config_.test_routes)
      options.test_routes = [raw](const TestRouteRequest& request) { return raw->config_.test_routes(*raw, request); };
    auto server = PageServer::start(std::move(options));
    if (!server) return base::err(fmt::format("the page server did not start: {}", server.error()));
    app->server_ = std::move(*server);
    base::log::debug(kApplicationLogTarget, "page server on {}", app->server_->origin());
  }
  return app;
}


void App::allow_file_folder(std::filesystem::path folder) {
  std::lock_guard lock(file_folders_mutex_);
  if (std::find(file_folders_.begin(), file_folders_.end(), folder) == file_folders_.end())
    file_folders_.push_back(std::move(folder));
}

std::vector<std::filesystem::path> App::file_folders() const {
  std::lock_guard lock(file_folders_mutex_);
  return file_folders_;
}

void App::set_path_owner_rule(std::function<bool(const std::filesystem::path&)> hides) {
  std::lock_guard lock(file_folders_mutex_);
  path_owner_rule_ = std::make_shared<const std::function<bool(const std::filesystem::path&)>>(std::move(hides));
}

bool App::path_hidden(const std::filesystem::path& canonical) const {
  std::shared_ptr<const std::function<bool(const std::filesystem::path&)>> rule;
  {
    std::lock_guard lock(file_folders_mutex_);
    rule = path_owner_rule_;
  }
  // Asked outside the lock: the rule reads the disk and the history.
  return rule && *rule && (*rule)(canonical);
}

std::string restart_process() {
  std::vector<std::string> args = base::process_arguments();
  if (args.empty()) return "the command line of this process cannot be read";
  return platform::replace_process("/proc/self/exe", args).message();
}

}  // namespace shell
