#pragma once
// The services the framework's plugins give the program: dialogs, the text clipboard, the opener,
// start at login, global shortcuts, the updater, operating-system facts and file access. Each is
// a small interface with this system's implementation and a recording one for tests.
//
// A plugin puts its service into the managed state as std::shared_ptr<Service>; a value managed
// before the plugins are set up (a test's recording service) stays, since the first one wins.
// service<S>(app) finds it.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/application.hpp"
#include "shell/opener.hpp"
#include "base/result.hpp"

namespace shell {

template <class S>
std::shared_ptr<S> service(const App& app) {
  auto slot = app.try_state<std::shared_ptr<S>>();
  return slot ? *slot : nullptr;
}

// ---- dialogs

struct MessageDialog {
  enum class Kind : std::uint8_t { Info, Warning, Error };
  enum class Buttons : std::uint8_t { Ok, OkCancel, YesNo };
  std::string title;
  std::string message;
  Kind kind = Kind::Info;
  Buttons buttons = Buttons::Ok;
  friend bool operator==(const MessageDialog&, const MessageDialog&) = default;
};

struct SaveDialogFilter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const SaveDialogFilter&, const SaveDialogFilter&) = default;
};

struct SaveDialog {
  std::string default_path;
  std::vector<SaveDialogFilter> filters;
  friend bool operator==(const SaveDialog&, const SaveDialog&) = default;
};

// A file-open dialog: one file or several, files or folders, named filters of extensions.
struct OpenDialog {
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::vector<SaveDialogFilter> filters;
  friend bool operator==(const OpenDialog&, const OpenDialog&) = default;
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // The paths the user chose; empty when the dialog was cancelled.
  virtual base::Result<std::vector<std::filesystem::path>, std::string> choose_open_paths(const OpenDialog& dialog);
  // True for OK or Yes.
  virtual base::Result<bool, std::string> show_message(const MessageDialog& dialog) = 0;
  // The path the user chose to save to; none when the dialog was cancelled.
  virtual base::Result<std::optional<std::filesystem::path>, std::string> choose_save_path(const SaveDialog& dialog);
};

// No native dialog can be shown here (the windows are pages in a browser).
class HeadlessDialogs final : public DialogService {
 public:
  base::Result<bool, std::string> show_message(const MessageDialog& dialog) override;
};

class RecordingDialogs final : public DialogService {
 public:
  base::Result<bool, std::string> show_message(const MessageDialog& dialog) override;
  void set_answer(bool answer);
  std::vector<MessageDialog> shown() const;
  base::Result<std::optional<std::filesystem::path>, std::string> choose_save_path(const SaveDialog& dialog) override;
  // What the next save dialogs answer (none: cancelled, the default).
  void set_save_answer(std::optional<std::filesystem::path> path);
  std::vector<SaveDialog> save_dialogs() const;
  base::Result<std::vector<std::filesystem::path>, std::string> choose_open_paths(const OpenDialog& dialog) override;
  // What the next open dialogs answer (empty: cancelled, the default).
  void set_open_answer(std::vector<std::filesystem::path> paths);
  std::vector<OpenDialog> open_dialogs() const;

 private:
  mutable std::mutex mutex_;
  bool answer_ = true;
  std::vector<MessageDialog> shown_;
  std::optional<std::filesystem::path> save_answer_;
  std::vector<SaveDialog> save_dialogs_;
  std::vector<std::filesystem::path> open_answer_;
  std::vector<OpenDialog> open_dialogs_;
};

// ---- the text clipboard of the pages

class ClipboardService {
 public:
  virtual ~ClipboardService() = default;
  virtual base::Result<std::string, std::string> read_text() = 0;
  virtual base::Result<void, std::string> write_text(std::string text) = 0;
  // An image as the bytes of the clipboard's bitmap format.
  virtual base::Result<std::vector<std::uint8_t>, std::string> read_image() = 0;
  virtual base::Result<void, std::string> write_image(std::vector<std::uint8_t> image) = 0;
  virtual base::Result<void, std::string> clear() = 0;
};

// A view of the process's clipboard (platform/clipboard.hpp): text as its UTF-16 format, images
// as its bitmap format. Writes replace what was there, as the desktop's do.
class SystemClipboardView final : public ClipboardService {
 public:
  base::Result<std::string, std::string> read_text() override;
  base::Result<void, std::string> write_text(std::string text) override;
  base::Result<std::vector<std::uint8_t>, std::string> read_image() override;
  base::Result<void, std::string> write_image(std::vector<std::uint8_t> image) override;
  base::Result<void, std::string> clear() override;
};

// ---- the opener: addresses and paths with the system's handler

class Opener {
 public:
  virtual ~Opener() = default;
  virtual base::Result<void, std::string> open_url(std::string_view url) = 0;
  virtual base::Result<void, std::string> open_path(const std::filesystem::path& path) = 0;
};

// Starts the desktop's handler (`xdg-open`) with the target as its one argument; no shell sees it.
// A thread of its own ("opener-wait") waits for each handler to end.
class SystemOpener final : public Opener {
 public:
  // Runs on that thread with the handler's wait status once the handler has ended.
  using HandlerEnded = std::function<void(int wait_status)>;
  explicit SystemOpener(std::string program = "xdg-open", HandlerEnded on_ended = {})
      : program_(std::move(program)), on_ended_(std::move(on_ended)) {}
  base::Result<void, std::string> open_url(std::string_view url) override;
  base::Result<void, std::string> open_path(const std::filesystem::path& path) override;

 private:
  base::Result<void, std::string> spawn(const std::string& target);
  std::string program_;
  HandlerEnded on_ended_;
};

class RecordingOpener final : public Opener {
 public:
  struct Opened {
    bool is_url = true;
    std::string target;
    friend bool operator==(const Opened&, const Opened&) = default;
  };
  base::Result<void, std::string> open_url(std::string_view url) override;
  base::Result<void, std::string> open_path(const std::filesystem::path& path) override;
  std::vector<Opened> opened() const;
  // From now on every open records nothing and fails with `error`; none: opens succeed again.
  void fail_with(std::optional<std::string> error);

 private:
  mutable std::mutex mutex_;
  std::vector<Opened> opened_;
  std::optional<std::string> failure_;
};

// The argument vector the system opener runs.
std::vector<std::string> opener_command(const std::string& program, const std::string& target);

// ---- start at login

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual base::Result<void, std::string> enable() = 0;
  virtual base::Result<void, std::string> disable() = 0;
  virtual base::Result<bool, std::string> is_enabled() = 0;
};

inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The system's start-at-login list: the value named after the program under the current user's
// `Run` key, holding the quoted executable path and the launch arguments.
class RegistryAutostart final : public Autostart {
 public:
  RegistryAutostart(std::string app_name, std::filesystem::path executable, std::vector<std::string> launch_args);
  base::Result<void, std::string> enable() override;
  base::Result<void, std::string> disable() override;
  base::Result<bool, std::string> is_enabled() override;
  // "\"<executable>\" --login-item"
  std::string command_line() const;

 private:
  std::string app_name_;
  std::filesystem::path executable_;
  std::vector<std::string> launch_args_;
};

class RecordingAutostart final : public Autostart {
 public:
  base::Result<void, std::string> enable() override;
  base::Result<void, std::string> disable() override;
  base::Result<bool, std::string> is_enabled() override;
  // "enable" / "disable", in call order.
  std::vector<std::string> calls() const;

 private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::vector<std::string> calls_;
};

// ---- global shortcuts

enum class ShortcutState : std::uint8_t { Pressed, Released };

// A shortcut as the service holds it: a set of modifiers, one main key (its canonical name) and
// an identity derived from both. Equal shortcuts are equal in all three.
namespace shortcut_modifiers {
inline constexpr std::uint32_t kShift = 0x1;
inline constexpr std::uint32_t kCtrl = 0x2;
inline constexpr std::uint32_t kAlt = 0x4;
inline constexpr std::uint32_t kSuper = 0x8;
}  // namespace shortcut_modifiers
struct ParsedShortcut {
  std::uint32_t modifiers = 0;
  std::string key;
  std::uint32_t id = 0;
  friend bool operator==(const ParsedShortcut&, const ParsedShortcut&) = default;
};
// "modifier+...+key", case-blind: each modifier word ("shift", "ctrl"/"control", "alt"/"option",
// "super"/"cmd"/"command"/"meta"/"win"/"windows") at most once, then exactly one main key
// (a letter, a digit, F1 to F24, a named key or a punctuation key).
base::Result<ParsedShortcut, std::string> parse_shortcut(std::string_view text);
// "shift+ctrl+alt+super+Key" with the modifiers present; parses back to the same shortcut.
std::string render_shortcut(const ParsedShortcut& shortcut);
using ShortcutHandler = std::function<void(std::string_view accelerator, ShortcutState state)>;

// The registered shortcuts and their handlers. The keyboard layer (or a test) reports presses
// with trigger(); nothing is registered until the program asks.
class GlobalShortcuts {
 public:
  // Fails when the accelerator is already registered.
  base::Result<void, std::string> register_shortcut(std::string accelerator, ShortcutHandler handler);
  base::Result<void, std::string> unregister(std::string_view accelerator);
  void unregister_all();
  bool is_registered(std::string_view accelerator) const;
  std::vector<std::string> registered() const;
  // Runs the handler of the accelerator; false when none is registered.
  bool trigger(std::string_view accelerator, ShortcutState state);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<ShortcutHandler>, std::less<>> handlers_;
};

// ---- the updater

struct UpdateInfo {
  std::string version;
  std::string notes;
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // Nothing when the installed version is the newest.
  virtual base::Result<std::optional<UpdateInfo>, std::string> check() = 0;
};

class RecordingUpdater final : public Updater {
 public:
  base::Result<std::optional<UpdateInfo>, std::string> check() override;
  void set_answer(base::Result<std::optional<UpdateInfo>, std::string> answer);
  int checks() const;

 private:
  mutable std::mutex mutex_;
  base::Result<std::optional<UpdateInfo>, std::string> answer_ = std::optional<UpdateInfo>();
  int checks_ = 0;
};

// ---- operating-system facts

struct OsInfo {
  std::string name;     // "Debian GNU/Linux 12 (bookworm)"
  std::string version;  // the kernel release
  std::string arch;     // "x86_64"
};
// One line: "<name> <version> <arch>", parts that are unknown left out.
std::string os_info_text(const OsInfo& info);

class OsInfoSource {
 public:
  virtual ~OsInfoSource() = default;
  virtual OsInfo info() const = 0;
};

// From /etc/os-release (PRETTY_NAME) and uname.
class SystemOsInfo final : public OsInfoSource {
 public:
  OsInfo info() const override;
};

class FixedOsInfo final : public OsInfoSource {
 public:
  explicit FixedOsInfo(OsInfo info) : info_(std::move(info)) {}
  OsInfo info() const override { return info_; }

 private:
  OsInfo info_;
};

// The PRETTY_NAME of an os-release text, quotes removed; empty when it has none.
std::string os_release_pretty_name(std::string_view text);

// ---- file access for the pages

class FileSystemService {
 public:
  virtual ~FileSystemService() = default;
  // The whole file; one larger than `limit` bytes is refused without being read whole.
  virtual base::Result<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t limit) = 0;
  virtual base::Result<void, std::string> write_file(const std::filesystem::path& path, std::string bytes) = 0;
  virtual bool exists(const std::filesystem::path& path) = 0;
};

// The local disk; a write replaces the file atomically.
class LocalFileSystem final : public FileSystemService {
 public:
  base::Result<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t limit) override;
  base::Result<void, std::string> write_file(const std::filesystem::path& path, std::string bytes) override;
  bool exists(const std::filesystem::path& path) override;
};

class MemoryFileSystem final : public FileSystemService {
 public:
  base::Result<std::string, std::string> read_file(const std::filesystem::path& path, std::size_t limit) override;
  base::Result<void, std::string> write_file(const std::filesystem::path& path, std::string bytes) override;
  bool exists(const std::filesystem::path& path) override;

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::string> files_;
};

// ---- the plugins

namespace plugins {

// Each manages its service (this system's unless one is given); the page scripts and page
// commands of the plugins come with the pages that use them.
Plugin dialog(std::shared_ptr<DialogService> service = {});
// Also answers the pages' file-system commands (fs_plugin.hpp), within their scope.
Plugin file_system(std::shared_ptr<FileSystemService> service = {});
// Exit and restart are the application's own (App::request_exit, App::request_restart); the
// plugin only holds its place in the order.
Plugin process();
// Manages the updater when one is given; the update checks themselves are the program's.
Plugin updater(std::shared_ptr<Updater> service = {});
Plugin os_info(std::shared_ptr<OsInfoSource> service = {});
Plugin clipboard(std::shared_ptr<ClipboardService> service = {});
// This system asks the user for no permission a page could request; the plugin holds its place.
Plugin permissions();
// Also answers the pages' kOpenUrlCommand and kOpenPathCommand (opener.hpp), within their scopes.
Plugin opener(std::shared_ptr<Opener> service = {});
// Starts with no shortcut and no handler.
Plugin global_shortcut();
Plugin autostart(std::string app_name, std::vector<std::string> launch_args, std::shared_ptr<Autostart> service = {});

}  // namespace plugins

}  // namespace shell
