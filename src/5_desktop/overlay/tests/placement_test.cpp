// Where the pill goes: its monitor, its size by scale and text size, its edge, and its region.
#include <cmath>

#include "5_desktop/overlay/rest_pill.hpp"
#include "overlay_fixture.hpp"
#include "platform/text_scale.hpp"

namespace platform {
// Readable failures of the bounds table.
inline void PrintTo(const ScreenRect& r, std::ostream* out) {
  *out << "{x=" << r.x << " y=" << r.y << " w=" << r.width << " h=" << r.height << "}";
}
}  // namespace platform

namespace vimse::overlay::testing {
namespace {

class PillPlacement : public PillFixture {
 protected:
  // Each call starts from a fresh registry, so a percentage from an earlier case cannot leak into
  // the next; with nullopt the value is simply absent.
  void set_text_scale(std::optional<std::uint32_t> percent,
                      platform::RegistryValue::Type type = platform::RegistryValue::Type::Dword) {
    registry_ = std::make_shared<platform::MemoryRegistry>();
    // Without this reset the assignment below would construct the new ScopedRegistry before
    // destroying the old one, and the two would overlap.
    scoped_registry_.reset();
    scoped_registry_ = std::make_unique<platform::ScopedRegistry>(registry_);
    if (!percent) return;
    platform::RegistryValue v = platform::RegistryValue::dword(*percent);
    // Only the type tag changes; the data stays as dword() built it. That lets a case present the
    // same number under a type the reader has to refuse.
    v.type = type;
    registry_->put(platform::RootKey::CurrentUser, platform::kAccessibilityKey, platform::kTextScaleValue, v);
  }
  // Runs the queued main-thread work before reading the bounds. value() throws if the window has
  // none, so a pill that was never placed fails the test here.
  platform::ScreenRect shown_bounds(const std::string& state) {
    set_overlay_state(*app_, state);
    run_main();
    return pill_info().bounds.value();
  }
};

TEST_F(PillPlacement, TextScaleIsClampedAndReadOnlyFromA32BitNumber) {
  struct Case {
    std::optional<std::uint32_t> percent;
    platform::RegistryValue::Type type;
    double factor;
  };
  using T = platform::RegistryValue::Type;
  // The factor is the percentage over 100, held between 1.0 and 2.25: 90 gives 1.0 and 300 gives
  // 2.25. A missing value or a 64-bit type counts as 1.0, while both 32-bit byte orders are read.
  const std::vector<Case> cases = {
      {150, T::Dword, 1.5}, {90, T::Dword, 1.0},          {300, T::Dword, 2.25},
      {std::nullopt, T::Dword, 1.0}, {125, T::DwordBigEndian, 1.25}, {150, T::Qword, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent.value_or(0));
    set_text_scale(c.percent, c.type);
    EXPECT_DOUBLE_EQ(platform::text_scale_factor(), c.factor);
  }
  EXPECT_EQ(registry_->open_keys(), 0) << "the key is closed again";
}

TEST_F(PillPlacement, TextScale150OnScale125Gives375By83) {
  platform::window_table().set_monitors({monitor_at(0, 0, 1.25)});
  set_text_scale(150);
  // The monitor's scale and the text factor multiply to 1.25 x 1.5 = 1.875. The logical 200 x 44
  // becomes 375 x 82.5, and the half pixel rounds up to 83.
  const auto b = shown_bounds("recording");
  EXPECT_EQ(b.width, 375);
  EXPECT_EQ(b.height, 83);
  EXPECT_EQ(b.x, 773);  // (1920 - 375) / 2 = 772.5, away from zero
  EXPECT_EQ(b.y, 955);  // 1040 - 83 - 2 x 1.25: the margin follows the monitor's scale only
}

TEST_F(PillPlacement, BoundsPerStateScaleAndWorkArea) {
  struct Case {
    std::string name;
    platform::ScreenRect work;
    double scale;
    std::optional<std::uint32_t> text_percent;
    OverlayPosition position;
    std::string state;
    platform::ScreenRect bounds;
  };
  using P = OverlayPosition;
  const platform::ScreenRect full{0, 0, 1920, 1040};
  const platform::ScreenRect small{0, 0, 320, 200};
  // 1280 wide at scale 3 with 225 % text: every pill is wider than the screen at F = 6.75.
  const platform::ScreenRect tiny_hidpi{-1280, 100, 1280, 680};
  // Sizes are scaled first, then limited to the work area, then centred: copied on 320 x 200 is
  // cut from 400 to 320 wide and so starts at x 0. The bottom gap depends on the state: 1040 - 44
  // - 2 = 994 for recording, but 1040 - 120 - 40 = 880 for streaming. At the top, streaming keeps
  // a gap of 4 and failed none.
  const std::vector<Case> cases = {
      {"recording", full, 1.0, std::nullopt, P::Bottom, "recording", {860, 994, 200, 44}},
      {"streaming", full, 1.0, std::nullopt, P::Bottom, "streaming", {760, 880, 400, 120}},
      {"copied", full, 1.0, std::nullopt, P::Bottom, "copied", {760, 1040 - 60 - 2, 400, 60}},
      {"top streaming", full, 1.0, std::nullopt, P::Top, "streaming", {760, 4, 400, 120}},
      {"top failed", full, 1.0, std::nullopt, P::Top, "failed", {860, 0, 200, 44}},
      {"copied on 320 x 200 is narrowed, not placed at -40", small, 1.0, std::nullopt, P::Bottom, "copied",
       {0, 138, 320, 60}},
      {"streaming on 320 x 200", small, 1.0, std::nullopt, P::Bottom, "streaming", {0, 40, 320, 120}},
      {"recording on 320 x 200 fits as it is", small, 1.0, std::nullopt, P::Bottom, "recording", {60, 154, 200, 44}},
      {"copied at scale 3 and 225 %, not 2,700 wide at -710", tiny_hidpi, 3.0, 225, P::Bottom, "copied",
       {-1280, 100 + 680 - 405 - 6, 1280, 405}},
      {"streaming higher than the work area, at the bottom", tiny_hidpi, 3.0, 225, P::Bottom, "streaming",
       {-1280, 100, 1280, 680}},
      {"streaming higher than the work area, at the top", tiny_hidpi, 3.0, 225, P::Top, "streaming",
       {-1280, 100, 1280, 680}},
      {"recording at scale 3 and 225 %", tiny_hidpi, 3.0, 225, P::Top, "recording", {-1280, 100, 1280, 297}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MonitorInfo m = monitor_at(c.work.x, c.work.y, c.scale);
    // The monitor reaches 40 px below its work area, so a placement by the full bounds would show
    // up as a wrong y: recording would land at 1034 instead of 994.
    m.bounds = {c.work.x, c.work.y, c.work.width, c.work.height + 40};
    m.work_area = c.work;
    platform::window_table().set_monitors({m});
    // Text size and position have to be set before shown_bounds, because the placement it triggers
    // reads them.
    set_text_scale(c.text_percent);
    set_position(c.position);
    EXPECT_EQ(shown_bounds(c.state), c.bounds);
  }
  // pill_size is logical: the last case leaves scale 3 and 225 % in force, yet the answer is not
  // multiplied by 6.75.
  EXPECT_EQ(pill_size("meeting"), (PillSize{200, 44}));
}

TEST_F(PillPlacement, TheRestPillGrowsInPlaceButStaysOnTheWorkArea) {
  platform::MonitorInfo m = monitor_at(0, 0, 1.5);
  m.work_area = {0, 0, 320, 200};
  platform::window_table().set_monitors({m});
  // At scale 1.5 the pill is 300 x 66, so x = (320 - 300) / 2 = 10 and y = 200 - 66 - 3 = 131.
  EXPECT_EQ(shown_bounds("rest"), (platform::ScreenRect{10, 131, 300, 66}));
  // The open menu (200 x 176 logical) would be 264 high and reach 64 px above the screen.
  pill_menu_open().store(true);
  // The flag must already be set here, since it selects the menu's size. The height is cut from
  // 264 to the 200 of the work area, which puts the top at 0, while x and width stay.
  resize_rest_pill(*app_);
  // The flag is reached without an app, so it is cleared at once to keep an open menu from
  // affecting later steps.
  pill_menu_open().store(false);
  EXPECT_EQ(pill_info().bounds, (platform::ScreenRect{10, 0, 300, 200}));
}

TEST_F(PillPlacement, MonitorChoice) {
  auto& table = platform::window_table();
  const auto a = monitor_at(0, 0, 1.0, "A");
  const auto b = monitor_at(1920, 0, 1.0, "B");
  table.set_monitors({a, b}, 0);
  // The cursor is on B while A is the primary, so an expected "A" can only come from the
  // foreground window and an expected "B" only from the cursor.
  table.set_cursor(platform::ScreenPoint{2500, 300});
  struct Case {
    std::string name;
    std::string foreground_class;
    std::uint32_t pid;
    std::optional<platform::MonitorInfo> window_monitor;
    bool pill_in_front;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {"an application on A", "Notepad", 77, a, false, "A"},
      {"the desktop", "Progman", 77, a, false, "B"},
      {"the desktop's worker", "WorkerW", 77, a, false, "B"},
      {"a window of process 0", "Notepad", 0, a, false, "B"},
      {"the pill itself", "KvislaPill", 77, a, true, "B"},
      {"a monitor not in the list", "Notepad", 77, monitor_at(5000, 0, 1.0, "X"), false, "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.pill_in_front) {
      table.set_foreground(window_->native_handle().value());
      platform::WindowInfo pill = pill_info();
      // The pill is reported on A, so choosing B shows that the pill in front was passed over and
      // not merely located on B.
      pill.monitor = a;
      table.add_window(pill);
    } else {
      platform::WindowInfo w{.handle = 900, .class_name = c.foreground_class, .process_id = c.pid};
      w.monitor = c.window_monitor;
      table.add_window(w);
      // A child in front counts by its root.
      table.add_window(platform::WindowInfo{.handle = 901, .class_name = "Edit", .process_id = c.pid, .parent = 900});
      // The child has the class Edit and no monitor of its own, so the expected results depend on
      // walking up to window 900.
      table.set_foreground(901);
    }
    auto chosen = pill_monitor(*app_);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, c.chosen);
  }
  // Without a cursor the primary is the fallback; without any monitor there is none.
  table.set_cursor(std::nullopt);
  // The last case's window is still in front, and its monitor is not in the list, so the choice
  // falls through to the primary. A case added at the end with a listed monitor would change this
  // result.
  table.set_monitors({a, b}, 1);
  EXPECT_EQ(pill_monitor(*app_)->name, "B");
  table.set_monitors({});
  EXPECT_EQ(pill_monitor(*app_), std::nullopt);
  set_overlay_state(*app_, "recording");
  EXPECT_EQ(logs_->count("ERROR Failed to place recording overlay: failed to determine the pill's monitor"), 1);
}

TEST_F(PillPlacement, RegionFromTheHitArea) {
  set_overlay_state(*app_, "recording");  // 200 x 44 at scale 1
  run_main();
  struct Case {
    std::string name;
    double x, y, w, h;
    std::optional<platform::ScreenRect> region;
  };
  const double nan = std::nan("");
  // The hit area grows by 10 on each side: 40, 12, 100 x 20 becomes 30, 2, 120 x 40. In the second
  // case the top would be -5, the right edge 220 and the bottom 51, so they are cut to 0, 200 and
  // 44. No region means that the whole window takes clicks.
  const std::vector<Case> cases = {
      {"inside with its margin", 40, 12, 100, 20, platform::ScreenRect{30, 2, 120, 40}},
      {"the margin clipped to the window", 150, 5, 60, 36, platform::ScreenRect{140, 0, 60, 44}},
      {"width 0", 40, 12, 0, 20, std::nullopt},
      {"a NaN coordinate", nan, 12, 100, 20, std::nullopt},
      {"entirely outside", 500, 500, 10, 10, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_pill_hit_area(*app_, c.x, c.y, c.w, c.h);
    run_main();
    EXPECT_EQ(pill_info().region, c.region);
  }
  // A new state's first placement leaves the whole window clickable.
  set_pill_hit_area(*app_, 40, 12, 100, 20);
  run_main();
  // Makes sure a region exists first, as otherwise the check after the state change would pass
  // without proving anything.
  ASSERT_TRUE(pill_info().region);
  set_overlay_state(*app_, "streaming");
  EXPECT_EQ(pill_info().region, std::nullopt);
}

TEST_F(PillPlacement, TheBoundsLineOnlyOnAChangeAndAFailedMoveKeepsThePreviousBounds) {
  set_overlay_state(*app_, "recording");
  set_overlay_state(*app_, "recording");
  update_overlay_position(*app_);
  // Three placements with equal bounds give one line.
  EXPECT_EQ(logs_->count("INFO windows overlay bounds: x=860 y=994 width=200 height=44 scale=1 text_scale=1"), 1);
  set_overlay_state(*app_, "copied");
  EXPECT_EQ(logs_->count("INFO windows overlay bounds:"), 2);

  // The failure stays in force for the rest of the test. One state change then logs two errors,
  // for the first move and for the re-assertion, and the posted reposition logs a third.
  platform::window_table().fail_moves(platform::OsError{"Access is denied.", 5});
  set_overlay_state(*app_, "recording");
  EXPECT_EQ(logs_->count("ERROR Failed to place recording overlay: failed to set overlay bounds: Access is denied. (os error 5)"), 1);
  EXPECT_EQ(logs_->count("ERROR Failed to re-assert recording overlay position: failed to set overlay bounds:"), 1);
  // 400 is the width of "copied", the last state whose move succeeded.
  EXPECT_EQ(pill_info().bounds->width, 400) << "the window stays where it was";
  EXPECT_TRUE(pill_visible()) << "the show goes on";
  post_overlay_reposition(*app_);
  run_main();
  EXPECT_EQ(logs_->count("ERROR Failed to update recording overlay position: failed to set overlay bounds:"), 1);
}

TEST_F(PillPlacement, TheWindowAtStartUp) {
  const auto info = pill_info();
  EXPECT_TRUE(info.ex_style & platform::kWsExNoActivate);
  EXPECT_TRUE(info.no_activate_subclassed);
  EXPECT_EQ(info.process_id, platform::current_process_id());
  EXPECT_EQ(pill_window_handle(), window_->native_handle().value());
  EXPECT_FALSE(pill_visible());
  EXPECT_EQ(window_->config().title, "Tar opp");
  EXPECT_EQ(window_->config().url, "/src/overlay/index.html");
  EXPECT_EQ(window_->config().inner_size, (shell::LogicalSize{200, 44}));
  EXPECT_EQ(placed_monitor(), (PlacedMonitor{0, 0}));
  // No monitor: no window.
  platform::window_table().set_monitors({});
  shell::AppConfig config;
  config.serve_pages = false;
  auto other = std::move(shell::AppBuilder().build(config).value());
  EXPECT_FALSE(make_pill_window(*other));
  EXPECT_EQ(other->window(kOverlayLabel), nullptr);
}

}  // namespace
}  // namespace vimse::overlay::testing
