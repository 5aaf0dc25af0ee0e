/*
 * Checks the tray's icon choice, its reading of the light theme, and the menus built for given
 * states. The theme test puts an in-memory registry in place for each case. The menu tests fill a
 * TrayMenuState, pass it to build_tray_menu with the texts of a language and mostly compare a text
 * dump, in which order, separators, check marks and disabled items show. The verdict on the
 * updater's configuration is shared by the whole process, so the fixture that sets it affects
 * tests that run later in the same process.
 */
#include "tray/tray_menu.hpp"

#include "kvisl/oppdatering/updater_guard.hpp"
#include "package_identity.hpp"
#include "tray_fixture.hpp"

namespace vimse::tray::testing {
namespace {

TEST(TrayIconPath, ByPhaseThemeAndARecordingMeeting) {
  struct Case {
    TrayPhase phase;
    bool meeting, light;
    std::string_view path;
  };
  // A meeting turns the idle icon into the recording one but leaves the transcribing one as it is.
  // A dark theme takes the file with `_white` in its name.
  const Case cases[] = {
      {TrayPhase::Idle, false, false, "resources/kvisla_idle_white.png"},
      {TrayPhase::Idle, true, true, "resources/kvisla_recording.png"},
      {TrayPhase::Idle, true, false, "resources/kvisla_recording_white.png"},
      {TrayPhase::Idle, false, true, "resources/kvisla_idle.png"},
      {TrayPhase::Recording, false, true, "resources/kvisla_recording.png"},
      {TrayPhase::Transcribing, true, true, "resources/kvisla_transcribing.png"},
      {TrayPhase::Transcribing, false, false, "resources/kvisla_transcribing_white.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tray_icon_path(c.phase, c.meeting, c.light), c.path) << c.path;
}

TEST_F(TrayTest, TheRegistryDecidesTheThemeWhenItHoldsAFourByteNumber) {
  using platform::RegistryValue;
  struct Case {
    const char* name;
    std::optional<RegistryValue> value;  // none: missing
    std::optional<shell::Theme> window;  // none: no main window
    bool light;
  };
  // Where the registry decides, the window has the opposite theme, so a fallback to the window
  // could not pass by chance. Only the number 1 means light: 2 counts as dark. Values that are no
  // four-byte number fall back to the window, and with no window the answer is dark. The raw byte
  // strings carry an explicit length because a plain C string would end at the first zero byte.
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
    // A new registry for each case, so that a "missing" case does not see the value an earlier
    // case wrote.
    registry_ = std::make_shared<platform::MemoryRegistry>();
    platform::ScopedRegistry scoped(registry_);
    if (c.value) light_theme(*c.value);
    // Without a window the application still gets the light theme, yet that case expects false:
    // only a main window's theme counts as the fallback.
    build_app(c.window.value_or(shell::Theme::Light));
    if (c.window) ASSERT_TRUE(app_->create_window({.label = "main"}));
    EXPECT_EQ(system_uses_light_theme(*app_), c.light) << c.name;
  }
}

// The menus the tray builds, item by item.
class TrayMenuTest : public TrayTest {
 protected:
  // Builds the menu with the texts of the state's own language and returns its dump. A failed
  // build is reported and gives an empty string, so the caller's comparison fails as well instead
  // of reading a missing result.
  std::string build(const TrayMenuState& state) {
    auto built = build_tray_menu(*app_, state, tray_texts(state.language), menu_texts(state.language, "Kvisla"));
    EXPECT_TRUE(built) << built.error();
    if (!built) return {};
    EXPECT_EQ(built->tooltip, "Kvisla 0.3.14");
    return shell::menu_tree_text(built->menu.items());
  }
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
  // `busy` adds the cancel item at the top; `meeting_active` puts stop in the place of start and
  // adds the folder submenu. With no folder listed or chosen, "No folder" is the checked entry,
  // and without a last transcript the copy item is disabled.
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
  // The folder "z" is neither "a" nor "b", so no entry is checked, not even "No folder", which
  // would wrongly say that the meeting has none.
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
  // An entry's id is "mote_mappe:" followed by the folder's id, so folder "b" checks
  // "mote_mappe:b".
  state.meeting_folder = "b";
  EXPECT_NE(build(state).find(R"([x] [mote_mappe:b] "Intern")"), std::string::npos);
}

TEST_F(TrayMenuTest, AReadyUpdateInAPackagedInstallationAndLockedChecksInAPlainOne) {
  platform::ScopedPackageIdentity packaged(std::make_shared<platform::PackagedIdentity>(u"Kvisla_x", u"Kvisla_1_x64_x"));
  // A ready update puts the restart item where the check for updates would stand.
  TrayMenuState state{.language = "en", .update_ready = true};
  std::string dump = build(state);
  EXPECT_NE(dump.find(R"([settings] "Settings..."
[restart_to_update] "Restart to Update"
---)"),
            std::string::npos)
      << dump;
  // The fixture has unlocked the checks, so it is the package identity that keeps the check item
  // away here; the plain installation in the tests above shows it disabled.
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
  if (updater_config_is_own()) GTEST_SKIP() << "the verdict was given earlier in this process";
  ASSERT_TRUE(update_checks_locked()) << "no verdict yet: locked";
  // Uses TrayTest directly, because the SetUp of TrayMenuTest would already have given the
  // verdict.
  TrayMenuState state{.language = "en"};
  auto built = build_tray_menu(*app_, state, tray_texts("en"), menu_texts("en", "Kvisla"));
  ASSERT_TRUE(built);
  EXPECT_EQ(built->menu.find("check_updates"), nullptr);
  EXPECT_EQ(built->menu.find("restart_to_update"), nullptr);
  // Shows that the menu was really built, so the two missing items above do not come from an empty
  // one.
  ASSERT_NE(built->menu.find("settings"), nullptr);
}

TEST_F(TrayMenuTest, AFailingMenuCallEndsTheBuild) {
  // The tray comes first because the failure is set on its icon. The build must then return that
  // call's error text unchanged, not a half-filled menu.
  make_tray();
  icon_->fail(shell::MenuOp::Append, "out of menus");
  auto built = build_tray_menu(*app_, TrayMenuState{.language = "en"}, tray_texts("en"), menu_texts("en", "Kvisla"));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "out of menus");
}

}  // namespace
}  // namespace vimse::tray::testing
