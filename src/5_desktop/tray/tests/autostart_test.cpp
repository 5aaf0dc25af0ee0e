#include "5_desktop/tray/autostart.hpp"

#include <future>

#include "platform/package_identity.hpp"
#include "platform/startup_task.hpp"
#include "5_desktop/tray/build_settings.hpp"
#include "tray_fixture.hpp"

namespace vimse::tray::testing {
namespace {

using platform::StartupTaskState;

// The space in the path matters: unquoted, the Run command would be split at it.
constexpr const char* kExe = "C:/Program Files/Kvisla App/kvisla.exe";

// The environment variable is cleared before and after each test, since it belongs to the process
// and would otherwise carry over into the next one.
class AutostartTest : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    ::unsetenv("KVISL_DEV_AUTOSTART");
    app_->manage(std::shared_ptr<shell::Autostart>(facility_));
  }
  void TearDown() override {
    ::unsetenv("KVISL_DEV_AUTOSTART");
    TrayTest::TearDown();
  }
  void use(std::string identifier) {
    // The callback fulfils task_done_, which lets a test wait for startup task work done
    // elsewhere. A promise can be fulfilled only once, so a test that applies the setting
    // repeatedly to a packaged installation must renew it.
    app_->manage(AutostartEnv{std::move(identifier), fs::path(kExe), [this] { task_done_.set_value(); }});
  }
  // Empty both when the Run key is missing and when it holds no "Kvisla" value; run_key_exists()
  // tells the two apart.
  std::optional<std::string> run_value() {
    auto key = registry_->open_key(platform::RootKey::CurrentUser, shell::kRunKey);
    if (!key) return std::nullopt;
    auto value = (*key)->get_value("Kvisla");
    if (!value) return std::nullopt;
    return platform::registry_value_text(*value);
  }
  bool run_key_exists() { return bool(registry_->open_key(platform::RootKey::CurrentUser, shell::kRunKey)); }

  std::shared_ptr<shell::RecordingAutostart> facility_ = std::make_shared<shell::RecordingAutostart>();
  std::promise<void> task_done_;
  base::log::ScopedCapture capture_;
};

TEST_F(AutostartTest, ADevelopmentBuildLeavesTheMachineAloneUnlessAsked) {
  use(std::string(kDevAppIdentifier));
  apply_autostart(*app_, true);
  apply_autostart(*app_, false);
  EXPECT_TRUE(facility_->calls().empty());
  EXPECT_FALSE(run_key_exists());
  // An unrelated value creates the Run key. Without the key the quoted command could not be
  // written, as AMissingRunKeyIsLogged shows.
  registry_->put(platform::RootKey::CurrentUser, shell::kRunKey, "Other", platform::RegistryValue::sz("x"));
  for (const char* on : {"1", "yes"}) {
    ::setenv("KVISL_DEV_AUTOSTART", on, 1);
    apply_autostart(*app_, true);
    EXPECT_EQ(facility_->calls().back(), "enable") << on;
    EXPECT_EQ(run_value(), std::string("\"") + kExe + "\" --login-item") << on;
  }
  ::setenv("KVISL_DEV_AUTOSTART", "off", 1);
  apply_autostart(*app_, false);
  // Still the two "enable" calls from the loop. The facility is registered by now, so a "disable"
  // would have followed if "off" counted as asking.
  EXPECT_EQ(facility_->calls().size(), 2u);
}

TEST_F(AutostartTest, APlainInstallation) {
  use("no.brattelidan.dictation");
  apply_autostart(*app_, false);
  EXPECT_TRUE(facility_->calls().empty()) << "off and nothing registered: nothing to do";
  EXPECT_FALSE(run_key_exists());

  registry_->put(platform::RootKey::CurrentUser, shell::kRunKey, "Other", platform::RegistryValue::sz("x"));
  apply_autostart(*app_, true);
  EXPECT_EQ(facility_->calls(), std::vector<std::string>{"enable"});
  EXPECT_EQ(run_value(), "\"C:/Program Files/Kvisla App/kvisla.exe\" --login-item") << "quoted, spaces and all";

  // Replaces the quoted command with a marker, so any write during the switch-off would show.
  registry_->put(platform::RootKey::CurrentUser, shell::kRunKey, "Kvisla", platform::RegistryValue::sz("stale"));
  apply_autostart(*app_, false);
  EXPECT_EQ(facility_->calls(), (std::vector<std::string>{"enable", "disable"})) << "registered, so disabled";
  EXPECT_EQ(run_value(), "stale") << "the Run value is not written when off";
  EXPECT_TRUE(capture_.messages("vimse_app_lib::autostart").empty());
}

TEST_F(AutostartTest, AMissingRunKeyIsLogged) {
  use("no.brattelidan.dictation");
  // The registry is empty here and the recording facility adds no Run key, so the quoting step
  // finds nothing to open.
  apply_autostart(*app_, true);
  EXPECT_EQ(capture_.messages("vimse_app_lib::autostart"),
            std::vector<std::string>{"Failed to quote the autostart path: the system cannot find the key specified"});
}

// The calls show that the state is read first and a change is requested only where it can work. A
// task disabled by the user or by policy is not asked to start, one enabled by policy is not
// disabled, and one already in the wanted state is left as it is.
TEST_F(AutostartTest, APackagedInstallationUsesItsStartupTaskOnly) {
  struct Case {
    bool enabled;
    StartupTaskState before, after;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {true, StartupTaskState::Disabled, StartupTaskState::Enabled,
       {"get KvislaStartup", "state KvislaStartup", "request_enable KvislaStartup"}},
      {true, StartupTaskState::DisabledByUser, StartupTaskState::DisabledByUser,
       {"get KvislaStartup", "state KvislaStartup"}},
      {true, StartupTaskState::DisabledByPolicy, StartupTaskState::DisabledByPolicy,
       {"get KvislaStartup", "state KvislaStartup"}},
      {false, StartupTaskState::Enabled, StartupTaskState::Disabled,
       {"get KvislaStartup", "state KvislaStartup", "disable KvislaStartup"}},
      {false, StartupTaskState::EnabledByPolicy, StartupTaskState::EnabledByPolicy,
       {"get KvislaStartup", "state KvislaStartup"}},
      {true, StartupTaskState::Enabled, StartupTaskState::Enabled, {"get KvislaStartup", "state KvislaStartup"}},
  };
  platform::ScopedPackageIdentity packaged(std::make_shared<platform::PackagedIdentity>(u"Kvisla_x", u"Kvisla_1_x64_x"));
  for (const Case& c : cases) {
    auto tasks = std::make_shared<platform::MemoryStartupTasks>();
    tasks->put("KvislaStartup", c.before);
    platform::ScopedStartupTasks scoped(tasks);
    // A new app for each case; what SetUp managed went with the old one, so the environment and
    // the facility are managed again below.
    build_app();
    // The previous case used up its promise: a second set_value or get_future on it would throw.
    task_done_ = {};
    use("no.brattelidan.dictation");
    app_->manage(std::shared_ptr<shell::Autostart>(facility_));
    apply_autostart(*app_, c.enabled);
    // The task calls may be read only after this wait.
    task_done_.get_future().wait();
    EXPECT_EQ(tasks->calls(), c.calls);
    EXPECT_EQ(tasks->state_of("KvislaStartup"), c.after);
  }
  // The facility is shared by all the cases, so one check after the loop covers them.
  EXPECT_TRUE(facility_->calls().empty());
  EXPECT_FALSE(run_key_exists()) << "the Run key is never touched";
  EXPECT_TRUE(capture_.messages("vimse_app_lib::autostart").empty()) << "nothing to say when a user said no";
}

TEST_F(AutostartTest, AFailingStartupTaskIsLogged) {
  auto tasks = std::make_shared<platform::MemoryStartupTasks>();
  platform::ScopedStartupTasks scoped(tasks);
  // Called directly, without an app or an environment, and its log is read with no wait. No task
  // is registered yet, which gives the first message; the second comes from the failure set below.
  apply_startup_task(true);
  tasks->put("KvislaStartup", StartupTaskState::Disabled);
  tasks->fail(platform::MemoryStartupTasks::Op::RequestEnable, "access denied (0x80070005)");
  apply_startup_task(true);
  EXPECT_EQ(capture_.messages("vimse_app_lib::autostart"),
            (std::vector<std::string>{
                "Failed to apply the MSIX startup task (enabled=true): No startup task with the id KvislaStartup (0x80070002)",
                "Failed to apply the MSIX startup task (enabled=true): access denied (0x80070005)"}));
}

}  // namespace
}  // namespace vimse::tray::testing
