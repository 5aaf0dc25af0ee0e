#include "log.hpp"

#include <time.h>

#include <cstdio>

#include "ascii.hpp"
#include "thread.hpp"

namespace base::log {

std::atomic<int> g_max_level{static_cast<int>(Level::Trace)};

namespace {
std::mutex sinks_mutex;
std::vector<std::shared_ptr<Sink>>& sinks() {
  static std::vector<std::shared_ptr<Sink>> s;
  return s;
}
}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

bool parse_level(std::string_view text, Level& out) {
  const std::string t = ascii_lower(text);
  if (t == "error") out = Level::Error;
  else if (t == "warn") out = Level::Warn;
  else if (t == "info") out = Level::Info;
  else if (t == "debug") out = Level::Debug;
  else if (t == "trace") out = Level::Trace;
  else return false;
  return true;
}

void add_sink(std::shared_ptr<Sink> sink) {
  std::lock_guard lock(sinks_mutex);
  sinks().push_back(std::move(sink));
}

void remove_sink(const std::shared_ptr<Sink>& sink) {
  std::lock_guard lock(sinks_mutex);
  auto& s = sinks();
  std::erase(s, sink);
}

void clear_sinks() {
  std::lock_guard lock(sinks_mutex);
  sinks().clear();
}

void set_max_level(Level level) { g_max_level.store(static_cast<int>(level)); }
Level max_level() { return static_cast<Level>(g_max_level.load()); }

void write(Level level, std::string_view target, std::string_view message) {
  if (!level_enabled(level)) return;
  std::vector<std::shared_ptr<Sink>> snapshot;
  {
    std::lock_guard lock(sinks_mutex);
    snapshot = sinks();
  }
  if (snapshot.empty()) return;
  Record record{level, target, message, std::chrono::system_clock::now(), current_thread_name()};
  for (auto& sink : snapshot) {
    if (sink->enabled(level, target)) sink->write(record);
  }
}

void flush() {
  std::vector<std::shared_ptr<Sink>> snapshot;
  {
    std::lock_guard lock(sinks_mutex);
    snapshot = sinks();
  }
  for (auto& sink : snapshot) sink->flush();
}

std::string format_time_utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ms / 1000);
  if (ms % 1000 < 0) --secs;
  tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(((ms % 1000) + 1000) % 1000));
}

void ConsoleSink::write(const Record& r) {
  std::string line = fmt::format("{} {:<5} {}: {}\n", format_time_utc(r.time), level_name(r.level), r.target, r.message);
  std::FILE* f = stream_ == Stream::Stdout ? stdout : stderr;
  std::fwrite(line.data(), 1, line.size(), f);
}

void ConsoleSink::flush() { std::fflush(stream_ == Stream::Stdout ? stdout : stderr); }

void MemorySink::write(const Record& r) {
  std::lock_guard lock(mutex_);
  entries_.push_back({r.level, std::string(r.target), std::string(r.message), std::string(r.thread)});
}

std::vector<MemorySink::Entry> MemorySink::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> MemorySink::messages(std::string_view target) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& e : entries_)
    if (target.empty() || e.target == target) out.push_back(e.message);
  return out;
}

bool MemorySink::contains(std::string_view needle) const {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_)
    if (e.message.find(needle) != std::string::npos) return true;
  return false;
}

void MemorySink::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

ScopedCapture::ScopedCapture() : sink_(std::make_shared<MemorySink>()) { add_sink(sink_); }
ScopedCapture::~ScopedCapture() { remove_sink(sink_); }

}  // namespace base::log
