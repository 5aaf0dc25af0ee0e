/*
 * Decides once where the application keeps its data, and answers path questions from that
 * decision. init_portable_mode fills two process-wide cells: the HF_HOME found at start and the
 * portable folder, if any. The data and log folder functions look in the second cell first and
 * otherwise build a path under the user's data home. Until the cells are filled, the readers
 * answer as in normal mode, so initialization has to come before them.
 */
#include "1_ground/env/portable.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "base/once_cell.hpp"
#include "base/thread.hpp"
#include "base/unicode.hpp"
#include "1_ground/env/variables.hpp"

namespace vimse {

namespace fs = std::filesystem;

namespace {

// A local static is built on first use, so the cell is ready even for a caller that runs during
// static initialization.
base::OnceCell<std::optional<fs::path>>& portable_cell() {
  static base::OnceCell<std::optional<fs::path>> cell;
  return cell;
}

base::OnceCell<std::optional<std::string>>& hf_home_cell() {
  static base::OnceCell<std::optional<std::string>> cell;
  return cell;
}

std::optional<std::string> read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Text that is not valid UTF-8 counts as unreadable, so a binary marker does not carry the magic
  // string.
  if (in.bad() || !base::unicode::is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool marker_has_magic(const fs::path& marker) {
  auto text = read_text_file(marker);
  if (!text) return false;
  std::string_view trimmed = base::unicode::trim(*text);
  // Only the start has to match, so a marker may hold further text or a line end after the magic
  // string.
  return trimmed.starts_with(kPortableMagic);
}

// Environment changes that fail end the process: the children would otherwise see a wrong cache.
void set_env_or_die(const char* name, const std::string& value) {
  if (::setenv(name, value.c_str(), 1) != 0) {
    const int e = errno;
    base::fatal_startup(
        fmt::format("failed to set environment variable `\"{}\"` to `\"{}\"`: {}", name, value, std::strerror(e)));
  }
}

}  // namespace

std::optional<fs::path> detect_portable(const fs::path& exe_dir, std::ostream& err) {
  if (exe_dir.empty()) return std::nullopt;
  const fs::path marker = exe_dir / "portable";
  const fs::path data = exe_dir / "Data";
  std::error_code ec;

  // The magic string is enough by itself, and Data is created below if absent. An empty marker
  // without a Data folder leaves normal mode on.
  if (!marker_has_magic(marker)) {
    // An older marker (empty or other text) counts only beside an existing Data folder.
    if (!fs::exists(marker, ec)) return std::nullopt;
    if (!fs::exists(data, ec)) return std::nullopt;
    err << "[portable] upgrading legacy empty marker to magic string\n";
    {
      // The inner block closes the stream, which writes the text out before detection goes on.
      std::ofstream out(marker, std::ios::binary | std::ios::trunc);
      out << kPortableMagic;  // a failed rewrite is tried again at the next start
    }
  }

  if (!fs::exists(data, ec)) {
    fs::create_directories(data, ec);
    // Returning here comes before HF_HOME is set, so a folder that cannot be created leaves the
    // environment as it was.
    if (ec) return std::nullopt;
  }

  const fs::path hf_home = data / "huggingface";
  set_env_or_die("HF_HOME", hf_home.string());
  err << "[portable] data dir: " << data.string() << "\n";
  err << "[portable] Hugging Face home: " << hf_home.string() << "\n";
  err.flush();
  return data;
}

std::optional<fs::path> current_exe_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

void init_portable_mode() { init_portable_mode(std::cerr); }

void init_portable_mode(std::ostream& report) {
  // This has to come first: detect_portable overwrites HF_HOME, and the inherited value could not
  // be read afterwards.
  if (!hf_home_cell().is_set()) {
    hf_home_cell().set(env::text(env::kHfHome));
  }
  if (!portable_cell().is_set()) {
    std::optional<fs::path> result;
    if (auto exe = current_exe_path(); exe && exe->has_parent_path()) result = detect_portable(exe->parent_path(), report);
    // Normal mode is stored too, as an empty optional. That makes the cell set, so a later call
    // does not detect again.
    portable_cell().set(std::move(result));
  }
}

std::optional<fs::path> portable_data_dir() {
  const auto* v = portable_cell().get();
  // Two levels of absence become one: a null pointer means not yet decided, an empty optional
  // means normal mode.
  return v ? *v : std::nullopt;
}

bool is_portable() {
  const auto* v = portable_cell().get();
  return v != nullptr && v->has_value();
}

std::optional<std::string> inherited_hf_home() {
  const auto* v = hf_home_cell().get();
  return v ? *v : std::nullopt;
}

base::Result<fs::path, std::string> user_data_home(const char* xdg_data_home, const char* home) {
  if (xdg_data_home != nullptr && *xdg_data_home != '\0') {
    fs::path p(xdg_data_home);
    // A relative XDG_DATA_HOME such as "data" is passed over and the home folder is used, so the
    // result does not depend on the working directory.
    if (p.is_absolute()) return p;
  }
  std::string home_dir = home != nullptr ? home : "";
  if (home_dir.empty()) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // The strings in pw point into buf, so the folder is copied into home_dir while buf still
    // lives. A failed lookup leaves home_dir empty and ends in the error below.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr && found->pw_dir)
      home_dir = found->pw_dir;
  }
  if (home_dir.empty()) return base::err(std::string("no home folder is known (HOME is not set)"));
  return fs::path(home_dir) / ".local" / "share";
}

base::Result<fs::path, std::string> current_user_data_home() {
  return user_data_home(env::c_str_or_null(env::xdg_data_home()), env::c_str_or_null(env::home()));
}

base::Result<fs::path, std::string> app_data_dir() {
  if (auto p = portable_data_dir()) return *p;
  auto home = current_user_data_home();
  if (!home) return base::err(std::move(home).error());
  return *home / std::string(kAppIdentifier);
}

base::Result<fs::path, std::string> log_dir() {
  if (auto p = portable_data_dir()) return *p / "logs";
  auto home = current_user_data_home();
  if (!home) return base::err(std::move(home).error());
  return *home / std::string(kAppIdentifier) / "logs";
}

bool detect_install_kind(std::string_view path) {
  // Invalid bytes are replaced rather than refused, so an odd folder name does not stop the check.
  std::string text = base::unicode::from_utf8_lossy(path);
  for (char& c : text) {
    c = base::ascii_lower(c);
    // With one kind of separator a single split is enough: "C:/Work/Target/app.exe" becomes
    // "c:\work\target\app.exe" and is turned down at "target".
    if (c == '/') c = '\\';
  }
  if (!text.ends_with(".exe")) return false;
  std::string_view rest = text;
  while (true) {
    std::size_t sep = rest.find('\\');
    std::string_view part = rest.substr(0, sep);
    // Whole parts are compared, so a folder named "target-old" passes. The last part is the file
    // name, which ends in ".exe" and cannot match.
    if (part == "windowsapps" || part == "target") return false;
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  // Before init_portable_mode has run, is_portable is false and a matching path counts as a plain
  // installation.
  return !is_portable();
}

bool current_exe_is_plain_install() {
  auto exe = current_exe_path();
  return exe && detect_install_kind(exe->string());
}

}  // namespace vimse
