#pragma once
// What the account tests share: a runtime on a manual clock, the fake back end, the simulated
// credential store, and a check over every log record of the run that no secret reached it.
// Every token, password and address in these tests carries the mark "s3cr", so the check can
// find one wherever it lands.
#include <gtest/gtest.h>

#include <memory>

#include "clock.hpp"
#include "credentials.hpp"
#include "fake_backend.hpp"
#include "kvisl/konto/backend.hpp"
#include "runtime.hpp"

namespace konto_test {

inline constexpr std::string_view kSecretMark = "s3cr";

template <class T>
T run(base::Runtime& rt, base::Task<T> task) {
  auto joined = std::move(rt.spawn(std::move(task))).wait();
  if (!joined) throw std::runtime_error("the task did not end");
  if constexpr (!std::is_void_v<T>) return std::move(*joined);
}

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

}  // namespace konto_test
