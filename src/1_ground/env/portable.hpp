#pragma once
// The application data folder and portable mode.
//
// Normally the data lie in the user's data folder under the application identifier; in portable
// mode in the folder `Data` beside the executable, chosen by the marker file `portable`. The choice
// is made once per process, before the application is built, and never changes afterwards.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace vimse {

inline constexpr std::string_view kAppIdentifier = "no.brattelidan.dictation";
inline constexpr std::string_view kPortableMagic = "Vimse Portable Mode";

// Keeps the value HF_HOME had at start and decides portable mode; later calls do nothing. Changes
// the process environment (HF_HOME in portable mode), so it must run while no other thread runs.
void init_portable_mode();
// The same, reporting the detection on `report` instead of standard error.
void init_portable_mode(std::ostream& report);

// The folder `Data` beside the executable in portable mode; nothing otherwise, and nothing before
// init_portable_mode ran.
std::optional<std::filesystem::path> portable_data_dir();
bool is_portable();

// HF_HOME as it was when the process started (before portable mode set it); nothing when unset or
// before init_portable_mode ran.
std::optional<std::string> inherited_hf_home();

// The application data folder: the portable data folder, or the user's data folder joined with the
// application identifier. Creates nothing; fails when no user data folder can be found.
base::Result<std::filesystem::path, std::string> app_data_dir();

// The log folder: `logs` inside the portable data folder, or `logs` in the application's folder
// of the user's data. Creates nothing.
base::Result<std::filesystem::path, std::string> log_dir();

// The user's data folder: XDG_DATA_HOME when it is an absolute path, else `.local/share` in the
// home folder (HOME, or the account's home when HOME is unset or empty).
base::Result<std::filesystem::path, std::string> user_data_home(const char* xdg_data_home, const char* home);
// The same from this process's XDG_DATA_HOME and HOME.
base::Result<std::filesystem::path, std::string> current_user_data_home();

// True for the path of a plain installation while portable mode is off: an ".exe" path (ASCII
// case ignored, either slash) with no folder named windowsapps or target.
bool detect_install_kind(std::string_view path);
bool current_exe_is_plain_install();

// The running executable's path (from /proc/self/exe).
std::optional<std::filesystem::path> current_exe_path();

// The detection itself, for the folder that holds the executable: reads (and may rewrite) the
// marker, creates `Data` when needed, sets HF_HOME to `huggingface` inside it and reports both on
// `err`. Returns the portable data folder, or nothing for normal mode.
std::optional<std::filesystem::path> detect_portable(const std::filesystem::path& exe_dir, std::ostream& err);

}  // namespace vimse
