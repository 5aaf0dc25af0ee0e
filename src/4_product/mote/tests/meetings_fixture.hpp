#pragma once
// What the meeting tests share: an application without a page server on a scratch data folder,
// the meetings' events it sends as "name payload" lines, meeting folders written as a page would
// find them, and the log lines of one target.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "1_ground/settings/tests/log_lines.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "shell/application.hpp"
#include "1_ground/application/window_show.hpp"
#include "base/log.hpp"
#include "shell/store.hpp"
#include "shell/testing/app_without_pages.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::mote::testing {

namespace fs = std::filesystem;

using base::testing::slurp;
using base::testing::spit;

using LogLines = vimse::testing::LogLines;

// A full disk as this process meets it, even when it runs as root: no file may grow past a WAV
// header, so a record or a track write fails (EFBIG, with SIGXFSZ ignored) while every file still
// reads.
class FullDisk {
 public:
  FullDisk() {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = 44;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

class MeetingsApp : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kv-mote");
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    data_ = dir_ / "no.brattelidan.dictation";
    fs::create_directories(data_ / "moter");
    auto built = shell::test_support::build_app_without_pages();
    ASSERT_TRUE(built) << built.error();
    app_ = std::move(*built);
    app_->manage(vimse::TraySyncHook{[this](shell::App&) { heard("tray", ""); }});
    for (const char* event : {"kvisl-mote", "kvisl-mapper"})
      app_->listen(event, [this, event](std::string_view json) { heard(event, json); });
  }
  void TearDown() override {
    app_.reset();
    (void)vimse::testing::remove_scratch_data(dir_);
  }

  fs::path meeting(const std::string& id) const { return data_ / "moter" / id; }
  // A meeting folder with a meta.json of these members (the status as JSON).
  fs::path write_meeting(const std::string& id, const std::string& status, std::int64_t startet,
                         const std::string& more = R"(,"mappe":"m_00000001")") {
    fs::create_directories(meeting(id));
    spit(meeting(id) / "meta.json",
         fmt::format(R"({{"id":"{}","tittel":"Møte {}","startet":{},"varighet_s":12.5,"status":{}{}}})", id, id,
                     startet, status, more));
    return meeting(id);
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

  fs::path dir_, data_;
  std::unique_ptr<shell::App> app_;

 private:
  void heard(std::string_view event, std::string_view json) {
    std::lock_guard lock(mutex_);
    events_.push_back(json.empty() ? std::string(event) : fmt::format("{} {}", event, json));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

}  // namespace kvisl::mote::testing
