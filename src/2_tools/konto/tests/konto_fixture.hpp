#pragma once
// What the account tests share: a runtime on a manual clock, the fake back end, the simulated
// credential store, and a check over every log record of the run that no secret reached it.
// Every token, password and address in these tests carries the mark "s3cr", so the check can
// find one wherever it lands.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/testing/await.hpp"
#include "base/clock.hpp"
#include "platform/credentials.hpp"
#include "fake_backend.hpp"
#include "2_tools/konto/backend.hpp"
#include "2_tools/konto/mod.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"
#include "base/testing/run_task.hpp"

namespace konto_test {

inline constexpr std::string_view kSecretMark = "s3cr";

using base::testing::run;

// A token answer of the refresh or sign-in endpoint for the account "user-1".
inline fakes::BackendReply token_reply(std::string access, std::string refresh, std::int64_t expires_in = 3600) {
  return fakes::BackendReply::json(200, fakes::token_json({.access_token = std::move(access),
                                                           .refresh_token = std::move(refresh),
                                                           .expires_in = expires_in,
                                                           .email = "s3cr-ada@example.no"}));
}

// A task that has nothing left to do: what a hook returns after recording its call at once.
inline base::Task<void> finished() { co_return; }

inline kvisl::konto::BackendConfig config_for(const fakes::FakeBackend& backend, const base::Clock* clock = nullptr) {
  return kvisl::konto::BackendConfig{backend.base_url(), std::string(fakes::FakeBackend::kKey), clock};
}

// An error answer of the back end with its machine-readable code.
inline fakes::BackendReply refused(int status, const std::string& code) {
  return fakes::BackendReply::json(status, R"({"code":)" + std::to_string(status) + R"(,"error_code":")" + code + "\"}");
}

// An account state of its own on a manual clock against the fake back end, with hooks that record
// what the state starts and tells. With `run_refreshers_` the refresher hook starts the real
// background refresher.
class AccountTest : public testing::Test {
 protected:
  base::ManualClock clock_;
  base::Runtime rt_{{.workers = 2, .clock = &clock_}};
  fakes::FakeBackend backend_;
  platform::SimulatedCredentialStore system_;
  std::unique_ptr<kvisl::konto::AccountState> state_ = std::make_unique<kvisl::konto::AccountState>(
      kvisl::konto::AccountEnv{kvisl::konto::account_credential_store(&system_), config_for(backend_), &rt_});
  bool run_refreshers_ = false;

  std::mutex mutex_;
  std::condition_variable heard_;  // after every recorded call
  std::vector<kvisl::konto::AuthStatus> announced_;
  std::vector<std::string> requeued_;
  std::vector<std::uint64_t> refreshers_;
  int migrations_ = 0;

  void TearDown() override {
    backend_.stop();
    rt_.shutdown();
    EXPECT_TRUE(backend_.faults().empty());
  }

  kvisl::konto::AccountHooks hooks() {
    return kvisl::konto::AccountHooks{[this](std::uint64_t g) {
                                        record([&] { refreshers_.push_back(g); });
                                        if (run_refreshers_) kvisl::konto::start_refresher(*state_, hooks(), g);
                                      },
                                      [this](kvisl::konto::AuthStatus s) {
                                        record([&] { announced_.push_back(std::move(s)); });
                                        return finished();
                                      },
                                      [this](std::string_view reason) { record([&] { requeued_.emplace_back(reason); }); },
                                      [this] { record([&] { ++migrations_; }); }};
  }
  std::vector<kvisl::konto::AuthStatus> announced() {
    std::lock_guard lock(mutex_);
    return announced_;
  }
  std::vector<std::string> requeued() {
    std::lock_guard lock(mutex_);
    return requeued_;
  }
  // What another process (or an earlier run) left in the store.
  void store(std::string refresh, std::string user = "user-1") {
    auto entry = kvisl::konto::account_credential_store(&system_);
    ASSERT_TRUE(kvisl::konto::save_stored_session(
        *entry, {1, std::move(refresh), std::move(user), "s3cr-ada@example.no", kvisl::konto::AuthProvider::Email}));
  }

 private:
  template <class F>
  void record(F f) {
    std::lock_guard lock(mutex_);
    f();
    heard_.notify_all();
  }
};

// The same with every log record of the test in `log_`, and in `lines_` to await one.
class LoggedAccountTest : public AccountTest {
 protected:
  std::shared_ptr<base::log::MemorySink> log_ = std::make_shared<base::log::MemorySink>();
  std::shared_ptr<base::testing::AwaitedLog> lines_ = std::make_shared<base::testing::AwaitedLog>();

  void SetUp() override {
    base::log::add_sink(log_);
    base::log::add_sink(lines_);
  }
  void TearDown() override {
    base::log::remove_sink(lines_);
    base::log::remove_sink(log_);
    AccountTest::TearDown();
  }
};

}  // namespace konto_test
