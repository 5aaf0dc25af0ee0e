#pragma once
// «Send logg»: the support package. One ZIP with a short system text, `om.txt`, and the
// application's log files filtered line by line (the application's own records pass; of all else
// only warnings and errors), written to the Downloads folder, else the desktop, else the log folder
// itself, and shown in the file manager. The panic hook that logs panics without their message is
// the start-up's (startup/crash_hook.hpp) and logs under this module's target.
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}

namespace kvisl {

inline constexpr std::string_view kSupportTarget = "vimse_app_lib::kvisl::support";

// Where the ZIP landed, for the toast and the e-mail.
struct LoggPakke {
  std::string fil;
  std::string mappe;
  std::string versjon;
  friend bool operator==(const LoggPakke&, const LoggPakke&) = default;
};

// The start diagnostics' six lines (start-up's), which `om.txt` ends with. The start-up manages it.
struct SupportDiagnostics {
  std::function<std::string(shell::App&)> text;
};

// The folder's files (no folders, no links) whose valid Unicode names begin with "vimse" and end with ".log", in byte order of the names;
// empty for a folder that cannot be read.
std::vector<std::filesystem::path> list_log_files(const std::filesystem::path& log_dir);

// The user's Downloads or Desktop folder as the XDG user folders name them (user-dirs.dirs in
// XDG_CONFIG_HOME, else ~/.config; an entry missing there is ~/Downloads or ~/Desktop; one set to
// the home folder itself means none).
std::optional<std::filesystem::path> user_folder(std::string_view xdg_key);
// The first of Downloads and Desktop that is a folder, else the log folder.
std::filesystem::path choose_package_folder(const std::filesystem::path& log_dir);

// The kept lines of a log file's bytes (invalid UTF-8 as U+FFFD): header lines of the
// application's targets at every level, of `kvisl_oppsett` from INFO, of everything else at WARN
// and ERROR; other lines follow the last header line before them, and lines before the first
// header line are dropped. Kept lines keep their line ends.
std::string filter_log_text(std::string_view bytes);

// The ZIP: `om.txt`, then each log file filtered under its own name, all stored, dated
// 1980-01-01 00:00:00. Written under a temporary name in the same folder and renamed into place
// when whole; nothing is left behind on failure. One package is written at a time.
base::Result<void, std::error_code> write_support_zip(const std::filesystem::path& zip_path,
                                                      const std::vector<std::filesystem::path>& log_files,
                                                      std::string_view om_txt);

// "kvisla-logg-%Y-%m-%d-%H%M.zip" and the third line of om.txt ("%Y-%m-%d %H:%M %z"), local time.
std::string package_file_name(std::time_t when);
std::string om_txt_head(std::string_view version, std::time_t when);

// The command: `ingen_logg` or `skrivefeil` as its error text.
base::Task<base::Result<LoggPakke, std::string>> kvisl_send_logg(shell::App& app);

}  // namespace kvisl

template <>
struct base::json::RecordDesc<kvisl::LoggPakke> {
  using T = kvisl::LoggPakke;
  static constexpr std::string_view name = "LoggPakke";
  static constexpr std::string_view location = "src/kvisl/support:1:1";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("fil", " The ZIP's file name."),
      vimse::bindings::member_doc("mappe", " The folder it is in, as a path text."),
      vimse::bindings::member_doc("versjon",
                                  " The application's version text, the same as in the first line of\n `om.txt`.")};
  static constexpr std::string_view doc = " Where the zip landed, for the toast and the e-mail.";
  static constexpr auto fields =
      field_list(field("fil", &T::fil), field("mappe", &T::mappe), field("versjon", &T::versjon));
};
