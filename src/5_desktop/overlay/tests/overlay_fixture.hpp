#pragma once
// An application without a page server, the pill window made on a described desktop, the pill's
// timers on a manual clock, its settings and error sound replaced, and its events and log lines
// recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/application.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "5_desktop/overlay/overlay_internal.hpp"
#include "5_desktop/overlay/pill_window.hpp"
#include "5_desktop/overlay/placement.hpp"
#include "platform/registry.hpp"
#include "5_desktop/tray/tray_state.hpp"
#include "platform/window_manager.hpp"

namespace vimse::overlay::testing {

using namespace std::chrono_literals;

class Neighbours final : public OverlayNeighbours {
 public:
  bool transcription_busy() const override { return busy.load(); }
  bool recorder_recording() const override { return recording.load(); }
  bool meeting_recording() const override { return meeting.load(); }
  std::atomic<bool> busy{false}, recording{false}, meeting{false};
};

class LogLines final : public base::log::Sink {
 public:
  void write(const base::log::Record& record) override {
    if (record.target != kLogTarget) return;
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(base::log::level_name(record.level)) + " " + std::string(record.message));
  }
  int count(std::string_view needle) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(needle) != std::string::npos;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline platform::MonitorInfo monitor_at(std::int32_t x, std::int32_t y, double scale = 1.0, std::string name = "M") {
  platform::MonitorInfo m;
  m.name = std::move(name);
  m.bounds = {x, y, 1920, 1080};
  m.work_area = {x, y, 1920, 1040};
  m.scale = scale;
  return m;
}

// Runs every pill timer to its end on `clock` (the overlay's clock), together with what the timers
// post to the main thread and the timers those posts start in turn (a hide's own), so that none
// outlives the application or sleeps on the next test's clock. Before the application goes.
inline void run_overlay_timers_out(base::ManualClock& clock, shell::App& app) {
  for (int i = 0; i < 1000; ++i) {
    if (running_overlay_timers() == 0) {
      // A timer posts before it counts itself out, so nothing more comes once the queue is empty.
      if (app.run_pending() == 0) return;
      continue;
    }
    wait_for_overlay_timers_asleep(clock);
    clock.advance(5s);
  }
  ADD_FAILURE() << "the pill's timers did not end";
}

class PillFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_overlay_state();
    platform::window_table().reset();
    platform::window_table().set_monitors({monitor_at(0, 0)});
    set_overlay_clock(&clock_);
    set_overlay_settings_reader([this] {
      std::lock_guard lock(mutex_);
      return settings_;
    });
    set_error_sound([this](shell::App&) { ++sounds_; });
    set_pill_event_observer([this](std::string_view event, std::string_view json) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::string(event) + (json == "null" ? "" : " " + std::string(json)));
    });
    logs_ = std::make_shared<LogLines>();
    base::log::add_sink(logs_);
    registry_ = std::make_shared<platform::MemoryRegistry>();
    scoped_registry_ = std::make_unique<platform::ScopedRegistry>(registry_);
    shell::AppConfig config;
    config.serve_pages = false;
    app_ = std::move(shell::AppBuilder().build(config).value());
    app_->manage(std::shared_ptr<OverlayNeighbours>(neighbours_));
    ASSERT_TRUE(make_pill_window(*app_));
    window_ = app_->window(kOverlayLabel);
    app_->run_pending();
  }

  void TearDown() override {
    run_overlay_timers_out(clock_, *app_);
    base::log::remove_sink(logs_);
    set_pill_event_observer(nullptr);
    set_error_sound(nullptr);
    set_overlay_settings_reader(nullptr);
    set_overlay_clock(nullptr);
    scoped_registry_.reset();
    app_.reset();
    reset_overlay_state();
    platform::window_table().reset();
  }

  // Moves the manual clock once every timer sleeps, then waits until they sleep again (or ended)
  // and runs what they posted on the main thread.
  void advance(base::Nanos d) {
    wait_for_overlay_timers_asleep(clock_);
    clock_.advance(d);
    wait_for_overlay_timers_asleep(clock_);
    run_main();
  }
  void run_main() {
    while (app_->run_pending() > 0) {
    }
  }

  std::vector<std::string> take_events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  void set_style(OverlayStyle style) {
    std::lock_guard lock(mutex_);
    settings_.overlay_style = style;
  }
  void set_position(OverlayPosition position) {
    std::lock_guard lock(mutex_);
    settings_.overlay_position = position;
  }
  bool pill_visible() { return window_->is_visible().value(); }
  platform::WindowInfo pill_info() { return platform::window_table().window(window_->native_handle().value()).value(); }

  base::ManualClock clock_;
  std::mutex mutex_;
  AppSettings settings_;
  std::vector<std::string> events_;
  std::atomic<int> sounds_{0};
  std::shared_ptr<LogLines> logs_;
  std::shared_ptr<platform::MemoryRegistry> registry_;
  std::unique_ptr<platform::ScopedRegistry> scoped_registry_;
  std::shared_ptr<Neighbours> neighbours_ = std::make_shared<Neighbours>();
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<shell::Window> window_;
};

}  // namespace vimse::overlay::testing
