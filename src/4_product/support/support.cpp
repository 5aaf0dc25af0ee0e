/*
 * Gathers the application's logs into one ZIP that a user can send to support. The command at the
 * end finds the log files, picks a target folder, composes the system text and hands the slow work
 * to a blocking job, which filters and packs the files. One reading of the clock feeds both the
 * file name and the text, so the two agree. A mutex spans the writing, and the ZIP takes its final
 * name as the last step. Failures reach the caller as short codes, while the cause of a failed
 * write goes to the log.
 */
#include "4_product/support/support.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "base/ascii.hpp"
#include "1_ground/context/config.hpp"
#include "1_ground/env/portable.hpp"
#include "1_ground/env/variables.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "shell/services.hpp"
#include "base/unicode.hpp"

namespace kvisl {

namespace fs = std::filesystem;

namespace {

// 1980-01-01 00:00:00, the earliest date a ZIP entry can carry (MS-DOS form).
constexpr zip_uint16_t kDosTime = 0;
// Years since 1980 sit from bit 9 up, the month in bits 5 to 8 and the day in bits 0 to 4, so this
// is year 0, month 1, day 1.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;

// The match is exact and case-sensitive. A line with another word here, such as NOTICE, is no
// header and shares the fate of the line before it.
bool is_level(std::string_view s) {
  return s == "TRACE" || s == "DEBUG" || s == "INFO" || s == "WARN" || s == "ERROR";
}

// A group "[...]" at `at`: its text, and `at` moved past it.
std::optional<std::string_view> group(std::string_view line, std::size_t& at) {
  // On failure `at` stays where it was; it moves only once a whole group has been read.
  if (at >= line.size() || line[at] != '[') return std::nullopt;
  // The first closing bracket ends the group. From "[a]b]" comes "a", and `at` then stands on "b",
  // where a further group fails.
  const std::size_t close = line.find(']', at + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view text = line.substr(at + 1, close - at - 1);
  at = close + 1;
  return text;
}

// Whether a header line passes; nothing for a line that is no header.
std::optional<bool> header_passes(std::string_view line) {
  std::size_t at = 0;
  // The first two groups must be present but their text is not looked at. The calls run left to
  // right, each moving `at` on, so the order of groups is fixed: two skipped, then target, then
  // level.
  if (!group(line, at) || !group(line, at)) return std::nullopt;
  auto target = group(line, at);
  if (!target) return std::nullopt;
  auto level = group(line, at);
  if (!level || !is_level(*level)) return std::nullopt;
  // The "::" in the prefix keeps out a target such as "vimse_app_libx", which merely begins with
  // the same letters.
  if (*target == "vimse_app_lib" || target->starts_with("vimse_app_lib::")) return true;
  const bool warning = *level == "WARN" || *level == "ERROR";
  if (*target == "kvisl_oppsett") return warning || *level == "INFO";
  return warning;
}

// The environment comes first, then the password database. A database entry that is not an
// absolute path is refused, so the folders built on the result do not depend on the working
// directory.
std::optional<fs::path> home_folder() {
  if (auto home = vimse::env::absolute_path(vimse::env::kHome)) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return fs::path(pw->pw_dir);
  return std::nullopt;
}

// Keeps the errno behind a libzip failure when there is one; libzip's other errors, which have no
// errno, become a plain io_error.
std::error_code zip_error_code(zip_error_t* error) {
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
    return std::error_code(zip_error_code_system(error), std::generic_category());
  return std::make_error_code(std::errc::io_error);
}

std::string local_time(std::time_t when, const char* format) {
  std::tm tm{};
  ::localtime_r(&when, &tm);
  char buffer[64];
  // strftime returns 0 when the text does not fit, which would give an empty string. The longest
  // format used here makes 22 characters, as in "2025-03-04 09:15 +0100".
  const std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

// A log folder's path as the page may show it.
std::string path_text(const fs::path& path) { return base::unicode::from_utf8_lossy(path.string()); }

// A function-local static is made on first use, and the language makes that first use thread-safe.
std::mutex& package_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

std::vector<fs::path> list_log_files(const fs::path& log_dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(log_dir, ec);
  if (ec) return out;
  // An error while stepping ends the walk, and the names found up to then are still returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // symlink_status looks at the entry itself. With status() a link would show its target's type,
    // and the link test below would never hold.
    const fs::file_status status = it->symlink_status(type_ec);
    if (type_ec || fs::is_directory(status) || fs::is_symlink(status)) continue;
    const std::string name = it->path().filename().string();
    if (!base::unicode::is_valid_utf8(name) || !name.starts_with("vimse") || !name.ends_with(".log")) continue;
    out.push_back(it->path());
  }
  // Directory order is unspecified; sorting gives the ZIP a stable entry order.
  std::sort(out.begin(), out.end());
  return out;
}

// Reads the entry for one key and turns it into a path. It does not check that the folder exists;
// choose_package_folder does that.
std::optional<fs::path> user_folder(std::string_view xdg_key) {
  const auto home = home_folder();
  if (!home) return std::nullopt;
  fs::path config;
  if (auto c = vimse::env::xdg_config_home())
    config = std::move(*c);
  else
    config = *home / ".config";
  std::optional<std::string> value;
  if (auto text = base::read_file(config / "user-dirs.dirs")) {
    std::string_view rest = *text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = base::unicode::trim(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      // The "=" must follow the key at once, so a longer key with the same beginning does not
      // match. substr is in range here because starts_with has already proved the length.
      if (!line.starts_with(xdg_key) || line.substr(xdg_key.size()).substr(0, 1) != "=") continue;
      std::string_view v = line.substr(xdg_key.size() + 1);
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      // There is no early exit, so the last entry for the key wins.
      value = std::string(v);
    }
  }
  if (!value) return *home / (xdg_key == "XDG_DOWNLOAD_DIR" ? "Downloads" : "Desktop");
  fs::path folder;
  if (*value == "$HOME" || *value == "$HOME/") return std::nullopt;
  // Dropping the six characters "$HOME/" leaves a relative rest: "$HOME/Skrivebord" becomes
  // "Skrivebord" under the home folder. Other relative values are refused below.
  if (value->starts_with("$HOME/"))
    folder = *home / value->substr(6);
  else if (value->starts_with("/"))
    folder = *value;
  else
    return std::nullopt;
  return folder;
}

fs::path choose_package_folder(const fs::path& log_dir) {
  for (std::string_view key : {"XDG_DOWNLOAD_DIR", "XDG_DESKTOP_DIR"}) {
    auto folder = user_folder(key);
    std::error_code ec;
    // With an error code given, a folder that is missing or cannot be examined counts as no folder
    // and the next key is tried.
    if (folder && fs::is_directory(*folder, ec)) return *folder;
  }
  return log_dir;
}

std::string filter_log_text(std::string_view bytes) {
  // Declared outside the branch because `bytes` may come to view it for the rest of the function.
  std::string lossy;
  if (!base::unicode::is_valid_utf8(bytes)) {
    lossy = base::unicode::from_utf8_lossy(bytes);
    bytes = lossy;
  }
  std::string out;
  out.reserve(bytes.size());
  bool passing = false;  // lines before the first header are dropped
  const char* const end = bytes.data() + bytes.size();
  const char* at = bytes.data();
  while (at < end) {
    const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    // The line keeps its line feed, so what passes is copied byte for byte, "\r\n" included.
    const char* next = newline ? newline + 1 : end;
    const std::string_view line(at, static_cast<std::size_t>(next - at));
    if (line.front() == '[') {
      // A line that starts with "[" but is no full header gives no verdict and leaves `passing` as
      // it was.
      if (auto verdict = header_passes(line)) passing = *verdict;
    }
    if (passing) out.append(line);
    at = next;
  }
  return out;
}

// The stamp stops at the minute, so a second package made in the same folder within that minute
// replaces the first.
std::string package_file_name(std::time_t when) { return "kvisla-logg-" + local_time(when, "%Y-%m-%d-%H%M") + ".zip"; }

std::string om_txt_head(std::string_view version, std::time_t when) {
  return fmt::format("Kvisla {}\nwindows x86_64\n{}\n", version, local_time(when, "%Y-%m-%d %H:%M %z"));
}

base::Result<void, std::error_code> write_support_zip(const fs::path& zip_path, const std::vector<fs::path>& log_files,
                                                      std::string_view om_txt) {
  std::lock_guard lock(package_mutex());
  // A name of our own beside the target, made exclusively; the package appears under its name
  // only once it is whole.
  std::string temporary = (zip_path.parent_path() / ("." + zip_path.filename().string() + ".XXXXXX")).string();
  // mkostemp writes the chosen name into the string in place of the X's. The descriptor is not
  // needed afterwards, since libzip opens the file by name.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return base::err(std::error_code(errno, std::generic_category()));
  ::close(fd);
  // The removal has an error code of its own, so a failed cleanup cannot hide the error being
  // reported.
  auto fail = [&](std::error_code ec) -> base::Result<void, std::error_code> {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return base::err(ec);
  };

  int open_error = 0;
  zip_t* archive = zip_open(temporary.c_str(), ZIP_TRUNCATE, &open_error);
  if (!archive) {
    zip_error_t error;
    // For system errors this picks up the current errno, so no call that could change errno may
    // come between zip_open and here.
    zip_error_init_with_code(&error, open_error);
    const std::error_code ec = zip_error_code(&error);
    zip_error_fini(&error);
    return fail(ec);
  }
  // The error belongs to the archive and must be read before zip_discard frees it. In
  // `fail(abandon())` the archive is therefore gone before its file is removed.
  auto abandon = [&]() -> std::error_code {
    const std::error_code ec = zip_error_code(zip_get_error(archive));
    zip_discard(archive);
    return ec;
  };

  // The entries' bytes must live until the archive is closed.
  std::deque<std::string> texts;
  auto add = [&](const std::string& name, std::string text) -> bool {
    // push_back on a deque leaves the elements in place. A growing vector would move the strings,
    // and short ones hold their bytes inside the object, so the pointers given to libzip would
    // dangle.
    texts.push_back(std::move(text));
    zip_source_t* source = zip_source_buffer(archive, texts.back().data(), texts.back().size(), 0);
    if (!source) return false;
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive takes over the source only when adding succeeds; until then it must be freed
      // here.
      zip_source_free(source);
      return false;
    }
    const auto i = static_cast<zip_uint64_t>(index);
    return zip_set_file_compression(archive, i, ZIP_CM_STORE, 0) == 0 &&
           zip_file_set_dostime(archive, i, kDosTime, kDosDate, 0) == 0;
  };

  if (!add("om.txt", std::string(om_txt))) return fail(abandon());
  for (const fs::path& file : log_files) {
    auto bytes = base::read_file(file);
    if (!bytes) {
      // One unreadable log gives up the whole package. The cause is the file's error, not the
      // archive's, so `abandon` is not used.
      zip_discard(archive);
      return fail(bytes.error());
    }
    if (!add(file.filename().string(), filter_log_text(*bytes))) return fail(abandon());
  }
  // The entries are read and written out here, not in `add`. A failed close leaves the archive
  // open, so it still has to be discarded.
  if (zip_close(archive) != 0) return fail(abandon());

  std::error_code ec;
  // Both names are in one folder, so the rename replaces an older file in one step. It fails when
  // the name belongs to a folder.
  fs::rename(temporary, zip_path, ec);
  if (ec) return fail(ec);
  return {};
}

base::Task<base::Result<LoggPakke, std::string>> kvisl_send_logg(shell::App& app) {
  auto logs = vimse::log_dir();
  if (!logs) co_return base::err(std::string("ingen_logg"));
  std::vector<fs::path> files = list_log_files(*logs);
  if (files.empty()) co_return base::err(std::string("ingen_logg"));
  const fs::path folder = choose_package_folder(*logs);

  const std::time_t now = std::time(nullptr);
  const std::string name = package_file_name(now);
  const fs::path zip_path = folder / name;
  const std::string version(vimse::context::kVersion);
  std::string om = om_txt_head(version, now);
  if (auto diagnostics = app.try_state<SupportDiagnostics>(); diagnostics && diagnostics->text)
    om += diagnostics->text(app);

  base::Runtime* here = base::detail::current_runtime();
  base::Runtime& runtime = here ? *here : base::shared_runtime();
  // Named first: this compiler destroys a temporary inside an await twice.
  auto job = runtime.spawn_blocking(
      [zip_path, files = std::move(files), om = std::move(om)] { return write_support_zip(zip_path, files, om); });
  auto written = co_await std::move(job);
  // Two layers of failure: the outer one means the job itself gave no result, the inner one that
  // write_support_zip reported an error. Both reach the caller as `skrivefeil`.
  if (!written) co_return base::err(std::string("skrivefeil"));
  if (!*written) {
    base::log::warn(kSupportTarget, "support: log zip not written ({})", base::ascii_lower(written->error().message()));
    co_return base::err(std::string("skrivefeil"));
  }

  std::error_code ec;
  const fs::path absolute = fs::absolute(zip_path, ec);
  auto opener = shell::service<shell::Opener>(app);
  // Showing the folder is an extra. The ZIP is already in place, so a missing or failing opener is
  // logged and the command still succeeds.
  auto shown = opener ? opener->open_path((ec ? zip_path : absolute).parent_path())
                      : base::Result<void, std::string>(base::err(std::string("no opener is available")));
  if (!shown) base::log::info(kSupportTarget, "support: could not show the zip ({})", shown.error());

  co_return LoggPakke{name, path_text(folder), version};
}

}  // namespace kvisl
