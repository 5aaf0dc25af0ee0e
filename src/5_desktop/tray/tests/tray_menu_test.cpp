/*
 * Checks how a tray snapshot becomes a picture: icon file and size, light or dark theme, and the
 * menu's ids, labels, check marks and enabled states. Plain functions run over tables of cases,
 * while tests that need an app, a registry or an icon use the TrayTest fixture.
 * TrayMenuTest::build turns a TrayMenuState into a text dump that the menu tests compare whole or
 * search in part. The updater verdict, monitor table and package identity are set before the call
 * that reads them.
 */
#include "5_desktop/tray/tray_menu.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "1_ground/context/updater_guard.hpp"
#include "platform/package_identity.hpp"
#include "platform/window_manager.hpp"
#include "5_desktop/tray/product_icon.hpp"
#include "5_desktop/tray/tray_startup.hpp"
#include "tray_fixture.hpp"

namespace vimse::tray::testing {
namespace {

// A recording meeting lifts Idle to the recording icon but leaves Transcribing alone. The light
// theme takes the plain name and the dark one adds _white: Idle without a meeting, dark, 16 gives
// kvisla_idle_white_16.png.
TEST(TrayIconPath, ByPhaseThemeSizeAndARecordingMeeting) {
  struct Case {
    TrayPhase phase;
    bool meeting, light;
    int size;
    std::string_view path;
  };
  const Case cases[] = {
      {TrayPhase::Idle, false, false, 16, "resources/kvisla_idle_white_16.png"},
      {TrayPhase::Idle, true, true, 16, "resources/kvisla_recording_16.png"},
      {TrayPhase::Idle, true, false, 24, "resources/kvisla_recording_white_24.png"},
      {TrayPhase::Idle, false, true, 32, "resources/kvisla_idle_32.png"},
      {TrayPhase::Recording, false, true, 48, "resources/kvisla_recording_48.png"},
      {TrayPhase::Transcribing, true, true, 64, "resources/kvisla_transcribing_64.png"},
      {TrayPhase::Transcribing, false, false, 16, "resources/kvisla_transcribing_white_16.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tray_icon_path(c.phase, c.meeting, c.light, c.size), c.path) << c.path;
}

// The wanted width is 16 times the scale, rounded up to a drawn size: 1.25 asks for 20 and gets
// 24, 2.25 asks for 36 and gets 48. Scale 5.0 asks for 80 and gets the largest, 64. Zero, negative
// and NaN count as 1.0.
TEST(TrayIconSize, TheSmallestDrawnSizeThatCoversTheScale) {
  struct Case {
    double scale;
    int size;
  };
  const double nan = std::nan("");
  for (const Case& c : {Case{1.0, 16}, Case{1.25, 24}, Case{1.5, 24}, Case{1.75, 32}, Case{2.0, 32}, Case{2.25, 48},
                        Case{2.5, 48}, Case{3.0, 48}, Case{3.5, 64}, Case{4.0, 64}, Case{5.0, 64}, Case{0.0, 16},
                        Case{-2.0, 16}, Case{nan, 16}}) {
    EXPECT_EQ(tray_icon_size(c.scale), c.size) << c.scale;
  }
}

// Every state at every size and theme, drawn at that size; transcribing tells itself from recording
// by its shape (its alpha mask), not its colour alone, down to 16 px.
TEST(TrayIconFiles, EveryStateAtEverySizeAndTranscribingHasAShapeOfItsOwn) {
  auto load = [](const std::string& path) -> std::optional<RgbaImage> {
    std::ifstream in(std::filesystem::path(KV_SOURCE_DIR) / "src/5_desktop/tray" / path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto image = decode_png_rgba(bytes);
    if (!image) return std::nullopt;
    return std::move(*image);
  };
  // Pixels that one image covers (alpha at least half) and the other leaves open (below a quarter).
  auto shape_difference = [](const RgbaImage& a, const RgbaImage& b) {
    int differing = 0;
    // Starting at byte 3 in steps of 4 visits the alpha bytes only. b is indexed by a's length, so
    // both need the same dimensions. Soft edges do not count: alpha 200 against 100 is no
    // difference, 200 against 30 is one.
    for (std::size_t i = 3; i < a.rgba.size(); i += 4) {
      const int x = a.rgba[i], y = b.rgba[i];
      differing += (x >= 128 && y < 64) || (y >= 128 && x < 64);
    }
    return differing;
  };
  for (int size : kTrayIconSizes) {
    for (bool light : {true, false}) {
      SCOPED_TRACE(::testing::Message() << size << (light ? " light" : " dark"));
      std::map<TrayPhase, RgbaImage> images;
      for (TrayPhase phase : {TrayPhase::Idle, TrayPhase::Recording, TrayPhase::Transcribing}) {
        // A recording meeting reuses the recording files, so passing false still covers every file
        // name.
        const std::string path = tray_icon_path(phase, false, light, size);
        auto image = load(path);
        ASSERT_TRUE(image) << path;
        EXPECT_EQ(image->width, static_cast<std::uint32_t>(size)) << path;
        EXPECT_EQ(image->height, static_cast<std::uint32_t>(size)) << path;
        images[phase] = std::move(*image);
      }
      // At 16 px the ring's hole alone is a few pixels; at 64 it is dozens.
      const int enough = size * size / 64;
      EXPECT_GE(shape_difference(images[TrayPhase::Recording], images[TrayPhase::Transcribing]), enough);
      EXPECT_GE(shape_difference(images[TrayPhase::Idle], images[TrayPhase::Recording]), enough);
    }
  }
}

TEST_F(TrayTest, TheTrayTakesTheIconSizeOfThePrimaryMonitorsScale) {
  // The monitor table outlives the test, so a destructor empties it, which also happens when an
  // ASSERT returns early. A leftover scale of 3.0 would change the icon size in later tests.
  struct NoMonitorsAfter {
    ~NoMonitorsAfter() { platform::window_table().set_monitors({}); }
  } restore;
  platform::MonitorInfo second{.name = "second", .bounds = {1920, 0, 1920, 1080}, .work_area = {1920, 0, 1920, 1040}, .scale = 1.0};
  platform::MonitorInfo primary{.name = "primary", .bounds = {0, 0, 1280, 720}, .work_area = {0, 0, 1280, 680}, .scale = 3.0};
  // The primary is listed second and chosen by index 1; taking the first entry would give scale
  // 1.0. Scale 3.0 asks for 16 x 3 = 48 px, a drawn size.
  platform::window_table().set_monitors({second, primary}, 1);
  EXPECT_DOUBLE_EQ(tray_scale(*app_), 3.0);
  create_tray(*app_);
  app_->run_pending();
  auto icon = *app_->try_state<shell::ManagedTrayIcon>();
  ASSERT_TRUE(icon && icon->icon());
  EXPECT_EQ(icon->icon()->width, 48u);
  EXPECT_EQ(lock_tray_state(state())->applied_icon, "resources/kvisla_idle_white_48.png");
}

TEST_F(TrayTest, TheRegistryDecidesTheThemeWhenItHoldsAFourByteNumber) {
  using platform::RegistryValue;
  struct Case {
    const char* name;
    std::optional<RegistryValue> value;  // none: missing
    std::optional<shell::Theme> window;  // none: no main window
    bool light;
  };
  // Where the registry decides, the window holds the opposite theme, so an answer taken from the
  // window would fail. DWORD 2 is a valid number other than 1 and means dark. Two bytes or a text
  // are no 4-byte number and fall through to the window; without a window the answer is dark. The
  // byte strings carry a length because they contain zeros.
  const Case cases[] = {
      {"DWORD 1", RegistryValue::dword(1), shell::Theme::Dark, true},
      {"DWORD 0", RegistryValue::dword(0), shell::Theme::Light, false},
      {"DWORD 2", RegistryValue::dword(2), shell::Theme::Light, false},
      {"big-endian 1", RegistryValue::dword_big_endian(1), shell::Theme::Dark, true},
      {"big-endian bytes of 1", RegistryValue::dword_data(RegistryValue::Type::DwordBigEndian, std::string("\0\0\0\1", 4)),
       shell::Theme::Dark, true},
      {"two bytes", RegistryValue::dword_data(RegistryValue::Type::Dword, std::string("\1\0", 2)), shell::Theme::Light,
       true},
      {"a text, light window", RegistryValue::sz("1"), shell::Theme::Light, true},
      {"a text, dark window", RegistryValue::sz("1"), shell::Theme::Dark, false},
      {"missing, light window", std::nullopt, shell::Theme::Light, true},
      {"missing, no window", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // A fresh registry for each case keeps an earlier row's value from answering for a missing
    // one.
    registry_ = std::make_shared<platform::MemoryRegistry>();
    platform::ScopedRegistry scoped(registry_);
    if (c.value) light_theme(*c.value);
    build_app(c.window.value_or(shell::Theme::Light));
    if (c.window) ASSERT_TRUE(app_->create_window({.label = "main"}));
    EXPECT_EQ(system_uses_light_theme(*app_), c.light) << c.name;
  }
}

// The menus the tray builds, item by item.
class TrayMenuTest : public TrayTest {
 protected:
  // A failed build reports its error and returns an empty string, so the caller's comparison fails
  // as well instead of reading an absent menu.
  std::string build(const TrayMenuState& state) {
    auto built = build_tray_menu(*app_, state, tray_texts(state.language), menu_texts(state.language, "Kvisla"));
    EXPECT_TRUE(built) << built.error();
    if (!built) return {};
    EXPECT_EQ(built->tooltip, "Kvisla 0.3.14");
    return shell::menu_tree_text(built->menu.items());
  }
  // Without this verdict update_checks_locked() holds, and build_tray_menu takes out the
  // check_updates item that the full dumps expect.
  void SetUp() override {
    TrayTest::SetUp();
    set_updater_config_is_own(true);  // process-wide and set once: these tests see checks unlocked
  }
};

TEST_F(TrayMenuTest, IdleInNorwegian) {
  TrayMenuState state{.language = "nb", .has_last_transcript = true};
  EXPECT_EQ(build(state), R"([version] "Kvisla 0.3.14" (disabled)
---
[open_app] "Åpne Kvisla"
---
[mote_start] "Nytt møte"
---
[copy_last_transcript] "Kopier siste tekst"
---
[settings] "Innstillinger …"
[check_updates] "Se etter oppdateringer …" (disabled)
---
[help] "Hjelp"
[status] "Status"
[contact] "Kontakt"
[send_log] "Send logg"
---
[quit] "Avslutt"
)") << "a development build cannot update itself: the check is there, disabled";
}

TEST_F(TrayMenuTest, BusyWithAMeetingBeingStarted) {
  // No meeting_folder puts the check mark on the "No folder" row, and an empty folder list leaves
  // the submenu without a separator or further rows.
  TrayMenuState state{.language = "en", .busy = true, .meeting_active = true};
  EXPECT_EQ(build(state), R"([version] "Kvisla 0.3.14" (disabled)
---
[cancel] "Cancel"
---
[open_app] "Open Kvisla"
---
[mote_stop] "Stop meeting"
> [folders] "Folder"
  [x] [mote_mappe:] "No folder"
---
[copy_last_transcript] "Copy Last Transcript" (disabled)
---
[settings] "Settings..."
[check_updates] "Check for Updates..." (disabled)
---
[help] "Help"
[status] "Status"
[contact] "Contact"
[send_log] "Send Log"
---
[quit] "Quit"
)");
}

TEST_F(TrayMenuTest, AMeetingInAFolderOutsideTheListedOnesChecksNothing) {
  // "No folder" is checked for an absent folder id only, so a meeting in the unlisted folder z
  // leaves every row unchecked.
  TrayMenuState state{.language = "de",
                      .folders = {{"a", "Kunde A"}, {"b", "Intern"}},
                      .meeting_folder = "z",
                      .meeting_active = true};
  const std::string dump = build(state);
  EXPECT_NE(dump.find(R"(> [folders] "Ordner"
  [ ] [mote_mappe:] "Kein Ordner"
  ---
  [ ] [mote_mappe:a] "Kunde A"
  [ ] [mote_mappe:b] "Intern"
)"),
            std::string::npos)
      << dump;
  state.meeting_folder = "b";
  EXPECT_NE(build(state).find(R"([x] [mote_mappe:b] "Intern")"), std::string::npos);
}

TEST_F(TrayMenuTest, AReadyUpdateInAPackagedInstallationAndLockedChecksInAPlainOne) {
  // The identity must be in place before the build asks for it. A ready update keeps its restart
  // item even when packaged, because the removal at the end of the build is skipped.
  platform::ScopedPackageIdentity packaged(std::make_shared<platform::PackagedIdentity>(u"Kvisla_x", u"Kvisla_1_x64_x"));
  TrayMenuState state{.language = "en", .update_ready = true};
  std::string dump = build(state);
  EXPECT_NE(dump.find(R"([settings] "Settings..."
[restart_to_update] "Restart to Update"
---)"),
            std::string::npos)
      << dump;
  // Now check_updates is appended and removed again, so the separator follows settings directly.
  state.update_ready = false;
  dump = build(state);
  EXPECT_NE(dump.find(R"([settings] "Settings..."
---
[help])"),
            std::string::npos)
      << "a packaged installation without a ready update shows no update item:\n"
      << dump;
}

// Each test runs in a process of its own under CTest; the verdict on the updater's configuration
// is set once per process, so this one only means something where no other test set it.
TEST_F(TrayTest, LockedChecksInAPlainInstallationShowNoUpdateItem) {
  // This test builds on TrayTest because the SetUp of TrayMenuTest would give the verdict itself.
  if (updater_config_is_own()) GTEST_SKIP() << "the verdict was given earlier in this process";
  ASSERT_TRUE(update_checks_locked()) << "no verdict yet: locked";
  TrayMenuState state{.language = "en"};
  auto built = build_tray_menu(*app_, state, tray_texts("en"), menu_texts("en", "Kvisla"));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->menu.find("check_updates"), nullptr);
  EXPECT_EQ(built->menu.find("restart_to_update"), nullptr);
  ASSERT_NE(built->menu.find("settings"), nullptr);
}

TEST_F(TrayMenuTest, AFailingMenuCallEndsTheBuild) {
  // The build takes its injected faults from the managed tray icon, so the icon must exist first.
  // Appending the version item is the first call to fail, and its text comes back unchanged as the
  // build's error.
  make_tray();
  icon_->fail(shell::MenuOp::Append, "out of menus");
  auto built = build_tray_menu(*app_, TrayMenuState{.language = "en"}, tray_texts("en"), menu_texts("en", "Kvisla"));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "out of menus");
}

}  // namespace
}  // namespace vimse::tray::testing
