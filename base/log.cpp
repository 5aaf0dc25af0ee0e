#include "base/log.hpp"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/ascii.hpp"
#include "base/thread.hpp"

namespace base::log {

std::atomic<int> g_max_level{static_cast<int>(Level::Trace)};
// The lesser of g_max_level and the sinks' highest ceiling; written under the registry's lock.
std::atomic<int> g_pass_level{0};

namespace {

using SinkList = std::vector<std::shared_ptr<Sink>>;

// The installed sinks as an immutable list, replaced whole on every change; the generation tells
// a thread's cached copy that it is stale.
struct Registry {
  std::mutex mutex;
  std::shared_ptr<const SinkList> sinks = std::make_shared<const SinkList>();
  std::atomic<std::uint64_t> generation{1};
};

Registry& registry() {
  // Never destroyed: threads that outlive main's return may still log.
  static Registry* r = new Registry;
  return *r;
}

// Each thread keeps the list it last saw, so the filter check is a generation compare and a walk
// over the sinks, with no lock and no reference count touched.
struct SinkCache {
  std::uint64_t generation = 0;
  std::shared_ptr<const SinkList> sinks;
  ~SinkCache();
};
// Trivially destructible, so it can still be read while the thread's other locals are destroyed.
thread_local bool t_cache_gone = false;
thread_local SinkCache t_cache;
SinkCache::~SinkCache() { t_cache_gone = true; }

std::shared_ptr<const SinkList> locked_sinks() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.sinks;
}

// This thread's cached list, refreshed when the registry has changed since.
const SinkList& cached_sinks() {
  auto& r = registry();
  const std::uint64_t generation = r.generation.load(std::memory_order_acquire);
  if (t_cache.generation != generation) [[unlikely]] {
    std::lock_guard lock(r.mutex);
    t_cache.sinks = r.sinks;
    t_cache.generation = r.generation.load(std::memory_order_relaxed);
  }
  return *t_cache.sinks;
}

// Under the registry's lock.
void update_pass_level(const SinkList& sinks) {
  int ceiling = 0;
  for (const auto& sink : sinks) ceiling = std::max(ceiling, static_cast<int>(sink->ceiling()));
  g_pass_level.store(std::min(ceiling, g_max_level.load()), std::memory_order_relaxed);
}

bool any_enabled(const SinkList& sinks, Level level, std::string_view target) {
  for (const auto& sink : sinks)
    if (sink->enabled(level, target)) return true;
  return false;
}

template <class Change>
void change_sinks(Change&& change) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto next = std::make_shared<SinkList>(*r.sinks);
  change(*next);
  update_pass_level(*next);
  r.sinks = std::move(next);
  r.generation.fetch_add(1, std::memory_order_release);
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
  change_sinks([&](SinkList& list) { list.push_back(std::move(sink)); });
}

void remove_sink(const std::shared_ptr<Sink>& sink) {
  change_sinks([&](SinkList& list) { std::erase(list, sink); });
}

void clear_sinks() {
  change_sinks([](SinkList& list) { list.clear(); });
}

void filters_changed() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  update_pass_level(*r.sinks);
}

void set_max_level(Level level) {
  g_max_level.store(static_cast<int>(level));
  filters_changed();
}
Level max_level() { return static_cast<Level>(g_max_level.load()); }

bool wanted(Level level, std::string_view target) {
  if (!t_cache_gone) [[likely]]
    return any_enabled(cached_sinks(), level, target);
  // This thread is ending and its cache is gone.
  return any_enabled(*locked_sinks(), level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!level_enabled(level)) return;
  // A sink may log from its write (a failed page emit); the list it walks must stay whole.
  std::shared_ptr<const SinkList> sinks = locked_sinks();
  if (sinks->empty()) return;
  Record record{level, target, message, std::chrono::system_clock::now(), current_thread_name()};
  for (const auto& sink : *sinks) {
    if (sink->enabled(level, target)) sink->write(record);
  }
}

void flush() {
  for (const auto& sink : *locked_sinks()) sink->flush();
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

namespace base {

void exit_process(int code) {
  log::flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace base
