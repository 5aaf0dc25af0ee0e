/*
 * Sends log records to the console, one size-limited file and the pages, each target choosing by
 * its own filter. After hold_early_records, records wait in a holding sink until init_logging
 * installs the targets and hands them over. The file and page filters share one file level, and a
 * change to it or to the page switch is reported to the logger through filters_changed. When the
 * log file can't be opened, the other targets still start and the reason is returned.
 * shutdown_logging removes the targets, after which init_logging can run again.
 */
#include "1_ground/logging/logging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/core.h>

#include "base/debug_fmt.hpp"
#include "base/json.hpp"
#include "base/regex.hpp"
#include "base/split.hpp"
#include "base/unicode.hpp"
#include "1_ground/env/variables.hpp"

namespace vimse::logging {

namespace fs = std::filesystem;
using base::log::Record;

namespace {

// Filters read these on whichever thread logs while a setter may change them, hence atomics.
// Relaxed order is enough, as no other data is published through them.
std::atomic<std::uint8_t> g_file_log_level{static_cast<std::uint8_t>(LevelFilter::Warn)};
std::atomic<bool> g_page_log_enabled{false};

// Info, Warn and Error records of these always reach the file.
constexpr std::array<std::string_view, 2> kAlwaysOnTargets = {"kvisl_oppsett", "kvisl_finpuss"};
constexpr std::array<std::string_view, 7> kAlwaysOnModules = {
    "vimse_app_lib::overlay",
    "vimse_app_lib::paste_tx",
    "vimse_app_lib::shortcut",
    "vimse_app_lib::transcription_coordinator",
    "vimse_app_lib::managers::audio",
    "vimse_app_lib::kvisl::mote::systemlyd",
    "vimse_app_lib::kvisl::mote::opptak",
};

// Tells whether a target is exempt from the file level. The plain targets must match exactly, the
// modules also cover their submodules.
bool always_on(std::string_view target) {
  for (auto t : kAlwaysOnTargets)
    if (target == t) return true;
  for (auto m : kAlwaysOnModules) {
    // The name must end there or go on with "::", so "vimse_app_lib::overlay::x" matches but
    // "vimse_app_lib::overlays" does not.
    if (target.starts_with(m) && (target.size() == m.size() || target.substr(m.size()).starts_with("::"))) return true;
  }
  return false;
}

std::optional<LevelFilter> parse_level_filter(std::string_view text) {
  // Setting bit 0x20 folds ASCII capitals to lower case, so "OFF" and "Off" count too.
  if (text.size() == 3 && (text[0] | 0x20) == 'o' && (text[1] | 0x20) == 'f' && (text[2] | 0x20) == 'f')
    return LevelFilter::Off;
  Level level;
  // The cast relies on Level and LevelFilter giving the same level the same number.
  if (base::log::parse_level(text, level)) return static_cast<LevelFilter>(static_cast<int>(level));
  return std::nullopt;
}

}  // namespace

LevelFilter file_log_level() { return static_cast<LevelFilter>(g_file_log_level.load(std::memory_order_relaxed)); }
void set_file_log_level(LevelFilter level) {
  g_file_log_level.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed);
  // Told after the store, so whoever reacts to it reads the new level.
  base::log::filters_changed();
}
bool page_log_enabled() { return g_page_log_enabled.load(std::memory_order_relaxed); }
void set_page_log_enabled(bool enabled) {
  g_page_log_enabled.store(enabled, std::memory_order_relaxed);
  base::log::filters_changed();
}

// Without save_latency the file gets warnings and errors, or errors alone when "error" is chosen:
// "debug" gives Warn with it off and Debug with it on. Names must match exactly, and an unknown
// one gives Warn.
LevelFilter file_level_for(std::string_view log_level, bool save_latency) {
  if (log_level == "error") return LevelFilter::Error;
  if (!save_latency) return LevelFilter::Warn;
  if (log_level == "info") return LevelFilter::Info;
  if (log_level == "debug") return LevelFilter::Debug;
  if (log_level == "trace") return LevelFilter::Trace;
  return LevelFilter::Warn;
}

void apply_log_levels(std::string_view log_level, bool save_latency) {
  set_file_log_level(file_level_for(log_level, save_latency));
}

// The exemption for always-on targets stops at Info: with the file level at Warn, an Info record
// from "vimse_app_lib::paste_tx" is written while a Debug one from it is dropped.
bool file_log_filter(Level level, std::string_view target) {
  const LevelFilter file_level = file_log_level();
  if (file_level == LevelFilter::Trace || passes(level, file_level)) return true;
  if (level == Level::Debug || level == Level::Trace) return false;
  return always_on(target);
}

// The pages follow the file level but have no always-on targets, so the target is not looked at.
bool webview_log_filter(Level level, std::string_view target) {
  return page_log_enabled() && passes(level, file_log_level());
}

Level file_log_ceiling() {
  // The always-on targets reach the file at Info whatever its level.
  return static_cast<Level>(std::max(static_cast<int>(file_log_level()), static_cast<int>(Level::Info)));
}

Level webview_log_ceiling() {
  // Zero lies below every real level, so nothing passes while the page log is off.
  return static_cast<Level>(page_log_enabled() ? static_cast<int>(file_log_level()) : 0);
}

// ---- console filter

ConsoleFilter ConsoleFilter::info() {
  ConsoleFilter f;
  f.directives_.push_back({std::nullopt, LevelFilter::Info});
  return f;
}

// Reads comma-separated directives: "warn,net=debug" gives Warn by default and Debug for targets
// that begin with "net". The first directive that can't be read fails the whole text, so a caller
// never gets half a filter.
base::Result<ConsoleFilter, std::string> ConsoleFilter::parse(std::string_view text) {
  std::string_view mods = text;
  std::optional<std::string_view> pattern;
  if (std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    mods = text.substr(0, slash);
    pattern = text.substr(slash + 1);
    if (pattern->find('/') != std::string_view::npos) return base::err(std::string("too many '/'s"));
  }

  ConsoleFilter f;
  while (true) {
    std::size_t comma = mods.find(',');
    // For the last item comma is npos and substr takes the rest. Empty items, as in
    // "info,,net=warn" or after a trailing comma, are skipped.
    std::string_view item = base::unicode::trim(mods.substr(0, comma));
    if (!item.empty()) {
      const std::vector<std::string_view> parts = base::split_at(item, '=');
      if (parts.size() == 1) {
        // A bare level is the default for every target; anything else is a module at every level.
        if (auto level = parse_level_filter(parts[0]))
          f.directives_.push_back({std::nullopt, *level});
        else
          f.directives_.push_back({std::string(parts[0]), LevelFilter::Trace});
      } else if (parts.size() == 2) {
        std::string_view level_text = base::unicode::trim(parts[1]);
        // "net=" with no level means the same as "net" alone: every level.
        if (level_text.empty()) {
          f.directives_.push_back({std::string(parts[0]), LevelFilter::Trace});
        } else if (auto level = parse_level_filter(level_text)) {
          f.directives_.push_back({std::string(parts[0]), *level});
        } else {
          return base::err(fmt::format("invalid directive '{}'", item));
        }
      } else {
        return base::err(fmt::format("invalid directive '{}'", item));
      }
    }
    if (comma == std::string_view::npos) break;
    mods.remove_prefix(comma + 1);
  }

  if (pattern) {
    auto compiled = base::Regex::compile(*pattern);
    if (!compiled) return base::err(fmt::format("invalid message pattern: {}", compiled.error().to_string()));
  }

  // Shortest module first, the default counting as length 0, because allows reads from the back
  // and must meet the most specific directive first. A stable sort keeps the written order among
  // equal lengths, so in "net=info,net=debug" the later one wins.
  std::stable_sort(f.directives_.begin(), f.directives_.end(), [](const Directive& a, const Directive& b) {
    return (a.module ? a.module->size() : 0) < (b.module ? b.module->size() : 0);
  });
  return f;
}

// The most verbose level some directive lets through: an upper bound, with allows still deciding
// for each target. With no directives it is 0.
Level ConsoleFilter::ceiling() const {
  int most = 0;
  for (const auto& d : directives_) most = std::max(most, static_cast<int>(d.level));
  return static_cast<Level>(most);
}

// The first match from the back decides alone, even when it refuses: under "debug,net=warn" an
// Info record of "net::http" is dropped although the default would pass it. The match is a plain
// prefix, so "net" covers "network" as well.
bool ConsoleFilter::allows(Level level, std::string_view target) const {
  for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
    if (!it->module || target.starts_with(*it->module)) return passes(level, it->level);
  }
  return false;
}

// Always yields a usable filter: null, non-UTF-8, blank and unparsable values all end at the info
// level, the unparsable one with a warning.
ConsoleFilter console_filter_from_value(const char* raw) {
  if (raw == nullptr || !base::unicode::is_valid_utf8(raw)) return ConsoleFilter::info();
  std::string_view value = base::unicode::trim(raw);
  if (value.empty()) return ConsoleFilter::info();
  auto parsed = ConsoleFilter::parse(value);
  if (!parsed) {
    base::log::warn("vimse_app_lib", "console log filter {}={} ignored ({}); console logging falls back to the info level",
                    env::kConsoleLog, base::debug_str(raw), parsed.error());
    return ConsoleFilter::info();
  }
  return std::move(*parsed);
}

// The temporary that text returns lives until the whole expression ends, so the pointer into it
// stays valid during the call.
ConsoleFilter console_filter_from_env() { return console_filter_from_value(env::c_str_or_null(env::text(env::kConsoleLog))); }

// ---- record format

std::string format_record(const Record& r) {
  // The record's time is cut to whole seconds and written in UTC. gmtime_r fills a local struct,
  // so threads can format at the same time.
  const auto secs = std::chrono::floor<std::chrono::seconds>(r.time);
  const time_t t = std::chrono::system_clock::to_time_t(secs);
  tm tm{};
  gmtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as 2024-01.
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, r.target, base::log::level_name(r.level), r.message);
}

// ---- file target

namespace {

// Returns the descriptor, or a negative value with errno set. An open interrupted by a signal is
// tried again.
int open_log_file(const fs::path& path, bool truncate) {
  // O_APPEND puts each write at the file's current end, and O_CLOEXEC keeps the descriptor out of
  // programs started with exec.
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
  if (truncate) flags |= O_TRUNC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A write may take fewer bytes than offered, so the loop goes on with the remainder.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a full disk must not stop the program; the record is lost
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// Fails when the folder can't be created or the file can't be opened; otherwise an existing log
// below max_bytes is continued.
base::Result<std::shared_ptr<FileTarget>, std::string> FileTarget::open(const fs::path& folder, std::uint64_t max_bytes) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return base::err(fmt::format("failed to create the log folder {}: {}", folder.string(), ec.message()));
  const fs::path path = folder / std::string(kLogFileName);

  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= max_bytes) {
    // A full log is begun anew rather than trimmed: the log is this one file.
    ::unlink(path.c_str());
  }
  int fd = open_log_file(path, false);
  if (fd < 0) return base::err(fmt::format("failed to open the log file {}: {}", path.string(), std::strerror(errno)));
  std::uint64_t size = 0;
  // The count starts from the length of the file actually opened, so a continued log still meets
  // its limit.
  if (::fstat(fd, &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
  return std::make_shared<FileTarget>(path, fd, size, max_bytes);
}

// Takes ownership of fd, which the destructor closes.
FileTarget::FileTarget(fs::path path, int fd, std::uint64_t size, std::uint64_t max_bytes)
    : path_(std::move(path)), fd_(fd), size_(size), max_bytes_(max_bytes) {}

FileTarget::~FileTarget() {
  if (fd_ >= 0) ::close(fd_);
}

// Runs with mutex_ held by write. If the new file can't be opened, fd_ is negative and write tries
// once more.
void FileTarget::restart() {
  if (fd_ >= 0) ::close(fd_);
  ::unlink(path_.c_str());
  fd_ = open_log_file(path_, true);
  size_ = 0;
}

void FileTarget::write(const Record& record) {
  std::string line = format_record(record);
  line += '\n';
  // The line is formatted before the lock, which then covers the size check and the write, so
  // lines of different threads don't mix and size_ stays in step.
  std::lock_guard lock(mutex_);
  // With a limit of 100 and 90 bytes written, a line of 10 still fits and one of 20 begins a new
  // file. The size_ > 0 test lets a line longer than the whole limit go into an empty file without
  // a pointless restart.
  if (size_ > 0 && size_ + line.size() > max_bytes_) restart();
  if (fd_ < 0) {
    fd_ = open_log_file(path_, false);
    if (fd_ < 0) return;
  }
  write_all(fd_, line);
  size_ += line.size();
}

// ---- console target

void ConsoleTarget::write(const Record& record) {
  std::string line = format_record(record);
  line += '\n';
  std::FILE* f = to_stderr_ ? stderr : stdout;
  // One call writes the text and its newline together, and the flush shows the line at once even
  // when the output is a pipe.
  std::fwrite(line.data(), 1, line.size(), f);
  std::fflush(f);
}

void ConsoleTarget::flush() { std::fflush(to_stderr_ ? stderr : stdout); }

// ---- page target

namespace {

// Never destroyed, like the logger's registry: the page target may run until the process ends.
std::mutex& emitter_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::shared_ptr<const PageEmitter>& emitter_slot() {
  static auto* slot = new std::shared_ptr<const PageEmitter>;
  return *slot;
}

}  // namespace

void set_page_emitter(PageEmitter emitter) {
  // An empty function clears the slot, and page records are then dropped.
  auto next = emitter ? std::make_shared<const PageEmitter>(std::move(emitter)) : nullptr;
  std::lock_guard lock(emitter_mutex());
  emitter_slot() = std::move(next);
}

std::string page_log_payload(const Record& record) {
  // The pages number the levels the other way round: 1 trace .. 5 error.
  const int level = 6 - static_cast<int>(record.level);
  std::string line = format_record(record);
  // A message may carry bytes of a file name that are not UTF-8; the payload must stay JSON.
  if (!base::unicode::is_valid_utf8(line)) line = base::unicode::from_utf8_lossy(line);
  return fmt::format("{{\"message\":{},\"level\":{}}}", base::json::quote(line), level);
}

void PageTarget::write(const Record& record) {
  // A failed emit is logged by the emitter; that record must not come back here.
  thread_local bool emitting = false;
  // The flag is per thread: records raised inside the emitter on this thread are dropped, while
  // other threads go on emitting.
  if (emitting) return;
  std::shared_ptr<const PageEmitter> emitter;
  {
    std::lock_guard lock(emitter_mutex());
    // Copying the shared pointer keeps the emitter alive if it is replaced meanwhile, and calling
    // it outside the lock lets it use set_page_emitter without a deadlock.
    emitter = emitter_slot();
  }
  if (!emitter) return;
  emitting = true;
  // An exception must neither reach the code that logged nor skip the reset of emitting, which
  // would silence this thread's page log for good.
  try {
    (*emitter)(kPageLogEvent, page_log_payload(record));
  } catch (...) {
  }
  emitting = false;
}

// ---- early records and set-up

namespace {

// Keeps copies of the records raised before the targets exist.
class HoldSink final : public base::log::Sink {
 public:
  // Owns its strings, since the views in a Record need not outlive the write call.
  struct Held {
    Level level;
    std::string target;
    std::string message;
    std::chrono::system_clock::time_point time;
    std::string thread;
  };

  void write(const Record& r) override {
    std::lock_guard lock(mutex_);
    // Once released, records go to the targets directly and must not be kept here too. At the cap
    // the newest are dropped and the earliest stay.
    if (released_ || held_.size() >= kMaxHeld) return;
    held_.push_back({r.level, std::string(r.target), std::string(r.message), r.time, std::string(r.thread)});
  }

  // Runs `install` (which adds the targets) while no record can slip in between, holds no more
  // records, and then hands every held record to the targets, each deciding by its own filter.
  template <class Install>
  void release_into(const std::vector<std::shared_ptr<base::log::Sink>>& targets, Install&& install) {
    std::vector<Held> held;
    {
      std::lock_guard lock(mutex_);
      install();
      released_ = true;
      // Swapped out so the targets run without mutex_: this sink is still registered, and a target
      // that logged while writing would otherwise block on it.
      held.swap(held_);
    }
    for (const auto& h : held) {
      Record r{h.level, h.target, h.message, h.time, h.thread};
      for (const auto& t : targets)
        if (t->enabled(r.level, r.target)) t->write(r);
    }
  }

 private:
  // Start-up raises a handful; the cap only guards a logger that never comes up.
  static constexpr std::size_t kMaxHeld = 10'000;
  std::mutex mutex_;
  std::vector<Held> held_;
  bool released_ = false;
};

// Guards set-up and shutdown. A non-empty targets list means logging is up; hold is set only
// between hold_early_records and init_logging or shutdown_logging.
struct SetupState {
  std::mutex mutex;
  std::shared_ptr<HoldSink> hold;
  std::vector<std::shared_ptr<base::log::Sink>> targets;
};

SetupState& setup_state() {
  static auto* s = new SetupState;
  return *s;
}

}  // namespace

void hold_early_records() {
  auto& s = setup_state();
  std::lock_guard lock(s.mutex);
  // A second call, or one after set-up, changes nothing.
  if (s.hold || !s.targets.empty()) return;
  s.hold = std::make_shared<HoldSink>();
  base::log::add_sink(s.hold);
}

std::string file_off_note(std::string_view reason) {
  return fmt::format("logging without the log file this run: {}", reason);
}

// Fails only when targets are already installed. A log file that can't be used is reported in
// file_off and does not fail the call.
base::Result<LoggingStarted, std::string> init_logging(const LoggingOptions& options) {
  auto& s = setup_state();
  std::lock_guard lock(s.mutex);
  if (!s.targets.empty()) return base::err(std::string("logging is already set up"));

  LoggingStarted started;
  std::shared_ptr<FileTarget> file;
  if (!options.log_dir) {
    started.file_off = options.log_dir.error();
  } else if (auto opened = FileTarget::open(*options.log_dir)) {
    file = std::move(*opened);
  } else {
    started.file_off = std::move(opened).error();
  }
  s.targets.push_back(std::make_shared<ConsoleTarget>(options.console, options.console_to_stderr));
  if (file) s.targets.push_back(file);
  s.targets.push_back(std::make_shared<PageTarget>());
  // The logger passes every level; the targets decide.
  base::log::set_max_level(Level::Trace);
  const auto install = [&s] {
    for (const auto& t : s.targets) base::log::add_sink(t);
  };
  if (s.hold) {
    s.hold->release_into(s.targets, install);
    // Removed only after the handover, so early records have a place to go until the targets are
    // in.
    base::log::remove_sink(s.hold);
    s.hold.reset();
  } else {
    install();
  }
  return started;
}

// Each target is flushed before it is removed. Clearing the list is what allows a later
// init_logging.
void shutdown_logging() {
  auto& s = setup_state();
  std::lock_guard lock(s.mutex);
  for (const auto& t : s.targets) {
    t->flush();
    base::log::remove_sink(t);
  }
  s.targets.clear();
  // Still set only when init_logging never ran; the records it holds are then discarded.
  if (s.hold) {
    base::log::remove_sink(s.hold);
    s.hold.reset();
  }
}

}  // namespace vimse::logging
