#include "shell/services.hpp"

#include "shell/page_commands.hpp"
#include "shell/fs_plugin.hpp"

#include "shell/page_services.hpp"

#include "platform/child_process.hpp"
#include "platform/clipboard.hpp"

#include <unistd.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "platform/registry.hpp"
#include "base/thread.hpp"

namespace shell {

namespace fs = std::filesystem;

// ---- dialogs

base::Result<bool, std::string> HeadlessDialogs::show_message(const MessageDialog&) {
  return base::err(std::string("no native dialog can be shown on this system"));
}

base::Result<std::optional<fs::path>, std::string> DialogService::choose_save_path(const SaveDialog&) {
  return base::err(std::string("no native dialog can be shown on this system"));
}

base::Result<std::vector<fs::path>, std::string> DialogService::choose_open_paths(const OpenDialog&) {
  return base::err(std::string("no native dialog can be shown on this system"));
}

base::Result<std::vector<fs::path>, std::string> RecordingDialogs::choose_open_paths(const OpenDialog& dialog) {
  std::lock_guard lock(mutex_);
  open_dialogs_.push_back(dialog);
  return open_answer_;
}

void RecordingDialogs::set_open_answer(std::vector<fs::path> paths) {
  std::lock_guard lock(mutex_);
  open_answer_ = std::move(paths);
}

std::vector<OpenDialog> RecordingDialogs::open_dialogs() const {
  std::lock_guard lock(mutex_);
  return open_dialogs_;
}

base::Result<std::optional<fs::path>, std::string> RecordingDialogs::choose_save_path(const SaveDialog& dialog) {
  std::lock_guard lock(mutex_);
  save_dialogs_.push_back(dialog);
  return save_answer_;
}

void RecordingDialogs::set_save_answer(std::optional<fs::path> path) {
  std::lock_guard lock(mutex_);
  save_answer_ = std::move(path);
}

std::vector<SaveDialog> RecordingDialogs::save_dialogs() const {
  std::lock_guard lock(mutex_);
  return save_dialogs_;
}

base::Result<bool, std::string> RecordingDialogs::show_message(const MessageDialog& dialog) {
  std::lock_guard lock(mutex_);
  shown_.push_back(dialog);
  return answer_;
}

void RecordingDialogs::set_answer(bool answer) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
}

std::vector<MessageDialog> RecordingDialogs::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

// ---- clipboard

namespace {

// Opens the clipboard, runs `body`, and closes it again whatever happened.
template <class F>
auto with_open_clipboard(F&& body) -> decltype(body(platform::system_clipboard())) {
  auto& clipboard = platform::system_clipboard();
  if (auto open = clipboard.open(); !open) return base::err(std::move(open.error()));
  auto result = body(clipboard);
  (void)clipboard.close();
  return result;
}

base::Result<void, std::string> replace_with(platform::ClipboardFormat format, std::vector<std::uint8_t> bytes) {
  return with_open_clipboard([&](platform::Clipboard& clipboard) -> base::Result<void, std::string> {
    if (auto emptied = clipboard.empty(); !emptied) return emptied;
    return clipboard.set_data(format, std::move(bytes));
  });
}

}  // namespace

base::Result<std::string, std::string> SystemClipboardView::read_text() {
  return with_open_clipboard([](platform::Clipboard& clipboard) -> base::Result<std::string, std::string> {
    auto bytes = clipboard.get_data(platform::kCfUnicodeText);
    if (!bytes) return base::err(std::string("the clipboard holds no text"));
    auto text = platform::text_of_unicode_bytes(*bytes);
    if (!text) return base::err(std::string("the clipboard's text is not valid UTF-16"));
    return *text;
  });
}

base::Result<void, std::string> SystemClipboardView::write_text(std::string text) {
  return replace_with(platform::kCfUnicodeText, platform::unicode_text_bytes(text));
}

base::Result<std::vector<std::uint8_t>, std::string> SystemClipboardView::read_image() {
  return with_open_clipboard([](platform::Clipboard& clipboard) -> base::Result<std::vector<std::uint8_t>, std::string> {
    auto bytes = clipboard.get_data(platform::kCfBitmap);
    if (!bytes) return base::err(std::string("the clipboard holds no image"));
    return *bytes;
  });
}

base::Result<void, std::string> SystemClipboardView::write_image(std::vector<std::uint8_t> image) {
  return replace_with(platform::kCfBitmap, std::move(image));
}

base::Result<void, std::string> SystemClipboardView::clear() {
  return with_open_clipboard([](platform::Clipboard& clipboard) { return clipboard.empty(); });
}

// ---- opener

std::vector<std::string> opener_command(const std::string& program, const std::string& target) {
  return {program, target};
}

base::Result<void, std::string> SystemOpener::spawn(const std::string& target) {
  // A target that starts with '-' would read as an option of the handler.
  if (target.empty() || target.front() == '-') return base::err(fmt::format("refusing to open \"{}\"", target));
  std::vector<std::string> args = opener_command(program_, target);
  platform::ChildSpec handler;
  handler.program = args.front();
  handler.args.assign(args.begin() + 1, args.end());
  handler.environment = platform::inherited_environment();
  handler.streams = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  handler.tie = platform::ChildTie::Plain;
  handler.search_path = true;
  auto started = platform::spawn_child(handler);
  if (!started) return base::err(fmt::format("cannot start {}: {}", program_, started.error().message()));
  // The handler may outlive the request; reap it whenever it ends.
  auto waiter = platform::reap_when_ended(started->pid, "opener-wait", on_ended_);
  // The handler runs all the same; unwaited, it stays a zombie until this process ends.
  if (!waiter)
    base::log::warn("shell", "cannot start the thread that waits for {}: {}", program_, waiter.error().message());
  return {};
}

base::Result<void, std::string> SystemOpener::open_url(std::string_view url) { return spawn(std::string(url)); }
base::Result<void, std::string> SystemOpener::open_path(const fs::path& path) { return spawn(path.string()); }

base::Result<void, std::string> RecordingOpener::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  if (failure_) return base::err(*failure_);
  opened_.push_back({true, std::string(url)});
  return {};
}

base::Result<void, std::string> RecordingOpener::open_path(const fs::path& path) {
  std::lock_guard lock(mutex_);
  if (failure_) return base::err(*failure_);
  opened_.push_back({false, path.string()});
  return {};
}

void RecordingOpener::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

std::vector<RecordingOpener::Opened> RecordingOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

// ---- start at login

RegistryAutostart::RegistryAutostart(std::string app_name, fs::path executable, std::vector<std::string> launch_args)
    : app_name_(std::move(app_name)), executable_(std::move(executable)), launch_args_(std::move(launch_args)) {}

std::string RegistryAutostart::command_line() const {
  std::string line = "\"" + executable_.string() + "\"";
  for (const auto& a : launch_args_) line += " " + a;
  return line;
}

base::Result<void, std::string> RegistryAutostart::enable() {
  auto key = platform::registry()->create_key(platform::RootKey::CurrentUser, kRunKey);
  if (!key) return base::err(std::string(platform::registry_error_text(key.error())));
  auto set = (*key)->set_value(app_name_, platform::RegistryValue::sz(command_line()));
  if (!set) return base::err(std::string(platform::registry_error_text(set.error())));
  return {};
}

base::Result<void, std::string> RegistryAutostart::disable() {
  auto key = platform::registry()->open_key(platform::RootKey::CurrentUser, kRunKey);
  if (!key) return key.error() == platform::RegistryError::KeyNotFound
                       ? base::Result<void, std::string>{}
                       : base::err(std::string(platform::registry_error_text(key.error())));
  auto removed = (*key)->delete_value(app_name_);
  if (!removed && removed.error() != platform::RegistryError::ValueNotFound)
    return base::err(std::string(platform::registry_error_text(removed.error())));
  return {};
}

base::Result<bool, std::string> RegistryAutostart::is_enabled() {
  auto key = platform::registry()->open_key(platform::RootKey::CurrentUser, kRunKey);
  if (!key) {
    if (key.error() == platform::RegistryError::KeyNotFound) return false;
    return base::err(std::string(platform::registry_error_text(key.error())));
  }
  auto value = (*key)->get_value(app_name_);
  if (!value) {
    if (value.error() == platform::RegistryError::ValueNotFound) return false;
    return base::err(std::string(platform::registry_error_text(value.error())));
  }
  return true;
}

base::Result<void, std::string> RecordingAutostart::enable() {
  std::lock_guard lock(mutex_);
  enabled_ = true;
  calls_.emplace_back("enable");
  return {};
}

base::Result<void, std::string> RecordingAutostart::disable() {
  std::lock_guard lock(mutex_);
  enabled_ = false;
  calls_.emplace_back("disable");
  return {};
}

base::Result<bool, std::string> RecordingAutostart::is_enabled() {
  std::lock_guard lock(mutex_);
  return enabled_;
}

std::vector<std::string> RecordingAutostart::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// ---- global shortcuts

base::Result<void, std::string> GlobalShortcuts::register_shortcut(std::string accelerator, ShortcutHandler handler) {
  std::lock_guard lock(mutex_);
  if (handlers_.contains(accelerator)) return base::err(fmt::format("{} is already registered", accelerator));
  handlers_.emplace(std::move(accelerator), std::make_shared<ShortcutHandler>(std::move(handler)));
  return {};
}

base::Result<void, std::string> GlobalShortcuts::unregister(std::string_view accelerator) {
  std::lock_guard lock(mutex_);
  auto it = handlers_.find(accelerator);
  if (it == handlers_.end()) return base::err(fmt::format("{} is not registered", accelerator));
  handlers_.erase(it);
  return {};
}

void GlobalShortcuts::unregister_all() {
  std::lock_guard lock(mutex_);
  handlers_.clear();
}

bool GlobalShortcuts::is_registered(std::string_view accelerator) const {
  std::lock_guard lock(mutex_);
  return handlers_.find(accelerator) != handlers_.end();
}

std::vector<std::string> GlobalShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [a, _] : handlers_) out.push_back(a);
  return out;
}

bool GlobalShortcuts::trigger(std::string_view accelerator, ShortcutState state) {
  std::shared_ptr<ShortcutHandler> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = handlers_.find(accelerator);
    if (it == handlers_.end()) return false;
    handler = it->second;
  }
  // Outside the lock: a handler may register or unregister shortcuts.
  (*handler)(accelerator, state);
  return true;
}

// ---- updater

base::Result<std::optional<UpdateInfo>, std::string> RecordingUpdater::check() {
  std::lock_guard lock(mutex_);
  ++checks_;
  return answer_;
}

void RecordingUpdater::set_answer(base::Result<std::optional<UpdateInfo>, std::string> answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

int RecordingUpdater::checks() const {
  std::lock_guard lock(mutex_);
  return checks_;
}

// ---- operating-system facts

std::string os_release_pretty_name(std::string_view text) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.starts_with("PRETTY_NAME=")) {
      std::string_view value = line.substr(12);
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return {};
}

std::string os_info_text(const OsInfo& info) {
  std::string out;
  for (const std::string* part : {&info.name, &info.version, &info.arch}) {
    if (part->empty()) continue;
    if (!out.empty()) out += ' ';
    out += *part;
  }
  return out.empty() ? std::string("unknown") : out;
}

OsInfo SystemOsInfo::info() const {
  OsInfo info;
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto text = base::read_file(file)) {
      info.name = os_release_pretty_name(*text);
      if (!info.name.empty()) break;
    }
  }
  utsname u{};
  if (::uname(&u) == 0) {
    if (info.name.empty()) info.name = u.sysname;
    info.version = u.release;
    info.arch = u.machine;
  }
  return info;
}

// ---- file access

base::Result<std::string, std::string> LocalFileSystem::read_file(const fs::path& path, std::size_t limit) {
  auto bytes = base::read_file(path, limit);
  if (!bytes && bytes.error() == std::errc::file_too_large)
    return base::err(fmt::format("{}: larger than {} bytes", path.string(), limit));
  if (!bytes) return base::err(fmt::format("{}: {}", path.string(), bytes.error().message()));
  return std::move(*bytes);
}

base::Result<void, std::string> LocalFileSystem::write_file(const fs::path& path, std::string bytes) {
  auto written = base::replace_file_atomically(path, bytes);
  if (!written) return base::err(fmt::format("{}: {}", path.string(), written.error().message()));
  return {};
}

bool LocalFileSystem::exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

base::Result<std::string, std::string> MemoryFileSystem::read_file(const fs::path& path, std::size_t limit) {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  if (it == files_.end()) return base::err(fmt::format("{}: No such file or directory", path.string()));
  if (it->second.size() > limit) return base::err(fmt::format("{}: larger than {} bytes", path.string(), limit));
  return it->second;
}

base::Result<void, std::string> MemoryFileSystem::write_file(const fs::path& path, std::string bytes) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(bytes);
  return {};
}

bool MemoryFileSystem::exists(const fs::path& path) {
  std::lock_guard lock(mutex_);
  return files_.contains(path);
}

// ---- plugins

namespace plugins {

namespace {

template <class S>
Plugin managing(std::string name, std::shared_ptr<S> service) {
  Plugin p;
  p.name = std::move(name);
  p.setup = [service = std::move(service)](App& app) -> base::Result<void, std::string> {
    if (service) app.manage<std::shared_ptr<S>>(service);
    return {};
  };
  return p;
}

}  // namespace

Plugin dialog(std::shared_ptr<DialogService> s) {
  Plugin p = managing<DialogService>("dialog", s ? s : std::make_shared<HeadlessDialogs>());
  // The path its save dialog grants the pages, one per program.
  p.setup = [inner = std::move(p.setup)](App& app) -> base::Result<void, std::string> {
    app.manage<std::shared_ptr<ChosenFileGrant>>(std::make_shared<ChosenFileGrant>());
    add_dialog_commands(app);
    return inner(app);
  };
  return p;
}
Plugin file_system(std::shared_ptr<FileSystemService> s) {
  Plugin p = managing<FileSystemService>("fs", s ? s : std::make_shared<LocalFileSystem>());
  p.setup = [inner = std::move(p.setup)](App& app) -> base::Result<void, std::string> {
    add_fs_commands(app);
    return inner(app);
  };
  return p;
}
Plugin process() { return Plugin{"process", {}, {}}; }
Plugin updater(std::shared_ptr<Updater> s) { return managing<Updater>("updater", std::move(s)); }
Plugin os_info(std::shared_ptr<OsInfoSource> s) {
  return managing<OsInfoSource>("os", s ? s : std::make_shared<SystemOsInfo>());
}
Plugin clipboard(std::shared_ptr<ClipboardService> s) {
  return managing<ClipboardService>("clipboard-manager", s ? s : std::make_shared<SystemClipboardView>());
}
Plugin permissions() { return Plugin{"permissions", {}, {}}; }
Plugin global_shortcut() { return managing<GlobalShortcuts>("global-shortcut", std::make_shared<GlobalShortcuts>()); }
Plugin autostart(std::string app_name, std::vector<std::string> launch_args, std::shared_ptr<Autostart> s) {
  if (!s) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    s = std::make_shared<RegistryAutostart>(std::move(app_name), std::move(exe), std::move(launch_args));
  }
  return managing<Autostart>("autostart", std::move(s));
}

}  // namespace plugins

}  // namespace shell

// ---- global shortcut texts

namespace shell {

namespace {

struct ModifierWord {
  std::string_view word;
  std::uint32_t bit;
};
constexpr ModifierWord kModifierWords[] = {
    {"shift", shortcut_modifiers::kShift},   {"ctrl", shortcut_modifiers::kCtrl},
    {"control", shortcut_modifiers::kCtrl},  {"alt", shortcut_modifiers::kAlt},
    {"option", shortcut_modifiers::kAlt},    {"super", shortcut_modifiers::kSuper},
    {"cmd", shortcut_modifiers::kSuper},     {"command", shortcut_modifiers::kSuper},
    {"meta", shortcut_modifiers::kSuper},    {"win", shortcut_modifiers::kSuper},
    {"windows", shortcut_modifiers::kSuper},
};

// Lower-case names of the main keys and the name each renders as.
const std::map<std::string, std::string, std::less<>>& key_names() {
  static const auto names = [] {
    std::map<std::string, std::string, std::less<>> m;
    for (char c = 'a'; c <= 'z'; ++c) m[std::string(1, c)] = std::string(1, static_cast<char>(c - 'a' + 'A'));
    for (char c = '0'; c <= '9'; ++c) {
      m[std::string(1, c)] = std::string(1, c);
      m["num" + std::string(1, c)] = std::string(1, c);
      m["keypad" + std::string(1, c)] = "Keypad" + std::string(1, c);
    }
    for (int i = 1; i <= 24; ++i) m[fmt::format("f{}", i)] = fmt::format("F{}", i);
    const std::pair<std::string_view, std::string_view> named[] = {
        {"space", "Space"}, {"enter", "Return"}, {"return", "Return"}, {"tab", "Tab"},
        {"esc", "Escape"}, {"escape", "Escape"}, {"delete", "Delete"}, {"backspace", "Delete"},
        {"del", "ForwardDelete"}, {"forwarddelete", "ForwardDelete"}, {"ins", "Insert"}, {"insert", "Insert"},
        {"pause", "Pause"}, {"break", "Pause"}, {"home", "Home"}, {"end", "End"}, {"pageup", "PageUp"},
        {"pagedown", "PageDown"}, {"left", "Left"}, {"leftarrow", "Left"}, {"right", "Right"},
        {"rightarrow", "Right"}, {"up", "Up"}, {"uparrow", "Up"}, {"down", "Down"}, {"downarrow", "Down"},
        {"playpause", "PlayPause"}, {"stop", "Stop"}, {"prevtrack", "PrevTrack"}, {"nexttrack", "NextTrack"},
        {"-", "-"}, {"minus", "-"}, {"=", "="}, {"equal", "="}, {"equals", "="}, {"[", "["},
        {"leftbracket", "["}, {"]", "]"}, {"rightbracket", "]"}, {"\\", "\\"}, {"backslash", "\\"},
        {";", ";"}, {"semicolon", ";"}, {"'", "'"}, {"quote", "'"}, {",", ","}, {"comma", ","},
        {".", "."}, {"period", "."}, {"/", "/"}, {"slash", "/"}, {"`", "`"}, {"grave", "`"},
        {"backtick", "`"}, {"\xc2\xa7", "\xc2\xa7"}, {"section", "\xc2\xa7"}, {"\xc2\xa5", "\xc2\xa5"},
        {"yen", "\xc2\xa5"}, {"jisyen", "\xc2\xa5"}, {"jisunderscore", "JisUnderscore"}, {"eisu", "Eisu"},
        {"jiseisu", "Eisu"}, {"kana", "Kana"}, {"jiskana", "Kana"}, {"keypad.", "KeypadDecimal"},
        {"keypaddecimal", "KeypadDecimal"}, {"keypad*", "KeypadMultiply"}, {"keypadmultiply", "KeypadMultiply"},
        {"keypad+", "KeypadPlus"}, {"keypadplus", "KeypadPlus"}, {"keypad/", "KeypadDivide"},
        {"keypaddivide", "KeypadDivide"}, {"keypad-", "KeypadMinus"}, {"keypadminus", "KeypadMinus"},
        {"keypad=", "KeypadEquals"}, {"keypadequals", "KeypadEquals"}, {"keypad,", "KeypadComma"},
        {"keypadcomma", "KeypadComma"}, {"keypadclear", "KeypadClear"}, {"keypadenter", "KeypadEnter"},
        {"caps", "CapsLock"}, {"capslock", "CapsLock"}, {"scroll", "ScrollLock"}, {"scrolllock", "ScrollLock"},
        {"numlock", "NumLock"}, {"prtsc", "PrintScreen"}, {"sysrq", "PrintScreen"},
        {"printscreen", "PrintScreen"}, {"apps", "ContextMenu"}, {"menu", "ContextMenu"},
        {"application", "ContextMenu"}, {"contextmenu", "ContextMenu"}, {"globe", "Dictation"},
        {"voice", "Dictation"}, {"dictation", "Dictation"},
    };
    for (const auto& [name, key] : named) m[std::string(name)] = std::string(key);
    return m;
  }();
  return names;
}

std::uint32_t shortcut_identity(std::uint32_t modifiers, std::string_view key) {
  std::uint32_t h = 2166136261u;  // FNV-1a over the key's name and then the modifier set
  for (unsigned char c : key) h = (h ^ c) * 16777619u;
  for (int i = 0; i < 4; ++i) h = (h ^ ((modifiers >> (8 * i)) & 0xFF)) * 16777619u;
  return h;
}

}  // namespace

base::Result<ParsedShortcut, std::string> parse_shortcut(std::string_view text) {
  if (base::ascii_trim(text).empty()) return base::err(std::string("the shortcut is empty"));
  ParsedShortcut parsed;
  bool have_key = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    const std::string_view raw = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    const std::string_view part = base::ascii_trim(raw);
    if (part.empty()) return base::err(fmt::format("'{}' has an empty part", text));
    const std::string lower = base::ascii_lower(part);
    if (have_key) return base::err(fmt::format("'{}' follows the main key; the main key comes last", part));
    const auto* modifier = std::find_if(std::begin(kModifierWords), std::end(kModifierWords),
                                        [&](const ModifierWord& w) { return w.word == lower; });
    if (modifier != std::end(kModifierWords)) {
      if ((parsed.modifiers & modifier->bit) != 0) return base::err(fmt::format("'{}' is given twice", part));
      parsed.modifiers |= modifier->bit;
    } else {
      const auto& keys = key_names();
      auto it = keys.find(lower);
      if (it == keys.end()) return base::err(fmt::format("'{}' is not a key", part));
      parsed.key = it->second;
      have_key = true;
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!have_key) return base::err(fmt::format("'{}' has no main key", text));
  parsed.id = shortcut_identity(parsed.modifiers, parsed.key);
  return parsed;
}

std::string render_shortcut(const ParsedShortcut& shortcut) {
  std::string out;
  const std::pair<std::uint32_t, std::string_view> order[] = {{shortcut_modifiers::kShift, "shift"},
                                                              {shortcut_modifiers::kCtrl, "control"},
                                                              {shortcut_modifiers::kAlt, "alt"},
                                                              {shortcut_modifiers::kSuper, "super"}};
  for (const auto& [bit, word] : order)
    if ((shortcut.modifiers & bit) != 0) {
      out += word;
      out += '+';
    }
  out += shortcut.key;
  return out;
}

}  // namespace shell
