#pragma once
// The desktop framework's application: managed state keyed by type, windows by label, events to
// the pages and to back-end listeners, the command bridge, plugins set up in order, and the event
// loop that owns the main thread.
//
//   AppBuilder builder;
//   builder.plugin(plugins::dialog()).manage(CliArgs{...}).setup(setup_app).on_window_event(handler);
//   auto app = builder.build(config);   // plugins run their set-up here, the page server starts
//   int code = app.value()->run();      // the setup hook, then tasks until an exit is requested
//
// The windows are the framework's model of them (visibility, focus, size, theme); their pages are
// served by the page server (page_server.hpp) and shown in whatever browser opens the window's
// address. Every window operation may be called from any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "shell/runtime_authority.hpp"
#include "base/thread.hpp"

namespace shell {

class App;
class PageServer;
class Window;

enum class Theme : std::uint8_t { Light, Dark };
// "Light" / "Dark".
std::string_view theme_name(Theme theme);

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};
struct Rgba {
  std::uint8_t r = 0xFF, g = 0xFF, b = 0xFF, a = 0xFF;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A monitor in physical pixels, with its work area (the screen less the task bar) and the scale
// factor between logical and physical pixels.
struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale = 1.0;
};

struct WindowConfig {
  std::string label;
  std::string url = "/";  // the page path within the embedded pages
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;  // none: placed by the framework
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool visible = true;
  Rgba background;
  std::optional<std::filesystem::path> data_directory;  // the web view's browser data
};

enum class AttentionKind : std::uint8_t { Informational, Critical };

// A window's native handle: a number that stays unique for the life of the process.
using NativeHandle = std::uint64_t;

// What a window's page hears when its window gains or loses the foreground (payload true/false).
inline constexpr std::string_view kFocusEvent = "window://focus";
inline constexpr std::string_view kBlurEvent = "window://blur";

// What the window-event handler sees, on the main thread.
struct WindowEvent {
  enum class Kind : std::uint8_t { CloseRequested, ThemeChanged, Destroyed };
  Kind kind = Kind::CloseRequested;
  Theme theme = Theme::Light;  // ThemeChanged

  // CloseRequested only: keeps the window.
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

// Operations a test can make fail, to see that the caller copes.
enum class WindowOp : std::uint8_t { Show, Hide, Minimize, Unminimize, Focus, IsVisible, InnerSize, NativeHandle, Attention, SetTheme };

class Window {
 public:
  const std::string& label() const { return config_.label; }
  const WindowConfig& config() const { return config_; }

  // Shows the window and gives it the foreground (as the system does for a window shown normally);
  // a visible window stays as it is.
  base::Result<void, std::string> show();
  // Shows the window and leaves the foreground where it is (the native "show without activating").
  base::Result<void, std::string> show_without_activating();
  base::Result<void, std::string> hide();
  base::Result<void, std::string> minimize();
  base::Result<void, std::string> unminimize();
  // Gives the window the keyboard focus and the foreground.
  base::Result<void, std::string> set_focus();
  // A minimised window counts as visible; a hidden one does not.
  base::Result<bool, std::string> is_visible() const;
  bool is_minimized() const;
  bool is_focused() const;
  base::Result<PhysicalSize, std::string> inner_size() const;
  base::Result<NativeHandle, std::string> native_handle() const;
  base::Result<void, std::string> request_user_attention(AttentionKind kind);
  // The system's theme, unless one was set on the window.
  base::Result<Theme, std::string> theme() const;
  // A fixed theme for this window, or none to follow the system again.
  base::Result<void, std::string> set_theme(std::optional<Theme> theme);
  std::optional<Theme> explicit_theme() const;

  // Asks the window to close, as its close button does: the window-event handler sees the request
  // on the main thread, and the window is destroyed unless the handler prevents it.
  void request_close();

  // For tests: every attention request so far, and failures to inject.
  std::vector<AttentionKind> attention_requests() const;
  void fail(WindowOp op, std::string error);
  void clear_failures();

  Window(App* app, WindowConfig config, NativeHandle handle);

 private:
  friend class App;
  std::optional<std::string> failure(WindowOp op) const;  // under the app's state lock
  // Applies a change under the app's state lock and tells the pages of a foreground change.
  base::Result<void, std::string> change(WindowOp op, const std::function<void()>& apply);

  App* app_;
  const WindowConfig config_;
  const NativeHandle handle_;
  // Under the app's state lock.
  bool visible_ = false;
  bool minimized_ = false;
  bool destroyed_ = false;
  std::optional<Theme> explicit_theme_;
  std::vector<AttentionKind> attention_;
  std::map<WindowOp, std::string> failures_;
};

// ---- the command bridge: what a page's command call is, and how it is answered
//
// The transport (the page server, or a test's in-process call) hands every call to App::invoke,
// which runs the invoke handler on a "page-requests" thread of the calling page, that page's calls
// one after the other in arrival order, from the moment the setup hook has returned (it makes the
// managed state that commands use). Pages do not wait for each other: a slow call of one page
// holds back only the calls of that page. The handler owns the invoke record; the command's arm answers through the
// record's resolver exactly once. An answer given before the handler returns is the call's reply
// ({"ok": value} or {"err": value}); otherwise the reply is {"pending": id}, and the answer follows
// on the calling window's event stream as kAnswerEvent {"id": id, "ok": value} (or "err"), so a
// command that runs for minutes holds no transport thread.

inline constexpr std::string_view kPageRequestsThread = "page-requests";
inline constexpr std::string_view kAnswerEvent = "kvisla://answer";
// The web view's drag-and-drop events: {"type": "enter"|"over"|"drop"|"leave", "paths": [...]}.
inline constexpr std::string_view kDragDropEvent = "kvisla://drag-drop";
// The framework's rejection of a name that no command has.
inline constexpr std::string_view kCommandNotFound = "Command {} not found";
// A call whose resolver was dropped unanswered (a fault of the command's arm).
inline constexpr std::string_view kCommandUnanswered = "the command ended without an answer";

// The call's payload: a JSON value as text (the page sends an object) or a raw byte body.
struct InvokeBody {
  enum class Kind : std::uint8_t { Json, Raw };
  Kind kind = Kind::Json;
  std::string bytes;  // Json: UTF-8 JSON text, "{}" when the page sent nothing
};

// A command call as the page made it.
struct InvokeMessage {
  std::string command;  // as sent: not trimmed, not normalised
  InvokeBody payload;
  // The calling window's label. For a page the page server opened (own_page), the label it gave
  // that page with its entry; otherwise the one the request names, which admits no framework
  // command.
  std::string window;
  bool own_page = false;
  // Which page of the window calls, as the transport knows it (the page server: the page's token);
  // empty for a caller with no page of its own, whose calls share the window's turn.
  std::string page;
  std::vector<std::pair<std::string, std::string>> headers;  // without the run's secret
  // A framework command's scope values, once the runtime authority has admitted the call.
  CallScope scope;
};

// An event a page emits itself: to every window (no target) or to the window with that label.
struct PageEmit {
  std::string window;  // the emitting window's label
  std::string event;
  std::string payload_json;
  std::optional<std::string> target;
};

// A JSON answer: the page receives it as {"ok": json} or {"err": json}.
struct CommandReply {
  bool ok = true;
  std::string json = "null";
  friend bool operator==(const CommandReply&, const CommandReply&) = default;
  // As the page receives it, so that a failing test shows the answer.
  friend void PrintTo(const CommandReply& reply, std::ostream* out);
};

namespace detail {
struct InvokeCall;
}

// The one-shot answer of a call. Move-only; answering consumes it, and answering twice is a
// programming fault. Dropped unanswered after its handler took the call, it answers with
// kCommandUnanswered.
class InvokeResolver {
 public:
  InvokeResolver() = default;
  InvokeResolver(InvokeResolver&&) noexcept = default;
  InvokeResolver& operator=(InvokeResolver&& o) noexcept;
  InvokeResolver(const InvokeResolver&) = delete;
  ~InvokeResolver();

  void resolve(std::string json) && { std::move(*this).answer({true, std::move(json)}); }
  void reject(std::string json) && { std::move(*this).answer({false, std::move(json)}); }
  void answer(CommandReply reply) &&;
  // The id the answer carries on the event stream when it comes after the handler returned.
  std::uint64_t id() const;
  // Blocks until the handler that took this call has returned (at once when it has). Work that
  // answers from another thread calls it first, so that its answer always follows on the stream
  // rather than racing the handler's return.
  void wait_for_handler() const;
  explicit operator bool() const { return call_ != nullptr; }

 private:
  friend class App;
  explicit InvokeResolver(std::shared_ptr<detail::InvokeCall> call) : call_(std::move(call)) {}
  void release();
  std::shared_ptr<detail::InvokeCall> call_;
};

// What the handler receives and owns.
struct InvokeRecord {
  InvokeMessage message;
  InvokeResolver resolver;
};

// How a call stands when its handler has returned.
struct InvokeOutcome {
  std::optional<CommandReply> reply;  // answered already
  std::uint64_t pending = 0;          // else: the id of the answer to come as kAnswerEvent
};

// Only the test build serves these: where its start-up gives the application a handler
// (AppConfig::test_routes), the page server hands requests under kTestPrefix, once they passed its
// checks (the run's secret above all), to it on its command pool. Without one, a path under
// kTestPrefix is a page asset like any other, and there is none.
inline constexpr std::string_view kTestPrefix = "/test/";

struct TestRouteRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // decoded, starting with kTestPrefix
  std::vector<std::pair<std::string, std::string>> params;
  std::string body;
};

struct TestRouteAnswer {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

using TestRouteHandler = std::function<TestRouteAnswer(const TestRouteRequest&)>;

using SetupHook = std::function<base::Result<void, std::string>(App&)>;
using WindowEventHandler = std::function<void(App&, Window&, WindowEvent&)>;
// True: the name is a command and its arm has taken the record and will answer. False: not
// handled; the framework answers kCommandNotFound with the name as sent.
using InvokeHandler = std::function<bool(App&, InvokeRecord)>;
// A command of the framework's own, the page interface of a plugin ("plugin:<plugin>|<command>"):
// judged by the runtime authority and, when admitted, answered at once on the "page-requests"
// thread with the call's scope in the message; the invoke handler never sees a framework command
// that the authority refuses, so the program's own command table never holds one.
using FrameworkCommand = std::function<CommandReply(App&, const InvokeMessage&)>;
inline constexpr std::string_view kFrameworkCommandPrefix = "plugin:";

struct Plugin {
  std::string name;
  // Runs while the application is built, in the order the plugins were added; an error stops
  // the build.
  std::function<base::Result<void, std::string>(App&)> setup;
  // Runs in every page before the page's own scripts.
  std::string init_script;
};

// An embedded page file, decoded, with the compressed forms the table keeps of it: a browser that
// accepts one is sent it as it is (over plain http Chromium offers gzip, not Brotli).
struct Asset {
  std::string bytes;
  std::string mime_type;
  std::string_view brotli;
  std::shared_ptr<const std::string> gzip;
};
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

struct AppConfig {
  std::string product_name;
  AssetLookup assets;
  std::string content_security_policy;
  // None: no monitor is known (a machine without a display, or a test that asks for none).
  std::optional<Monitor> primary_monitor;
  Theme system_theme = Theme::Light;
  // False builds the application without its page server (tests of the back end alone).
  bool serve_pages = true;
  // Fixed by a test; empty: a fresh random secret for this run.
  std::string page_secret;
  // The events the pages may emit themselves; every other event comes from the back end, and a
  // page that emits one is refused.
  std::vector<std::string> page_events;
  // Judges the pages' framework commands; none: every framework command is refused.
  std::shared_ptr<const RuntimeAuthority> authority;
  // The folders of the scopes' base-folder variables ("$APPDATA", "$RESOURCE").
  BaseFolders base_folders;
  // The application's version, as the pages read it ("plugin:app|version").
  std::string version;
  // What answers the page server's requests under kTestPrefix; none (the user's program): no
  // /test/ address exists.
  std::function<TestRouteAnswer(App&, const TestRouteRequest&)> test_routes;
};

using ListenerId = std::uint64_t;

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- managed state: one value per type; the first registered stays.

  // False when a value of the type was already there (the new one is dropped).
  template <class T>
  bool manage(T value) {
    std::lock_guard lock(managed_mutex_);
    auto [it, inserted] = managed_.try_emplace(std::type_index(typeid(T)), nullptr);
    if (!inserted) return false;
    it->second = std::make_shared<T>(std::move(value));
    return true;
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(managed_mutex_);
    auto it = managed_.find(std::type_index(typeid(T)));
    if (it == managed_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }
  // A type that is not managed is a wiring fault.
  template <class T>
  T& state() const {
    auto value = try_state<T>();
    if (!value) base::panic(std::string("state not managed for a type: ") + typeid(T).name());
    return *value;
  }

  // ---- windows

  // Fails when the label is taken.
  base::Result<std::shared_ptr<Window>, std::string> create_window(WindowConfig config);
  std::shared_ptr<Window> window(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  std::optional<Monitor> primary_monitor() const { return config_.primary_monitor; }

  // The window that has the foreground, ours or another program's; none when nothing has it.
  std::optional<NativeHandle> foreground_window() const;
  // False when no window has the handle.
  bool set_foreground_window(NativeHandle handle);
  // For tests: another program's window comes to the front; its handle.
  NativeHandle simulate_foreign_foreground();
  // The system's theme changes: every window's handler sees ThemeChanged on the main thread.
  void simulate_theme_change(Theme theme);

  // ---- events

  // To every window's page and to the back-end listeners of the event.
  void emit(std::string_view event, std::string_view json);
  // To one window's page only; fails when there is no such window.
  base::Result<void, std::string> emit_to(std::string_view label, std::string_view event, std::string_view json);
  ListenerId listen(std::string event, std::function<void(std::string_view json)> handler);
  // Only the back-end listeners, for an event the pages got window by window through emit_to.
  void notify_listeners(std::string_view event, std::string_view json) { call_listeners(event, json); }
  void unlisten(ListenerId id);

  // ---- the command bridge

  // What the transport hands a command call to, from any thread: runs the handler on the calling
  // page's "page-requests" thread and returns once it has returned there.
  InvokeOutcome invoke(InvokeMessage message);
  // The same without waiting: `done` gets the outcome on that thread once the handler has
  // returned, so a transport holds no thread of its own for a call that waits its page's turn.
  void invoke_async(InvokeMessage message, std::function<void(InvokeOutcome)> done);
  // A plugin's set-up registers its page commands here; the first registration of a name stays.
  // False for a name taken already or one without kFrameworkCommandPrefix.
  bool add_framework_command(std::string name, FrameworkCommand command);

  // ---- the event loop

  // Runs `task` on the main thread; refused once an exit has been requested.
  base::Result<void, std::string> post(std::function<void()> task);
  // Ends the event loop with the code; tasks already posted still run.
  void request_exit(int code);
  // Ends the event loop with code 0 and asks the caller of run() to start the program anew.
  void request_restart();
  bool exit_requested() const { return exiting_.load(); }
  bool restart_requested() const { return restart_.load(); }
  int exit_code() const { return exit_code_.load(); }

  // On the main thread: the setup hook once, then every posted task until an exit is requested.
  // The error is the setup hook's.
  base::Result<int, std::string> run();
  // Runs the tasks posted so far on the calling thread, which counts as the main thread from now
  // on (a test drives the loop this way); the number of tasks run.
  std::size_t run_pending();
  bool on_main_thread() const;

  // ---- the end of the run

  // Runs at shutdown(), the last registered first: what must be undone before the process ends
  // (the instance socket, for one).
  void at_shutdown(std::function<void()> hook);
  // After the event loop: stops the page server (its streams end; commands in flight finish),
  // lets the calls still queued run and ends the pages' call threads (later calls are refused), and
  // runs the shutdown hooks, once. The program then ends its process without destroying the
  // application, which detached threads may still be using.
  void shutdown();

  // ---- pages

  PageServer* page_server() const { return server_.get(); }
  // A fresh address that opens a window's page once, within a minute (a one-time entry code); none
  // without a page server or window.
  std::optional<std::string> window_address(std::string_view label) const;
  // Every plugin's page script, in plugin order.
  std::string init_script() const;
  const AppConfig& config() const { return config_; }

  // The folders whose files the pages may read through the page server's asset route; the
  // program adds them once it knows where they are.
  void allow_file_folder(std::filesystem::path folder);
  std::vector<std::filesystem::path> file_folders() const;

  // The owner rule over the pages' file roads (the file commands and the asset route): a
  // canonical path it hides belongs to another owner than the one signed in now and answers as
  // one that does not exist. The program sets it once at start-up; until then nothing is hidden.
  void set_path_owner_rule(std::function<bool(const std::filesystem::path&)> hides);
  bool path_hidden(const std::filesystem::path& canonical) const;

 private:
  friend class AppBuilder;
  friend class Window;
  explicit App(AppConfig config);
  void deliver_window_event(const std::shared_ptr<Window>& window, WindowEvent event);
  // The runtime authority's refusal of a framework command, or none with the call's scope put into
  // the message.
  std::optional<std::string> judge_framework_command(InvokeMessage& message) const;
  void destroy_window(const std::shared_ptr<Window>& window);
  void call_listeners(std::string_view event, std::string_view json);
  void announce_foreground(std::optional<NativeHandle> before, std::optional<NativeHandle> after);
  friend struct detail::InvokeCall;
  struct AnswerSink;
  struct RequestLane;
  void run_lane(const std::string& key, const std::shared_ptr<RequestLane>& lane);
  void run_invoke(const std::shared_ptr<detail::InvokeCall>& call, InvokeMessage message);
  void start_command_bridge();
  void open_command_bridge();
  // Runs the calls still queued, joins the lanes' threads and refuses calls from then on.
  void close_request_lanes();
  void stop_command_bridge();

  AppConfig config_;
  SetupHook setup_;
  WindowEventHandler window_handler_;
  InvokeHandler invoke_handler_;
  std::vector<std::string> init_scripts_;

  mutable std::mutex managed_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> managed_;

  // The windows, their states and the foreground.
  mutable std::mutex state_mutex_;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
  std::optional<NativeHandle> foreground_;
  NativeHandle next_handle_ = 1;
  Theme theme_;

  std::mutex listeners_mutex_;
  std::map<ListenerId, std::pair<std::string, std::shared_ptr<std::function<void(std::string_view)>>>> listeners_;
  ListenerId next_listener_ = 1;

  base::Sender<std::function<void()>> tasks_tx_;
  base::Receiver<std::function<void()>> tasks_rx_;
  std::mutex post_mutex_;  // a post and the start of an exit do not cross
  std::atomic<bool> exiting_{false};
  std::atomic<bool> restart_{false};
  std::atomic<int> exit_code_{0};
  std::atomic<std::thread::id> main_thread_;

  std::mutex shutdown_mutex_;
  std::vector<std::function<void()>> shutdown_hooks_;
  bool shut_down_ = false;

  std::unique_ptr<PageServer> server_;
  mutable std::mutex file_folders_mutex_;
  std::vector<std::filesystem::path> file_folders_;
  std::shared_ptr<const std::function<bool(const std::filesystem::path&)>> path_owner_rule_;

  // The command bridge: each page's calls in arrival order (its lane, there while calls wait), the
  // threads that run them, and where an answer that comes after its handler went (cut off when the
  // application goes).
  std::mutex lanes_mutex_;
  std::map<std::string, std::shared_ptr<RequestLane>, std::less<>> lanes_;  // under lanes_mutex_
  std::vector<base::Thread> lane_threads_;                                  // under lanes_mutex_
  bool lanes_closed_ = false;                                               // under lanes_mutex_
  // Calls wait until the setup hook has returned, as the managed state they need is made there.
  std::mutex requests_gate_mutex_;
  std::condition_variable requests_gate_;
  bool requests_open_ = false;
  std::shared_ptr<AnswerSink> answers_;
  std::atomic<std::uint64_t> next_call_{1};
  mutable std::mutex framework_commands_mutex_;
  std::map<std::string, std::shared_ptr<FrameworkCommand>, std::less<>> framework_commands_;
};

class AppBuilder {
 public:
  AppBuilder& plugin(Plugin plugin);
  // Managed before any plugin's set-up runs, so a value given here wins over a plugin's.
  template <class T>
  AppBuilder& manage(T value) {
    managed_.push_back([v = std::make_shared<T>(std::move(value))](App& app) { app.manage<T>(std::move(*v)); });
    return *this;
  }
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& invoke_handler(InvokeHandler handler);

  // The plugins' set-up in order, then the page server. The error names the failing plugin.
  base::Result<std::unique_ptr<App>, std::string> build(AppConfig config);

  const std::vector<Plugin>& plugins() const { return plugins_; }

 private:
  std::vector<Plugin> plugins_;
  std::vector<std::function<void(App&)>> managed_;
  SetupHook setup_;
  WindowEventHandler window_handler_;
  InvokeHandler invoke_handler_;
};

// Replaces the process with a fresh start of the same executable and arguments; returns only
// when that fails, with the error.
std::string restart_process();

}  // namespace shell
