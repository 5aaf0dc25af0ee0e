#pragma once
// Where log records go and which ones each destination takes: the console (its filter from the
// environment), the log file `vimse.log` (warnings, or the user's level while latency diagnostics
// are on, and always the info records of the dictation-critical modules), and the pages in debug
// mode. Records raised before the targets exist are held and replayed into them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "base/result.hpp"

namespace vimse::logging {

using base::log::Level;

enum class LevelFilter : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// A record passes a filter when its level is at least as severe as the filter's.
inline bool passes(Level level, LevelFilter filter) {
  return static_cast<int>(level) <= static_cast<int>(filter);
}

// ---- the process-wide switches behind the file and page filters

LevelFilter file_log_level();  // Warn until the setup step applies the settings
void set_file_log_level(LevelFilter level);
bool page_log_enabled();  // false until the setup step applies the settings
void set_page_log_enabled(bool enabled);

// The file level for the settings: "error" gives Error; otherwise Warn, unless save_latency is on,
// when "warn", "info", "debug" and "trace" give their own level. Other texts count as "warn".
LevelFilter file_level_for(std::string_view log_level, bool save_latency);
// Stores file_level_for(...) in file_log_level.
void apply_log_levels(std::string_view log_level, bool save_latency);

bool file_log_filter(Level level, std::string_view target);
bool webview_log_filter(Level level, std::string_view target);
// The most verbose level each filter lets through for any target.
Level file_log_ceiling();
Level webview_log_ceiling();

// ---- the console filter

struct Directive {
  std::optional<std::string> module;  // nothing: every target
  LevelFilter level = LevelFilter::Trace;

  bool operator==(const Directive&) const = default;
};

class ConsoleFilter {
 public:
  // The single directive "info".
  static ConsoleFilter info();
  // Directives separated by commas, each "level", "module" or "module=level", optionally followed
  // by one '/' and a message pattern that must compile. Sorted by module length, shortest first.
  static base::Result<ConsoleFilter, std::string> parse(std::string_view text);

  // The longest directive that covers the target (a plain text prefix) decides; none: dropped.
  bool allows(Level level, std::string_view target) const;
  // The most verbose level any target is allowed.
  Level ceiling() const;
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
};

// The console filter for a raw variable value (nullptr: unset). Unset, not UTF-8 or blank gives
// "info"; a value that does not parse gives "info" and a warning under `vimse_app_lib`.
ConsoleFilter console_filter_from_value(const char* raw);
ConsoleFilter console_filter_from_env();

// ---- targets

inline constexpr std::uint64_t kMaxLogFileBytes = 5'000'000;
inline constexpr std::string_view kLogFileName = "vimse.log";
inline constexpr std::string_view kPageLogEvent = "log://log";

// "[2025-03-04][09:15:02][vimse_app_lib::overlay][INFO] message", in UTC, without a line end.
std::string format_record(const base::log::Record& record);

// Sends an event with a JSON payload to every page; installed by the application build.
using PageEmitter = std::function<void(std::string_view event, std::string_view payload_json)>;
void set_page_emitter(PageEmitter emitter);

// The log file: one file, restarted (deleted and begun anew) when it holds max_bytes or more at
// open, and before a record that would take a non-empty file beyond max_bytes.
class FileTarget final : public base::log::Sink {
 public:
  static base::Result<std::shared_ptr<FileTarget>, std::string> open(const std::filesystem::path& folder,
                                                                     std::uint64_t max_bytes = kMaxLogFileBytes);
  ~FileTarget() override;

  bool enabled(Level level, std::string_view target) const override { return file_log_filter(level, target); }
  Level ceiling() const override { return file_log_ceiling(); }
  void write(const base::log::Record& record) override;
  const std::filesystem::path& path() const { return path_; }

  FileTarget(std::filesystem::path path, int fd, std::uint64_t size, std::uint64_t max_bytes);

 private:
  void restart();

  std::filesystem::path path_;
  int fd_;
  std::uint64_t size_;
  std::uint64_t max_bytes_;
  std::mutex mutex_;
};

class ConsoleTarget final : public base::log::Sink {
 public:
  ConsoleTarget(ConsoleFilter filter, bool to_stderr) : filter_(std::move(filter)), to_stderr_(to_stderr) {}
  bool enabled(Level level, std::string_view target) const override { return filter_.allows(level, target); }
  Level ceiling() const override { return filter_.ceiling(); }
  void write(const base::log::Record& record) override;
  void flush() override;

 private:
  ConsoleFilter filter_;
  bool to_stderr_;
};

// The payload {"message": <formatted line>, "level": 1 trace .. 5 error} to the page emitter.
class PageTarget final : public base::log::Sink {
 public:
  bool enabled(Level level, std::string_view target) const override { return webview_log_filter(level, target); }
  Level ceiling() const override { return webview_log_ceiling(); }
  void write(const base::log::Record& record) override;
};
std::string page_log_payload(const base::log::Record& record);

// ---- set-up

// Starts holding every record until init_logging; does nothing when already holding or set up.
void hold_early_records();

struct LoggingOptions {
  ConsoleFilter console = ConsoleFilter::info();
  bool console_to_stderr = false;  // a one-shot run keeps standard output for its results
  // The log file's folder; an error when none is known.
  base::Result<std::filesystem::path, std::string> log_dir = std::filesystem::path();
};

struct LoggingStarted {
  // Why the run logs without its file (the folder cannot be made, the file cannot be opened).
  std::optional<std::string> file_off;
};

// Installs the console, file and page targets, in that order, and replays the held records into
// them. A log file that cannot be opened leaves the file target out: logging is never a reason
// for a mode not to run. Fails, installing nothing, only when logging is already set up.
base::Result<LoggingStarted, std::string> init_logging(const LoggingOptions& options);
// The one line a run without its log file writes to standard error.
std::string file_off_note(std::string_view reason);
// Removes the targets installed by init_logging.
void shutdown_logging();

}  // namespace vimse::logging
