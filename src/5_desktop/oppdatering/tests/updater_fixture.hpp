#pragma once
// What the updater's tests share: minisign key pairs made by the minisign tool, installers signed
// by it, the manifest and the installer served by the loopback kit, and an application whose
// updater runs on a manual clock with recording stand-ins for the meeting, the model server and
// the end of the process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "1_ground/settings/tests/log_lines.hpp"
#include "shell/application.hpp"
#include "shell/button_dialog.hpp"
#include "base/clock.hpp"
#include "7_commands/commands/command_table.hpp"
#include "base/encoding.hpp"
#include "fake_http.hpp"
#include "base/json.hpp"
#include "2_tools/net_policy/net.hpp"
#include "5_desktop/oppdatering/updates.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"
#include "base/testing/test_files.hpp"
#include "5_desktop/tray/tray_services.hpp"

namespace kvisl::oppdatering::testing {

namespace fs = std::filesystem;

using base::testing::slurp;
using base::testing::spit;

// Runs a command line of the test's own (fixed words and scratch paths); true on exit status 0.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A key pair of the minisign tool, without a password.
struct KeyPair {
  fs::path pub, sec;
  std::string pubkey_base64() const { return base::base64_encode(slurp(pub)); }
};

inline KeyPair make_key(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  KeyPair k{dir / (name + ".pub"), dir / (name + ".sec")};
  EXPECT_TRUE(run(fmt::format("minisign -G -f -W -p '{}' -s '{}'", k.pub.string(), k.sec.string())));
  return k;
}

// The Base64 of the signature file `minisign -S` writes for the bytes (`-l`: the legacy "Ed"),
// its trusted comment naming the version the tests offer.
inline std::string sign(const KeyPair& key, const fs::path& dir, std::string_view bytes, bool legacy = false,
                        const std::string& trusted = "timestamp:1700000000\tfile:kvisla-setup.exe\tversion:0.3.15") {
  const fs::path file = dir / "to-sign.bin";
  spit(file, bytes);
  EXPECT_TRUE(run(fmt::format("minisign -S {} -s '{}' -m '{}' -x '{}.minisig' -t '{}'", legacy ? "-l" : "",
                              key.sec.string(), file.string(), file.string(), trusted)));
  return base::base64_encode(slurp(file.string() + ".minisig"));
}

// A wall clock some way off the manual clock's, as when the user sets the system's time.
class ShiftedWallClock final : public base::Clock {
 public:
  explicit ShiftedWallClock(base::ManualClock& inner) : inner_(inner) {}
  base::Instant monotonic() const override { return inner_.monotonic(); }
  base::Instant boot_time() const override { return inner_.boot_time(); }
  base::WallTime wall() const override {
    std::lock_guard lock(mutex_);
    return inner_.wall() + shift_;
  }
  void sleep_for(base::Nanos d) const override { inner_.sleep_for(d); }
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, base::Instant deadline,
                  const std::function<bool()>& pred) const override {
    return inner_.wait_until(lock, cv, deadline, pred);
  }
  void shift(std::chrono::system_clock::duration d) {
    std::lock_guard lock(mutex_);
    shift_ += d;
  }

 private:
  base::ManualClock& inner_;
  mutable std::mutex mutex_;
  std::chrono::system_clock::duration shift_{0};
};

// The meeting recorder as the tray sees it: records or not, and what its exit stop did.
class FakeMeetings final : public vimse::tray::TrayMeetings {
 public:
  explicit FakeMeetings(std::function<void(std::string)> note) : note_(std::move(note)) {}
  bool start_in_progress() const override { return false; }
  std::optional<vimse::tray::MeetingRecording> recording_state() const override {
    if (!recording) return std::nullopt;
    return vimse::tray::MeetingRecording{"m1", std::nullopt};
  }
  base::Result<std::vector<vimse::tray::MeetingFolder>, std::string> read_folders() const override {
    return std::vector<vimse::tray::MeetingFolder>{};
  }
  base::Result<void, std::string> move_to_folder(shell::App&, const std::string&, const std::string&) override {
    return {};
  }
  void start_meeting_from_tray(shell::App&) override {}
  void stop_meeting_from_tray(shell::App&) override {}
  void stop_meeting_on_exit() override {
    recording = false;
    note_("meeting stopped");
  }
  std::atomic<bool> recording{false};

 private:
  std::function<void(std::string)> note_;
};


class UpdaterTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kNewVersion = "0.3.15";

  void SetUp() override {
    // The manifest and the installer come from the loopback kit over plain http, which the test
    // build's program takes.
    kvisl::set_loopback_http_everywhere(true);
    dir_ = base::testing::scratch_test_dir("kv-oppdatering");
    fs::create_directories(dir_ / "tmp");
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    key_ = make_key(dir_ / "keys", "own");
    log_ = std::make_shared<vimse::testing::LogLines>(std::string(kUpdateTarget));
    base::log::add_sink(log_);
    runtime_ = std::make_unique<base::Runtime>(base::RuntimeOptions{.workers = 2, .clock = &clock_});
    set_enabled(true);
  }

  void TearDown() override {
    server_.stop();
    runtime_->shutdown();
    app_.reset();
    base::log::remove_sink(log_);
    (void)vimse::testing::remove_scratch_data(dir_);
  }

  // The application with its updater's surroundings; call after the manifest is served.
  void start_app(std::function<void(UpdaterEnv&)> adjust = {}) {
    shell::AppBuilder builder;
    if (table_)
      builder.invoke_handler([table = table_](shell::App& app, shell::InvokeRecord record) {
        return table->handle(app, std::move(record));
      });
    shell::AppConfig config;
    config.serve_pages = false;
    auto built = builder.build(std::move(config));
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(*built);
    UpdaterEnv env;
    env.plugin = plugin(server_.url("/latest.json"));
    env.clock = wall_ ? static_cast<const base::Clock*>(wall_.get()) : &clock_;
    env.locked = [this] { return locked_.load(); };
    env.exit = [this](shell::App&) { note("exit"); };
    env.stop_model_server = [this] { note("model server stopped"); };
    env.installer_root = dir_ / "tmp";
    if (adjust) adjust(env);
    app_->manage(std::move(env));
    meetings_ = std::make_shared<FakeMeetings>([this](std::string s) { note(std::move(s)); });
    app_->manage(std::shared_ptr<vimse::tray::TrayMeetings>(meetings_));
    dialogs_ = std::make_shared<shell::ScriptedButtonDialogs>();
    app_->manage(std::shared_ptr<shell::ButtonDialogService>(dialogs_));
    app_->listen(std::string(kStatusEvent), [this](std::string_view json) {
      std::lock_guard lock(mutex_);
      statuses_.emplace_back(json);
    });
  }

  base::json::Value plugin(const std::string& endpoint) const {
    base::json::Value v = base::json::Value::object();
    base::json::Value endpoints = base::json::Value::array();
    endpoints.as_array().push_back(base::json::Value(endpoint));
    v.set("endpoints", std::move(endpoints));
    v.set("pubkey", base::json::Value(key_.pubkey_base64()));
    return v;
  }

  std::string manifest(std::string_view version, const std::optional<std::string>& signature,
                       std::string_view notes = "## Nytt\n- Raskere oppstart") const {
    base::json::Value m = base::json::Value::object();
    m.set("version", base::json::Value(std::string(version)));
    m.set("notes", base::json::Value(std::string(notes)));
    m.set("pub_date", base::json::Value(std::string("2025-03-04T09:15:00Z")));
    base::json::Value platforms = base::json::Value::object();
    if (signature) {
      base::json::Value entry = base::json::Value::object();
      entry.set("url", base::json::Value(server_.url("/kvisla-setup.exe")));
      entry.set("signature", base::json::Value(*signature));
      platforms.set("windows-x86_64", std::move(entry));
    }
    m.set("platforms", std::move(platforms));
    return base::json::to_string(m);
  }

  // Serves a newer version with this installer and signature.
  void serve(std::string installer, std::string signature) {
    server_.route("GET", "/latest.json", fakes::Reply::bytes(200, manifest(kNewVersion, signature)));
    server_.route("GET", "/kvisla-setup.exe", fakes::Reply::bytes(200, std::move(installer)));
  }
  // A shell script that writes its own path to `marker`.
  // The marker appears whole: the shell creates a redirect's file before it writes to it, so a
  // test that waits for the marker could otherwise read it empty.
  std::string installer_script(const fs::path& marker) const {
    return fmt::format("#!/bin/sh\nprintf '%s' \"$0\" > '{0}.part' && mv '{0}.part' '{0}'\n", marker.string());
  }

  CheckOutcome check(bool manual = true) {
    auto outcome = runtime_->spawn(run_update_check(*app_, manual)).wait();
    EXPECT_TRUE(outcome);
    return outcome ? *outcome : CheckOutcome::Skipped;
  }
  OppdateringStatus status() { return current_oppdatering_status(*app_); }
  std::size_t manifest_requests() const {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.target == "/latest.json";
    return n;
  }

  void set_enabled(bool on) {
    vimse::update_app_settings([on](vimse::AppSettings& s) { s.update_checks_enabled = on; });
  }
  void set_language(std::string language) {
    vimse::update_app_settings([&](vimse::AppSettings& s) { s.app_language = language; });
  }

  void note(std::string what) {
    std::lock_guard lock(mutex_);
    notes_.push_back(std::move(what));
  }
  std::vector<std::string> notes() {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  std::vector<std::string> statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }

  fs::path dir_;
  KeyPair key_;
  // The command table the application answers through, when a test makes one first.
  std::shared_ptr<vimse::commands::CommandTable> table_;
  base::ManualClock clock_;
  std::unique_ptr<ShiftedWallClock> wall_;
  std::unique_ptr<base::Runtime> runtime_;
  fakes::FakeHttpServer server_;
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<FakeMeetings> meetings_;
  std::shared_ptr<shell::ScriptedButtonDialogs> dialogs_;
  std::shared_ptr<vimse::testing::LogLines> log_;
  std::atomic<bool> locked_{false};
  std::mutex mutex_;
  std::vector<std::string> notes_;
  std::vector<std::string> statuses_;
};

}  // namespace kvisl::oppdatering::testing
