#pragma once
// What the calendar tests share: a runtime on a manual clock, the providers' fake at one origin,
// the simulated credential store, a calendar state made for each test, and links that record
// what the calendar announced and opened. Every token and code in these tests carries the mark
// "s3cr", so the check over every log record of the run can find one wherever it lands.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/testing/await.hpp"
#include "base/clock.hpp"
#include "platform/credentials.hpp"
#include "fake_calendar.hpp"
#include "4_product/kalender/kalender.hpp"
#include "2_tools/konto/store.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"
#include "base/testing/run_task.hpp"

namespace kalender_test {

using namespace std::chrono_literals;
namespace kal = kvisl::kalender;

inline constexpr std::string_view kSecretMark = "s3cr";
// Thursday 5 March 2026, 09:00 UTC.
inline const base::WallTime kStart{std::chrono::seconds(1'772'701'200)};
inline constexpr std::int64_t kStartMs = 1'772'701'200'000;
inline constexpr std::string_view kTarget = "no.brattelidan.dictation/kalender";

using base::testing::run;

class Calendar : public testing::Test {
 protected:
  void SetUp() override {
    base::log::set_max_level(base::log::Level::Trace);
    log_ = std::make_shared<base::log::MemorySink>();
    base::log::add_sink(log_);
  }
  void TearDown() override {
    base::log::remove_sink(log_);
    rt_.shutdown();
  }

  // The test's own state; the providers are configured unless told otherwise.
  kal::KalenderTilstand& make_state(bool microsoft = true, bool google = true) {
    kal::CalendarEnv env;
    env.store = kvisl::konto::calendar_credential_store(&system_);
    env.config.endpoints = kal::CalendarEndpoints::all_at(cal_.origin());
    env.config.microsoft.reset();
    env.config.google.reset();
    if (microsoft) env.config.microsoft = kal::ClientConfig{"client-ms", std::nullopt, kal::Leverandor::Microsoft};
    if (google) env.config.google = kal::ClientConfig{"client-g", "s3cr-client-secret", kal::Leverandor::Google};
    env.runtime = &rt_;
    state_ = std::make_unique<kal::KalenderTilstand>(std::move(env));
    return *state_;
  }

  kal::CalendarLinks links() {
    kal::CalendarLinks l;
    l.emit = [this](std::string_view json) {
      std::lock_guard lock(mutex_);
      emitted_.emplace_back(json);
    };
    l.open_url = [this](std::string_view url) -> base::Result<void, std::string> {
      std::lock_guard lock(mutex_);
      if (browser_fails_) return base::err(std::string("no browser"));
      opened_.emplace_back(url);
      opened_cv_.notify_all();
      return {};
    };
    l.show_main_window = [this] {
      std::lock_guard lock(mutex_);
      ++shown_;
    };
    l.norwegian = [] { return false; };
    return l;
  }

  // A stored connection in the simulated store, as an earlier run left it.
  void store_record(std::string_view text) {
    ASSERT_TRUE(system_.write({std::string(kTarget), "kalender", "Kvisla kalender", std::string(text)}));
  }
  void connect_in_memory(kal::Leverandor leverandor, std::string refresh = "s3cr-refresh-0",
                         std::optional<std::string> epost = "me@example.no") {
    ensure_connection_loaded(*state_);
    auto fields = state_->lock();
    fields->lagret = kal::Lagret{1, leverandor, std::move(refresh), std::move(epost)};
  }

  std::vector<std::string> emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
  }
  // The address the calendar opened, once it has.
  std::string wait_opened() {
    std::unique_lock lock(mutex_);
    // Bounded, so that a connect that failed early does not hang the run.
    const auto opened = base::testing::await_event(lock, opened_cv_, "the calendar to open its address",
                                                   [&] { return !opened_.empty(); }, [] { return "nothing opened"; });
    if (!opened) {
      ADD_FAILURE() << opened.message();
      return {};
    }
    return opened_.back();
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  int shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

  base::ManualClock clock_{kStart};
  base::Runtime rt_{base::RuntimeOptions{2, 64, &clock_}};
  platform::SimulatedCredentialStore system_;
  fakes::FakeCalendar cal_;
  std::unique_ptr<kal::KalenderTilstand> state_;
  std::shared_ptr<base::log::MemorySink> log_;
  mutable std::mutex mutex_;
  std::condition_variable opened_cv_;
  std::vector<std::string> emitted_;
  std::vector<std::string> opened_;
  int shown_ = 0;
  bool browser_fails_ = false;
};

}  // namespace kalender_test
