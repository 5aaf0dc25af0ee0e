#pragma once
// The logger core: records with a target (a module path), a level, the UTC time and the calling
// thread's full name, handed to every installed sink. Filtering per target is the sinks' business,
// and it comes first: a record no sink takes is never formatted and allocates nothing. A record
// more verbose than every sink's ceiling is dropped by one atomic compare, before even the sinks
// are asked.
//
// The sink registry is never destroyed, so a detached thread may log until the process ends.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

namespace base::log {

enum class Level : int { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);
// Case-insensitive; also "off" -> nullopt through the bool.
bool parse_level(std::string_view text, Level& out);

struct Record {
  Level level = Level::Info;
  std::string_view target;
  std::string_view message;
  std::chrono::system_clock::time_point time;
  std::string_view thread;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool enabled(Level level, std::string_view target) const { return true; }
  // The most verbose level this sink takes of any target (0: none). A sink whose ceiling can
  // change calls filters_changed() once it has.
  virtual Level ceiling() const { return Level::Trace; }
  virtual void write(const Record& record) = 0;
  virtual void flush() {}
};

void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const std::shared_ptr<Sink>& sink);
void clear_sinks();
// Reads the sinks' ceilings again, after a sink's filter has changed.
void filters_changed();

// Records above this level are dropped before any formatting (default Trace: sinks decide).
void set_max_level(Level level);
Level max_level();
// True when the level is within the maximum level and some sink's ceiling.
inline bool level_enabled(Level level) {
  extern std::atomic<int> g_pass_level;
  return static_cast<int>(level) <= g_pass_level.load(std::memory_order_relaxed);
}

// True when some installed sink takes a record of this level and target. Asks the sinks' filters
// without taking a lock or allocating.
bool wanted(Level level, std::string_view target);

// Hands the record to every sink that takes it.
void write(Level level, std::string_view target, std::string_view message);
void flush();

template <class... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (!level_enabled(level) || !wanted(level, target)) return;
  write(level, target, fmt::format(f, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Error, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Warn, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Info, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Debug, target, f, std::forward<Args>(args)...);
}
template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  log(Level::Trace, target, f, std::forward<Args>(args)...);
}

// "2026-12-16T14:38:48.123Z": the time as records print it (UTC, milliseconds).
std::string format_time_utc(std::chrono::system_clock::time_point t);

// Writes "<time> LEVEL target: message" lines to standard output or standard error.
class ConsoleSink final : public Sink {
 public:
  enum class Stream { Stdout, Stderr };
  explicit ConsoleSink(Stream stream = Stream::Stdout, Level level = Level::Info) : stream_(stream), level_(level) {}
  bool enabled(Level level, std::string_view) const override { return level <= level_; }
  void write(const Record& record) override;
  void flush() override;

 private:
  Stream stream_;
  Level level_;
};

// Keeps records in memory, for tests.
class MemorySink final : public Sink {
 public:
  struct Entry {
    Level level;
    std::string target;
    std::string message;
    std::string thread;
  };
  void write(const Record& record) override;
  std::vector<Entry> entries() const;
  // Messages only, optionally of one target.
  std::vector<std::string> messages(std::string_view target = {}) const;
  bool contains(std::string_view needle) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Installs a MemorySink for the scope of a test and removes it afterwards.
class ScopedCapture {
 public:
  ScopedCapture();
  ~ScopedCapture();
  MemorySink& sink() { return *sink_; }
  std::vector<std::string> messages(std::string_view target = {}) const { return sink_->messages(target); }
  bool contains(std::string_view needle) const { return sink_->contains(needle); }

 private:
  std::shared_ptr<MemorySink> sink_;
};

}  // namespace base::log

namespace base {

// Flushes every sink and the standard streams, then ends the process with the code without running
// destructors: detached threads may still be running, and static objects must not die under them.
[[noreturn]] void exit_process(int code);

}  // namespace base
