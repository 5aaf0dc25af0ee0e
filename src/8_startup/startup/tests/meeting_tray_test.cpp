// The tray's meeting start as the start-up manages it, on the recorder's scripted microphone and
// a simulated output: a start that fails brings the main window forward and tells its page why;
// one that finds a meeting under way, or that starts one, shows nothing.
#include "1_ground/settings/tests/scratch_data.hpp"
#include "8_startup/startup/meeting_tray.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "1_ground/application/window_show.hpp"
#include "shell/application.hpp"
#include "backend/wasapi_backend.hpp"
#include "platform/free_disk.hpp"
#include "4_product/mote/recording.hpp"
#include "loopback/sim_loopback.hpp"
#include "shell/page_server.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "8_startup/startup/tests/page_server_client.hpp"
#include "testing/scripted_backend.hpp"
#include "5_desktop/tray/tray_services.hpp"
#include "base/testing/scratch_dir.hpp"

namespace vimse {
namespace {

namespace fs = std::filesystem;
namespace lb = vimse_capture::loopback;
namespace mote = kvisl::mote;

class TrayMeetingStart : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("mt3-tray");
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    moter_ = dir_ / "no.brattelidan.dictation" / "moter";

    vimse_recorder::InputDeviceInfo mic;
    mic.id = "builtin";
    mic.name = "Built-in";
    mics_->add_device(mic, vimse_recorder::DeviceFormat{48000, 1, vimse_recorder::SampleKind::F32});
    vimse_capture::install_default_capture_backend(mics_);
    lb::SimEndpointSetup out;
    out.id = "out";
    out.config = {2, 48000, lb::SampleFormat::f32()};
    auto host = std::make_shared<lb::SimLoopbackHost>();
    host->set_default_ids({"out", std::nullopt});
    host->set_routed_default(host->add_endpoint(out));
    loopback_ = std::make_unique<lb::ScopedLoopbackHost>(host);

    shell::AppConfig config;
    config.page_secret = "tray-test-secret";
    auto built = shell::AppBuilder().build(std::move(config));
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(*built);
    main_ = app_->create_window({.label = std::string(kMainWindowLabel), .visible = false}).value();
    ASSERT_TRUE(main_->minimize());
    manage_meeting_tray(*app_);
    tray_ = tray::tray_meetings(*app_);
    ASSERT_TRUE(tray_);
    const int port = app_->page_server()->port();
    page_ = std::make_unique<test::EventStream>(port, fmt::format("127.0.0.1:{}", port), "tray-test-secret",
                                                std::string(kMainWindowLabel));
    ASSERT_TRUE(page_->wait_for(": connected"));
  }
  void TearDown() override {
    (void)mote::take_recording_meeting();
    platform::set_free_disk_source_for_tests(nullptr);
    page_.reset();
    app_.reset();
    loopback_.reset();
    vimse_capture::install_default_capture_backend(nullptr);
    (void)vimse::testing::remove_scratch_data(dir_);
  }

  // What the main window's page got up to now: a marker sent after the start's own events comes
  // through last, so everything before it has arrived.
  std::string page_events() {
    app_->emit("tray-test-mark", "null");
    EXPECT_TRUE(page_->wait_for("event: tray-test-mark"));
    return page_->received();
  }
  std::size_t meeting_folders() const {
    std::size_t n = 0;
    if (fs::is_directory(moter_))
      for (const auto& e : fs::directory_iterator(moter_)) n += e.is_directory();
    return n;
  }

  fs::path dir_, moter_;
  std::shared_ptr<vimse_recorder::testing::ScriptedBackend> mics_ =
      std::make_shared<vimse_recorder::testing::ScriptedBackend>();
  std::unique_ptr<lb::ScopedLoopbackHost> loopback_;
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<shell::Window> main_;
  std::shared_ptr<tray::TrayMeetings> tray_;
  std::unique_ptr<test::EventStream> page_;
};

TEST_F(TrayMeetingStart, AFailedStartBringsTheMainWindowForwardWithTheReason) {
  platform::set_free_disk_source_for_tests([](const fs::path&) { return std::optional<std::uint64_t>(1'073'741'823); });
  tray_->start_meeting_from_tray(*app_);
  EXPECT_TRUE(*main_->is_visible());
  EXPECT_FALSE(main_->is_minimized());
  EXPECT_TRUE(main_->is_focused());
  EXPECT_NE(page_events().find("event: kvisl-mote-vis\ndata: \"lagring\"\n"), std::string::npos) << page_->received();
  EXPECT_EQ(meeting_folders(), 0u);
}

TEST_F(TrayMeetingStart, TwoClicksStartOneMeetingAndNeitherShowsTheWindow) {
  std::thread first([this] { tray_->start_meeting_from_tray(*app_); });
  std::thread second([this] { tray_->start_meeting_from_tray(*app_); });
  first.join();
  second.join();
  EXPECT_TRUE(mote::recording_meeting().lock()->has_value());
  EXPECT_EQ(meeting_folders(), 1u);
  // A click while it records finds it under way.
  tray_->start_meeting_from_tray(*app_);
  EXPECT_EQ(meeting_folders(), 1u);
  EXPECT_FALSE(*main_->is_visible());
  EXPECT_TRUE(main_->is_minimized());
  EXPECT_EQ(page_events().find("kvisl-mote-vis"), std::string::npos) << page_->received();

  // The tray's stop of a meeting of a moment throws it away.
  auto stream = mics_->last_stream();
  stream->start_pacing(480, vimse_recorder::testing::sine(440, stream->format().sample_rate));
  tray_->stop_meeting_from_tray(*app_);
  EXPECT_FALSE(mote::recording_meeting().lock()->has_value());
  EXPECT_EQ(meeting_folders(), 0u);
}

}  // namespace
}  // namespace vimse
