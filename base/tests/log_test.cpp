/*
 * Replaces the global allocation functions with counting ones and registers fake sinks to pin down
 * what a log call costs and where its record goes. It checks that refused records are neither
 * formatted nor allocated for, that a widened sink takes effect once the logger is told, and that
 * a thread notices sinks added after it last logged. The sinks live in a list shared by the
 * process, so a test must take its own out again before the next one runs.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include <fmt/format.h>

// Counts this thread's allocations while a test asks for it.
namespace {
// Thread-local, so allocations on other threads do not disturb the count, and operator new can
// update it without an atomic.
thread_local bool t_counting = false;
thread_local std::size_t t_allocations = 0;
}  // namespace

void* operator new(std::size_t n) {
  if (t_counting) ++t_allocations;
  // malloc(0) may return null, which would be mistaken here for running out of memory, so an empty
  // request asks for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#include "base/testing/replaced_new.hpp"

namespace {

std::atomic<int> g_formatted{0};
// An argument that tells when it is formatted.
struct Counted {};

}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  auto format(Counted, fmt::format_context& ctx) const {
    ++g_formatted;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace {

class Refusing final : public base::log::Sink {
 public:
  bool enabled(base::log::Level level, std::string_view) const override { return level <= base::log::Level::Info; }
  void write(const base::log::Record&) override { ++writes; }
  std::atomic<int> writes{0};
};

TEST(Logger, ARecordNoSinkTakesIsNeitherFormattedNorAllocated) {
  auto refusing = std::make_shared<Refusing>();
  base::log::add_sink(refusing);
  // One uncounted call first, so that whatever the first log call on this thread sets up is not
  // charged to the loop.
  base::log::debug("some::target", "warm-up {}", 1);
  g_formatted = 0;

  t_counting = true;
  t_allocations = 0;
  for (int i = 0; i < 1000; ++i) base::log::debug("some::target", "value {} {}", i, Counted{});
  // Counting stops before the expectations, whose own allocations would otherwise be included.
  t_counting = false;
  EXPECT_EQ(t_allocations, 0u);
  EXPECT_EQ(g_formatted.load(), 0);
  EXPECT_EQ(refusing->writes.load(), 0);

  // A record one sink takes is formatted once and reaches only the sinks that take it.
  {
    base::log::ScopedCapture capture;
    base::log::debug("some::target", "value {}", Counted{});
    EXPECT_EQ(g_formatted.load(), 1);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"value counted"});
    EXPECT_EQ(refusing->writes.load(), 0);
    base::log::info("some::target", "info");
    EXPECT_EQ(refusing->writes.load(), 1);
  }
  base::log::remove_sink(refusing);
  base::log::info("some::target", "after removal");
  EXPECT_EQ(refusing->writes.load(), 1);
}

// A sink whose filter can be widened at run time, with its ceiling to match.
class Widening final : public base::log::Sink {
 public:
  bool enabled(base::log::Level level, std::string_view) const override { return level <= ceiling(); }
  base::log::Level ceiling() const override { return level.load(); }
  void write(const base::log::Record&) override { ++writes; }
  std::atomic<base::log::Level> level{base::log::Level::Info};
  std::atomic<int> writes{0};
};

TEST(Logger, ARecordAboveEverySinksCeilingStopsAtTheLevelCheckUntilOneIsRaised) {
  using base::log::Level;
  auto sink = std::make_shared<Widening>();
  base::log::add_sink(sink);
  EXPECT_TRUE(base::log::level_enabled(Level::Info));
  EXPECT_FALSE(base::log::level_enabled(Level::Debug)) << "no sink can take a debug record";
  base::log::debug("some::target", "dropped");

  sink->level = Level::Debug;
  // The logger answers from a ceiling it worked out earlier, so the sink's new level has no effect
  // before filters_changed().
  EXPECT_FALSE(base::log::level_enabled(Level::Debug)) << "not until the change is told";
  base::log::filters_changed();
  EXPECT_TRUE(base::log::level_enabled(Level::Debug));
  base::log::debug("some::target", "taken");
  EXPECT_EQ(sink->writes.load(), 1);

  // The maximum level still caps what the sinks would take.
  base::log::set_max_level(Level::Info);
  EXPECT_FALSE(base::log::level_enabled(Level::Debug));
  // The maximum level is global too: left at Info, it would silence debug records in later tests.
  base::log::set_max_level(Level::Trace);
  base::log::remove_sink(sink);
  EXPECT_FALSE(base::log::level_enabled(Level::Error)) << "no sinks at all";
}

TEST(Logger, AThreadSeesSinksAddedAndRemovedAfterItLastLogged) {
  // Hand-over between the threads: 1 means the other thread has logged with no capture in place, 2
  // that the capture is registered.
  std::atomic<int> step{0};
  base::log::ScopedCapture* late = nullptr;
  std::thread other([&] {
    base::log::info("t", "before");  // caches the empty list
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    base::log::info("t", "after");
  });
  while (step.load() != 1) std::this_thread::yield();
  base::log::ScopedCapture capture;
  late = &capture;
  step = 2;
  other.join();
  EXPECT_EQ(late->messages(), std::vector<std::string>{"after"});
}

}  // namespace
